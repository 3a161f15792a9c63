// mtllib names are taken as code page 936 text (Simplified Chinese), whatever the OBJ file's other text is.
// A name that does not decode to the end names no file: it decodes to nothing, on every platform, rather than to
// its first part, which could name some other file. No process-wide locale is touched.
#include <vector>

#include "obj/obj.h"

#ifdef _WIN32

#include <locale.h>
#include <stdlib.h>

namespace {
// Made once and kept for the process: a locale object of the runtime's own, not the process locale.
_locale_t CodePage936() {
    static const _locale_t locale = _create_locale(LC_CTYPE, "chs");
    return locale;
}
} // namespace

std::wstring DecodeMtlName(const std::string& name) {
    if (!CodePage936()) return std::wstring();
    std::vector<wchar_t> buffer(name.size() + 1, L'\0');
    size_t nConverted = 0;
    if (_mbstowcs_s_l(&nConverted, buffer.data(), buffer.size(), name.c_str(), _TRUNCATE, CodePage936()) != 0)
        return std::wstring();
    return std::wstring(buffer.data());
}

#else

#include <iconv.h>

// glibc has no "chs" locale, but its iconv carries the CP936 converter.
std::wstring DecodeMtlName(const std::string& name) {
    iconv_t cd = iconv_open("WCHAR_T", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(sizeof(wchar_t) == 4 ? "UTF-32LE" : "UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::wstring();
    // one byte never makes more than one wide character, so this always has room
    std::vector<wchar_t> buffer(name.size() + 1, L'\0');
    std::vector<char> input(name.begin(), name.end());
    char* pIn = input.data();
    size_t nInLeft = input.size();
    char* pOut = reinterpret_cast<char*>(buffer.data());
    size_t nOutLeft = name.size() * sizeof(wchar_t); // the last wide character stays the terminator
    const size_t nResult = iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft);
    iconv_close(cd);
    if (nResult == static_cast<size_t>(-1) || nInLeft != 0) return std::wstring();
    return std::wstring(buffer.data());
}

#endif
