/*
 * Converts between UTF-8 and wide strings, where a wide character is 16 or 32 bits depending on
 * the platform. Decoding reads one sequence at a time and falls back to single bytes where the
 * input is not UTF-8, so it never fails. Encoding goes the other way and joins surrogate pairs
 * first.
 */
#include "orv/StringTrans.h"

#include <cstdint>

namespace orv {

namespace {

// With a 16-bit wchar_t, a code point above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000
// is 0xF600, giving 0xD83D and 0xDE00.
void AppendCodePoint(std::wstring& out, uint32_t cp) {
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(cp));
    }
}

// Length of the valid UTF-8 sequence at s (at most n bytes), 0 when there is none.
size_t Utf8Sequence(const unsigned char* s, size_t n, uint32_t& cp) {
    // Reads the first byte unchecked, so n must be at least 1.
    unsigned char c = s[0];
    size_t len;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a truncated sequence.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. The bytes C0 80, for example,
    // decode to 0, below the minimum of 0x80 for two bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Picks the shortest form: 0xE9 needs two bytes, 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::wstring GStdStringTrans::StringToWString(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t len = Utf8Sequence(s + i, n - i, cp);
        if (len == 0) {
            // Needed because a failed decode may leave cp partly built. A lone byte E9 becomes
            // U+00E9, which converts back as the two bytes C3 A9, not the original one.
            cp = s[i]; // not UTF-8: keep the byte's value
            len = 1;
        }
        AppendCodePoint(out, cp);
        i += len;
    }
    return out;
}

std::wstring GStdStringTrans::StringToWString(const char* text) {
    return StringToWString(std::string(text ? text : ""));
}

std::string GStdStringTrans::WstringToString(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if (sizeof(wchar_t) == 2) cp &= 0xFFFF;
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
            uint32_t lo = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The index then skips the low half, which would otherwise be encoded again.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        // Possible only with a 32-bit wchar_t; the replacement character stands in for a value
        // UTF-8 cannot carry.
        if (cp > 0x10FFFF) cp = 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

} // namespace orv
