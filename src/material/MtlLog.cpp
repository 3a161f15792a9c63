// What one library file may put in the host's log. The host's log may be shown or sent elsewhere, and a model
// from anywhere can name any readable file as its library: until a file has shown that it is one, the messages
// for its lines are held back, and a file that does not is reported by name alone.
#include <string>
#include <string_view>

#include "material/material.h"
#include "source/Text.h"

namespace {

// Control bytes that no text file holds; tab, line ends, vertical tab, form feed and the old end-of-file mark
// (0x1A) do occur in text.
bool IsTextByte(unsigned char c) { return c >= 0x20 ? c != 0x7F : (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

bool AllText(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!IsTextByte(static_cast<unsigned char>(p[i]))) return false;
    return true;
}

// "newmtl" with its name, or alone (an empty name's space is cut as a trailing blank), after a byte order mark.
bool IsNewmtl(const char* line, size_t length) {
    std::string_view text(line, length);
    if (objsource::StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    return objsource::StartsWith(text, "newmtl") && (text.size() == 6 || text[6] == ' ');
}

bool IsStatement(const char* line, size_t length) { return length > 0 && line[0] != '#' && line[0] != '$'; }

} // namespace

bool CMtlLog::Admit(const char* pRaw, size_t nRaw, const char* line, size_t length) {
    if (m_bLibrary) return true;
    if (m_bGivenUp) return false;
    if (IsNewmtl(line, length)) {
        m_bLibrary = true;
        for (const std::string& held : m_held) Log(held.data(), held.size());
        m_held.clear();
        return true;
    }
    if (!AllText(pRaw, nRaw) || (IsStatement(line, length) && ++m_nStatements >= kMtlStatementsBeforeNewmtl)) {
        GiveUp();
        return false;
    }
    return true;
}

void CMtlLog::NotHandled(const char* line, size_t length) {
    if (m_bLibrary)
        Log(line, length);
    else if (!m_bGivenUp)
        m_held.emplace_back(line, length);
}

void CMtlLog::Finish() {
    if (!m_bLibrary && !m_held.empty()) GiveUp();
    m_log.Close(POOL_LIBRARY_LINES, m_strName);
}

void CMtlLog::GiveUp() {
    m_bGivenUp = true;
    m_held.clear();
    m_log.Report(MSG_NOT_A_LIBRARY, m_strName);
}

void CMtlLog::Log(const char* line, size_t length) {
    if (m_log.Admit(MSG_LIBRARY_LINE_NOT_HANDLED)) m_log.Write(MSG_LIBRARY_LINE_NOT_HANDLED, QuoteBytes(line, length));
}
