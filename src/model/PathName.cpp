#include "model/PathName.h"

#include <cstdint>

namespace {

template <class C>
bool IsSeparator(C c) {
    return c == C('/') || c == C('\\');
}

// Bytes of the character a narrow name begins with; 0 when it is more than one UTF-16 unit.
size_t FirstCharacterBytes(const std::string& s) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (n == 1) return 1;
    if (s.size() < n) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1; // not UTF-8: the byte stands alone
    return n == 4 ? 0 : n;
}

template <class S>
bool IsAbsolute(const S& s) {
    if (!s.empty() && IsSeparator(s[0])) return true;
#if defined(_WIN32)
    return BeginsWithDrive(s);
#else
    // Elsewhere "1:x.mtl" is an ordinary name beside the model; only a Windows drive letter is taken as rooted.
    const auto c = s.size() >= 2 && s[1] == ':' ? s[0] : 0;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
#endif
}

} // namespace

bool BeginsWithDrive(const std::wstring& s) {
    if (s.size() < 2 || IsSeparator(s[0]) || s[1] != L':') return false;
    // past U+FFFF a character is two units where wchar_t is UTF-16, and so is taken as two here
    const uint32_t c = static_cast<uint32_t>(s[0]);
    return c <= 0xFFFF;
}

bool BeginsWithDrive(const std::string& s) {
    if (s.empty() || IsSeparator(s[0])) return false;
    const size_t n = FirstCharacterBytes(s);
    return n > 0 && s.size() > n && s[n] == ':';
}

bool IsAbsolutePathName(const std::wstring& strName) { return IsAbsolute(strName); }
bool IsAbsolutePathName(const std::string& strName) { return IsAbsolute(strName); }
