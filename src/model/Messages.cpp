/*
 * Turns a message id into a logged line: the id picks a row with a prefix and a level, a quoting
 * function shortens the text at issue, and Write joins the two. Admit, in the header, counts each
 * message against its row's pool, and Close reports how many went past the cap. Both tables are
 * constant and indexed directly by enum value, so the counts in CMessageLog are the only state
 * that changes while a load logs.
 */
#include "model/Messages.h"

#include <iterator>

#include "orv/StringTrans.h"

namespace {

using Level = orv::CLogManager::EnLogLevel;
constexpr Level kError = orv::CLogManager::LOG_ERROR;
constexpr Level kWarning = orv::CLogManager::LOG_WARNING;
constexpr Level kDebug = orv::CLogManager::LOG_DEBUG;

// A new message is a row here and its call; a new cap, a row of kPools.
constexpr MessageRow kMessages[] = {
    {MSG_VERTEX_ERROR, L"vertex error : ", kError, POOL_LOAD_ERRORS},
    {MSG_MTLLIB_EMPTY, L"mtllib in Obj is empty - ", kError, POOL_LOAD_ERRORS},
    {MSG_MTLLIB_UNREADABLE, L"Obj unable to read mtllib - ", kError, POOL_LOAD_ERRORS},
    {MSG_OBJ_LINE_NOT_HANDLED, L"*** line not handled *** :", kDebug, POOL_LOAD_LINES},
    {MSG_SOURCE_UNREADABLE, L"Obj unable to read file - ", kError, POOL_LOAD_ERRORS},
    {MSG_NOT_A_LIBRARY, L"mtllib is not a material library - ", kError, POOL_LOAD_ERRORS},
    {MSG_LIBRARY_TOO_LARGE, L"mtllib larger than 64 MiB, not read - ", kError, POOL_LOAD_ERRORS},
    {MSG_LIBRARY_LINE_NOT_HANDLED, L"*** line not handled *** :", kWarning, POOL_LIBRARY_LINES},
    {MSG_MTLLIB_REFUSED_NETWORK, L"mtllib is a network path, not read - ", kError, POOL_LOAD_ERRORS},
    {MSG_MTLLIB_REFUSED_DEVICE_NAMESPACE, L"mtllib is a device namespace path, not read - ", kError, POOL_LOAD_ERRORS},
    {MSG_MTLLIB_REFUSED_DEVICE_NAME, L"mtllib is a device name, not read - ", kError, POOL_LOAD_ERRORS},
    {MSG_MTLLIB_REFUSED_DRIVE_RELATIVE, L"mtllib is relative to a drive's current directory, not read - ", kError,
     POOL_LOAD_ERRORS},
    {MSG_TEXTURE_REFUSED_NETWORK, L"texture is a network path, not used - ", kWarning, POOL_TEXTURE_REFUSALS},
    {MSG_TEXTURE_REFUSED_DEVICE_NAMESPACE, L"texture is a device namespace path, not used - ", kWarning,
     POOL_TEXTURE_REFUSALS},
    {MSG_TEXTURE_REFUSED_DEVICE_NAME, L"texture is a device name, not used - ", kWarning, POOL_TEXTURE_REFUSALS},
    {MSG_TEXTURE_REFUSED_DRIVE_RELATIVE, L"texture is relative to a drive's current directory, not used - ", kWarning,
     POOL_TEXTURE_REFUSALS},
};

// A model can write a million bad vertex lines, name a hundred thousand files that are no library, or repeat a
// refused texture on every line of a library, as easily as one.
constexpr PoolRow kPools[] = {
    {POOL_LOAD_ERRORS, 1000, L"*** errors not logged *** : ", true, kError},
    {POOL_LOAD_LINES, 1000, L"*** lines not handled, not logged *** : ", true, kDebug},
    {POOL_LIBRARY_LINES, 1000, L"*** lines not handled, not logged *** : ", true, kWarning},
    {POOL_TEXTURE_REFUSALS, 1000, L"*** textures not used, not logged *** : ", false, kWarning},
};

// Each row stands at the place of its id, so that a lookup is an index.
template <class Row, class Key, size_t N>
constexpr bool InOrder(const Row (&rows)[N], Key Row::*key) {
    for (size_t i = 0; i < N; ++i)
        if (size_t(rows[i].*key) != i) return false;
    return true;
}
// The array length is deduced from the rows, so a forgotten row fails the size check and two
// swapped rows fail InOrder. Without both checks a lookup could return another message's text and
// level, or read past the table.
static_assert(std::size(kMessages) == kMessageCount && InOrder(kMessages, &MessageRow::id),
              "a row for every message, in order");
static_assert(std::size(kPools) == kPoolCount && InOrder(kPools, &PoolRow::pool), "a row for every pool, in order");

std::wstring LeftOut(size_t nLeft, const wchar_t* pUnit) {
    return L" ... (" + std::to_wstring(nLeft) + L" more " + pUnit + L")";
}

} // namespace

// The id is not range-checked: kMessageCount is a count, not a message, and would index one past
// the last row.
const MessageRow& GetMessageRow(MessageId id) { return kMessages[id]; }
const PoolRow& GetPoolRow(MessagePool pool) { return kPools[pool]; }

std::wstring QuoteText(const char* pText, size_t nText) {
    // With 1200 bytes and a four-byte character at 997 to 1000, the cut at 1000 lands on its last
    // byte; three steps back reach 997, so 997 bytes are shown and 203 counted. Three steps are
    // enough for the longest UTF-8 character, and the limit stops a run of stray continuation
    // bytes from pulling the cut back further.
    size_t nShown = nText;
    if (nText > kQuoteMax) {
        // back to the start of the character that the cut falls in, so that the part shown decodes as it would whole
        nShown = kQuoteMax;
        while (nShown > kQuoteMax - 3 && (static_cast<unsigned char>(pText[nShown]) & 0xC0) == 0x80) --nShown;
    }
    // Only the part shown is copied and decoded, so a line of a megabyte costs no more here than
    // one of kQuoteMax bytes.
    std::wstring quoted = orv::GStdStringTrans::StringToWString(std::string(pText, nShown));
    if (nShown < nText) quoted += LeftOut(nText - nShown, L"bytes");
    return quoted;
}

std::wstring QuoteText(const std::string& text) { return QuoteText(text.data(), text.size()); }

// Each byte stands for itself here, so the cut can fall anywhere and needs no step back to a
// character's start.
std::wstring QuoteBytes(const char* pText, size_t nText) {
    const size_t nShown = nText > kQuoteMax ? kQuoteMax : nText;
    std::wstring quoted;
    quoted.reserve(nShown);
    // The cast through unsigned char keeps byte 0xE9 as the character 0xE9; where char is signed,
    // widening it directly would extend the sign and give a different character.
    for (size_t i = 0; i < nShown; ++i) quoted.push_back(static_cast<wchar_t>(static_cast<unsigned char>(pText[i])));
    if (nShown < nText) quoted += LeftOut(nText - nShown, L"bytes");
    return quoted;
}

std::wstring QuoteText(const std::wstring& text) {
    if (text.size() <= kQuoteMax) return text;
    return text.substr(0, kQuoteMax) + LeftOut(text.size() - kQuoteMax, L"characters");
}

// Does not look at the pool: a caller that skips Admit gets its message logged past the cap and
// uncounted.
void CMessageLog::Write(MessageId id, const std::wstring& strQuoted) const {
    const MessageRow& row = GetMessageRow(id);
    orv::CSingleton<orv::CLogManager>::GetInstance()->Log(row.pPrefix + strQuoted, row.level);
}

void CMessageLog::Close(MessagePool pool, const std::wstring& strName) {
    const PoolRow& row = GetPoolRow(pool);
    // Admit goes on counting after the pool is full, so the excess is the count less the cap: 1250
    // messages against a cap of 1000 report 250.
    const size_t nCount = m_nCounts[pool];
    // Reset before the early return, so that a pool that held nothing back starts empty again too.
    m_nCounts[pool] = 0;
    if (nCount <= row.nMax) return;
    std::wstring text = row.pClosing + std::to_wstring(nCount - row.nMax);
    if (row.bNamed) text += L" in " + QuoteText(strName);
    orv::CSingleton<orv::CLogManager>::GetInstance()->Log(text, row.level);
}
