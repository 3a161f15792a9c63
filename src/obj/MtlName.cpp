// mtllib names are taken as code page 936 text (Simplified Chinese), whatever the OBJ file's other text is, and
// then, when that names no file, as UTF-8, which most exporters write. A name that does not decode to the end
// names no file: it decodes to nothing, on every platform, rather than to its first part, which could name some
// other file. No process-wide locale is touched.
#include <cstdint>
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

#include <errno.h>
#include <iconv.h>

#include <new>

namespace {
// Closed on every way out: the buffers below may throw. A converter that cannot be made for want of memory is
// an allocation that failed, not a name that decodes to nothing.
struct Converter {
    iconv_t cd;
    Converter() : cd(iconv_open("WCHAR_T", "CP936")) {
        if (!Open() && errno != ENOMEM) cd = iconv_open(sizeof(wchar_t) == 4 ? "UTF-32LE" : "UTF-16LE", "CP936");
        if (!Open() && errno == ENOMEM) throw std::bad_alloc();
    }
    ~Converter() {
        if (Open()) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Open() const { return cd != reinterpret_cast<iconv_t>(-1); }
};
} // namespace

// glibc has no "chs" locale, but its iconv carries the CP936 converter.
std::wstring DecodeMtlName(const std::string& name) {
    Converter converter;
    if (!converter.Open()) return std::wstring();
    // one byte never makes more than one wide character, so this always has room
    std::vector<wchar_t> buffer(name.size() + 1, L'\0');
    std::vector<char> input(name.begin(), name.end());
    char* pIn = input.data();
    size_t nInLeft = input.size();
    char* pOut = reinterpret_cast<char*>(buffer.data());
    size_t nOutLeft = name.size() * sizeof(wchar_t); // the last wide character stays the terminator
    const size_t nResult = iconv(converter.cd, &pIn, &nInLeft, &pOut, &nOutLeft);
    if (nResult == static_cast<size_t>(-1) || nInLeft != 0) return std::wstring();
    return std::wstring(buffer.data());
}

#endif

namespace {
// The code point of the well-formed UTF-8 sequence at s[i], advancing i; false for anything else (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, a value past U+10FFFF).
bool NextUtf8(const std::string& s, size_t& i, uint32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
    return true;
}
} // namespace

std::wstring DecodeUtf8MtlName(const std::string& name) {
    std::wstring out;
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        if (!NextUtf8(name, i, cp)) return std::wstring();
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}
