// MTL values read as the "C" locale's formatted input reads them ("%f", "%d", "%s"), without any locale: the
// host may run with a decimal comma, and switching the process locale would race with the host's threads.
// The rules are those of glibc's scanf under "C", to the byte. A conversion first takes the longest run of
// characters that can still start a number, then converts what it took: "1e" reads 1 and takes the "e",
// "0x." reads 0, "infin" reads nothing. Values are correctly rounded (std::from_chars), as strtof gives them.
#include <charconv>
#include <cstdint>
#include <limits>

#include "material/material.h"

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

const char* SkipCSpaces(const char* p) {
    while (IsCSpace(*p)) ++p;
    return p;
}

// The end of word at p in any case, or null when p holds something else.
const char* MatchWord(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (Lower(*p) != *word) return nullptr;
    return p;
}

// "nan", "inf" or "infinity" at p (after the sign): the end of the word, or null. A cut "infinity" fails
// rather than falling back to "inf", as the scan has already taken its letters.
const char* MatchNanOrInf(const char* p, float& value) {
    if (Lower(*p) == 'n') {
        value = std::numeric_limits<float>::quiet_NaN();
        return MatchWord(p, "nan");
    }
    value = std::numeric_limits<float>::infinity();
    const char* e = MatchWord(p, "inf");
    if (e && Lower(*e) == 'i') return MatchWord(e, "inity");
    return e;
}

// The characters that the scan takes for a number at p (after the sign); hex after a "0x".
struct NumberText {
    const char* pEnd;     // end of what was taken
    const char* pDigits;  // start of the significand, after any "0x"
    const char* pExpMark; // the 'e' or 'p', or null
    bool bHex;
    bool bDigit; // the significand has a digit
};

NumberText TakeNumber(const char* p) {
    NumberText t{p, p, nullptr, false, false};
    if (*p == '0') {
        ++p;
        if (Lower(*p) == 'x') {
            t.bHex = true;
            ++p;
        } else {
            t.bDigit = true;
        }
    }
    if (t.bHex) t.pDigits = p;
    const char expChar = t.bHex ? 'p' : 'e';
    bool bDot = false;
    for (;; ++p) {
        const char c = *p;
        if (!t.pExpMark && (IsDigit(c) || (t.bHex && IsHexDigit(c)))) {
            t.bDigit = true;
        } else if (t.pExpMark && (IsDigit(c) || (p[-1] == *t.pExpMark && (c == '+' || c == '-')))) {
            // the exponent's digits, and its sign right after the mark
        } else if (t.bDigit && !t.pExpMark && Lower(c) == expChar) {
            t.pExpMark = p;
        } else if (!bDot && !t.pExpMark && c == '.') {
            bDot = true;
        } else {
            break;
        }
    }
    t.pEnd = p;
    return t;
}

// Saturating: far past the float range either way is all the same.
int64_t ReadExponent(const char* p, const char* end) {
    bool bNegative = false;
    if (p < end && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
    int64_t n = 0;
    for (; p < end; ++p) n = n < 1000000000 ? n * 10 + (*p - '0') : n;
    return bNegative ? -n : n;
}

// from_chars leaves the value alone when it rounds to zero or to infinity, where strtof gives those: which one
// follows from the place of the first non-zero digit (in digits of the base) plus the exponent.
float ZeroOrInfinity(const NumberText& t, const char* pMantissaEnd) {
    const char* pPoint = t.pDigits;
    while (pPoint < pMantissaEnd && *pPoint != '.') ++pPoint;
    const char* pFirst = t.pDigits;
    while (pFirst < pMantissaEnd && (*pFirst == '0' || *pFirst == '.')) ++pFirst;
    if (pFirst == pMantissaEnd) return 0.0f;
    // 1 for "1", 0 for "0.1", -1 for "0.01"
    const int64_t nPlace = pFirst < pPoint ? pPoint - pFirst : -(pFirst - pPoint - 1);
    const int64_t nExp = t.pExpMark ? ReadExponent(t.pExpMark + 1, t.pEnd) : 0;
    const int64_t nMagnitude = t.bHex ? nPlace * 4 + nExp : nPlace + nExp;
    return nMagnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

float Convert(const NumberText& t) {
    // an exponent mark without digits after it is taken but not converted: strtof stops before it
    const char* pMantissaEnd = t.pExpMark ? t.pExpMark : t.pEnd;
    const char* pConvertEnd = t.pExpMark && !IsDigit(t.pEnd[-1]) ? t.pExpMark : t.pEnd;
    if (!t.bDigit) return 0.0f; // "0x." is the zero before the x
    float value = 0.0f;
    const auto format = t.bHex ? std::chars_format::hex : std::chars_format::general;
    const auto result = std::from_chars(t.pDigits, pConvertEnd, value, format);
    if (result.ec == std::errc::result_out_of_range) return ZeroOrInfinity(t, pMantissaEnd);
    return value;
}

} // namespace

const char* ScanCFloat(const char* p, float& value) {
    p = SkipCSpaces(p);
    const bool bNegative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    float v = 0.0f;
    const char* pEnd = nullptr;
    if (Lower(*p) == 'n' || Lower(*p) == 'i') {
        pEnd = MatchNanOrInf(p, v);
    } else {
        const NumberText t = TakeNumber(p);
        // a number needs a digit, but for "0x." (a hex point without digits), which reads the 0 before the x
        if (t.bDigit || (t.bHex && t.pEnd > t.pDigits)) {
            pEnd = t.pEnd;
            v = Convert(t);
        }
    }
    if (!pEnd) return nullptr;
    value = bNegative ? -v : v;
    return pEnd;
}

int ScanCFloats(const char* p, float* values, int nMax) {
    int n = 0;
    while (n < nMax && (p = ScanCFloat(p, values[n]))) ++n;
    return n;
}

const char* ScanCInt(const char* p, int& value) {
    p = SkipCSpaces(p);
    const bool bNegative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return nullptr;
    // as a 64-bit long that saturates, then cut to int: glibc reads "%d" through strtol
    const uint64_t kLimit = bNegative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t n = 0;
    for (; IsDigit(*p); ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        n = n > (kLimit - d) / 10 ? kLimit : n * 10 + d;
    }
    const uint64_t bits = bNegative ? ~n + 1 : n;
    value = static_cast<int>(static_cast<uint32_t>(bits));
    return p;
}

const char* SkipCWord(const char* p) {
    p = SkipCSpaces(p);
    if (!*p) return nullptr;
    while (*p && !IsCSpace(*p)) ++p;
    return p;
}

const char* ScanCWord(const char* p, char* word, size_t nMax) {
    p = SkipCSpaces(p);
    if (!*p) return nullptr;
    size_t n = 0;
    while (n < nMax && *p && !IsCSpace(*p)) word[n++] = *p++;
    word[n] = '\0';
    return p;
}
