/*
 * Judges a path by its spelling alone, without asking the file system, and logs the ones it turns
 * down. The classifier tests prefixes first and the last component last, so a name that fits
 * several kinds gets the first match. The platform switch sits in one function: outside Windows
 * the logging wrappers find nothing to refuse and write nothing.
 */
#include "source/PathGuard.h"

#include "model/PathName.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

bool EqualsUpper(const std::wstring& s, const wchar_t* pUpper) {
    size_t i = 0;
    for (; i < s.size() && pUpper[i]; ++i)
        if (Upper(s[i]) != pUpper[i]) return false;
    // Both must end together: neither "CO" nor "CONX" equals "CON".
    return i == s.size() && !pUpper[i];
}

// The system takes these as devices in any directory: only the part before the first dot or colon counts, after
// trailing dots and spaces are dropped from the name and trailing spaces from that part.
bool IsDeviceName(std::wstring s) {
    while (!s.empty() && (s.back() == L'.' || s.back() == L' ')) s.pop_back();
    // "aux.txt" leaves "aux"; "NUL .txt" leaves "NUL ", whose space the next loop drops. Without a
    // dot or colon the whole name stays.
    s = s.substr(0, s.find_first_of(L".:"));
    while (!s.empty() && s.back() == L' ') s.pop_back();
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* pName : kNames)
        if (EqualsUpper(s, pName)) return true;
    if (s.size() != 4) return false;
    const std::wstring stem = s.substr(0, 3);
    // the digits 1 to 9, and the superscripts one, two and three
    const wchar_t d = s[3];
    const bool bDigit = (d >= L'1' && d <= L'9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    return bDigit && (EqualsUpper(stem, L"COM") || EqualsUpper(stem, L"LPT"));
}

} // namespace

PathRefusal ClassifyWindowsPathName(const std::wstring& s) {
    if (s.size() >= 2 && IsSeparator(s[0]) && IsSeparator(s[1])) {
        // The fourth character must be a separator if there is one: \\.\x is a device path, but
        // \\.x\y falls through to network.
        if (s.size() >= 3 && (s[2] == L'.' || s[2] == L'?') && (s.size() == 3 || IsSeparator(s[3])))
            return PATH_DEVICE_NAMESPACE;
        return PATH_NETWORK;
    }
    if (s.size() >= 4 && IsSeparator(s[0]) && s[1] == L'?' && s[2] == L'?' && IsSeparator(s[3]))
        return PATH_DEVICE_NAMESPACE;
    // A bare "C:" counts too, and the size test keeps s[2] in range; "C:\x" goes on to the device
    // name check.
    if (BeginsWithDrive(s) && (s.size() == 2 || !IsSeparator(s[2]))) return PATH_DRIVE_RELATIVE;
    const size_t nLast = s.find_last_of(L"/\\");
    if (IsDeviceName(nLast == std::wstring::npos ? s : s.substr(nLast + 1))) return PATH_DEVICE_NAME;
    return PATH_ALLOWED;
}

PathRefusal RefusedPathName(const std::wstring& strName) {
#if defined(_WIN32)
    return ClassifyWindowsPathName(strName);
#else
    (void)strName;
    return PATH_ALLOWED;
#endif
}

namespace {
template <class Shown>
bool Refuse(CMessageLog& log, const std::wstring& strName, MessageId nFirst, const Shown& shown) {
    const PathRefusal refusal = RefusedPathName(strName);
    if (refusal == PATH_ALLOWED) return false;
    // Needs the messages from nFirst to follow the enum's order: PATH_DEVICE_NAME (3) gives nFirst
    // + 2.
    const MessageId id = static_cast<MessageId>(nFirst + refusal - PATH_NETWORK);
    // The cap only silences the message; the name is still refused.
    if (log.Admit(id)) log.Write(id, QuoteText(shown));
    return true;
}
} // namespace

bool RefusePathName(CMessageLog& log, const std::wstring& strName, MessageId nFirst, const std::string& strShown) {
    return Refuse(log, strName, nFirst, strShown);
}

bool RefusePathName(CMessageLog& log, const std::wstring& strName, MessageId nFirst, const std::wstring& strShown) {
    return Refuse(log, strName, nFirst, strShown);
}
