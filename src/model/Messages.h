// Every message the library logs, in one table (Messages.cpp): its text, its level and the cap it counts against,
// and the one logger that applies the caps. A message quotes at most kQuoteMax units of what it names, so that
// a line or a name of any length costs its message a bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orv/Log.h"

// The caps, each with the closing message that counts what it held back. A pool starts empty with each load (the
// load's pools) or each library file or material conversion that opens it.
enum MessagePool : uint8_t {
    POOL_LOAD_ERRORS,      // level 0: content errors of the model and of the libraries it names
    POOL_LOAD_LINES,       // level 3: OBJ lines not handled
    POOL_LIBRARY_LINES,    // level 1: lines of one library file not handled
    POOL_TEXTURE_REFUSALS, // level 1: texture names refused in one conversion of the materials
    kPoolCount
};

// One row of the table each; the refusals of a name run in PathRefusal's order (source/PathGuard.h).
enum MessageId : uint8_t {
    MSG_VERTEX_ERROR,
    MSG_MTLLIB_EMPTY,
    MSG_MTLLIB_UNREADABLE,
    MSG_OBJ_LINE_NOT_HANDLED,
    MSG_SOURCE_UNREADABLE,
    MSG_NOT_A_LIBRARY,
    MSG_LIBRARY_TOO_LARGE,
    MSG_LIBRARY_LINE_NOT_HANDLED,
    MSG_MTLLIB_REFUSED_NETWORK,
    MSG_MTLLIB_REFUSED_DEVICE_NAMESPACE,
    MSG_MTLLIB_REFUSED_DEVICE_NAME,
    MSG_MTLLIB_REFUSED_DRIVE_RELATIVE,
    MSG_TEXTURE_REFUSED_NETWORK,
    MSG_TEXTURE_REFUSED_DEVICE_NAMESPACE,
    MSG_TEXTURE_REFUSED_DEVICE_NAME,
    MSG_TEXTURE_REFUSED_DRIVE_RELATIVE,
    kMessageCount
};

struct MessageRow {
    MessageId id;           // its own place in the table, which the table checks
    const wchar_t* pPrefix; // the text that the quoted part follows
    orv::CLogManager::EnLogLevel level;
    MessagePool pool;
};
struct PoolRow {
    MessagePool pool;
    size_t nMax;             // messages logged before the rest are only counted
    const wchar_t* pClosing; // followed by the count
    bool bNamed;             // then " in " and the name of what the count is about
    orv::CLogManager::EnLogLevel level;
};
const MessageRow& GetMessageRow(MessageId id);
const PoolRow& GetPoolRow(MessagePool pool);

// The most bytes of narrow text, or wide characters, that a message quotes; the rest is counted, not shown.
constexpr size_t kQuoteMax = 1000;
// A line or a name as a message shows it: UTF-8 taken as such (a byte that is not becomes the character of its
// value), cut at a character's start at kQuoteMax bytes, then the count of bytes left out.
std::wstring QuoteText(const char* pText, size_t nText);
std::wstring QuoteText(const std::string& text);
// Each byte becomes the wide character of its value (as a "C" wide stream widens), so no byte of a library's
// line is lost or depends on the locale.
std::wstring QuoteBytes(const char* pText, size_t nText);
std::wstring QuoteText(const std::wstring& text);

// The capped logger of one load: a message counts against its pool, and is built and logged only while the pool
// has room. Messages reach the log in the order they are reported; a reader that records (id, quoted text) pairs
// elsewhere replays them here in order, as Admit then Write, as if it had reported them itself.
class CMessageLog {
public:
    // Counts one message of the row's pool; true while the pool may still log it, so that a caller builds the
    // quoted text only then.
    bool Admit(MessageId id) {
        const MessagePool pool = GetMessageRow(id).pool;
        return m_nCounts[pool]++ < GetPoolRow(pool).nMax;
    }
    // Logs the prefix and the text, already admitted and quoted.
    void Write(MessageId id, const std::wstring& strQuoted) const;
    // Admits, then quotes the text and writes.
    void Report(MessageId id, const char* pText, size_t nText) {
        if (Admit(id)) Write(id, QuoteText(pText, nText));
    }
    void Report(MessageId id, const std::wstring& text) {
        if (Admit(id)) Write(id, QuoteText(text));
    }
    // Starts a pool's count afresh, logging nothing.
    void Open(MessagePool pool) { m_nCounts[pool] = 0; }
    // Ends a pool's count: the closing message when it held messages back (naming strName, when not empty), and
    // the pool starts empty again.
    void Close(MessagePool pool, const std::wstring& strName = std::wstring());
    size_t Count(MessagePool pool) const { return m_nCounts[pool]; }

private:
    size_t m_nCounts[kPoolCount] = {};
};
