// mtllib names are taken as code page 936 text (Simplified Chinese), whatever the OBJ file's other text is.
// Bytes that do not decode end the name: what converted before them is kept.
#include <clocale>
#include <cstdlib>
#include <vector>

#include "obj/obj.h"

#ifdef _WIN32

std::wstring DecodeMtlName(const std::string& name) {
    std::setlocale(LC_ALL, "chs");
    std::vector<wchar_t> buffer(name.size() + 1, L'\0');
    size_t nConverted = 0;
    // the status is not looked at: on a bad byte the buffer holds what converted before it
    mbstowcs_s(&nConverted, buffer.data(), buffer.size(), name.c_str(), _TRUNCATE);
    std::setlocale(LC_ALL, "C");
    return std::wstring(buffer.data());
}

#else

#include <iconv.h>

// glibc has no "chs" locale, but its iconv carries the CP936 converter.
std::wstring DecodeMtlName(const std::string& name) {
    // one byte never makes more than one wide character, so this always has room
    std::vector<wchar_t> buffer(name.size() + 1, L'\0');
    iconv_t cd = iconv_open("WCHAR_T", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(sizeof(wchar_t) == 4 ? "UTF-32LE" : "UTF-16LE", "CP936");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::vector<char> input(name.begin(), name.end());
        char* pIn = input.data();
        size_t nInLeft = input.size();
        char* pOut = reinterpret_cast<char*>(buffer.data());
        size_t nOutLeft = name.size() * sizeof(wchar_t); // the last wide character stays the terminator
        iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft);
        iconv_close(cd);
    }
    std::setlocale(LC_ALL, "C");
    return std::wstring(buffer.data());
}

#endif
