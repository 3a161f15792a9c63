// Token splitters and number scanners for OBJ statements. The float results are fixed bit for bit by a plain
// digit-by-digit single-precision recipe (not the nearest float); the fast forms below reproduce that recipe
// exactly and only skip work whose result is known to be exact.
#include <cstdint>

#include "obj/obj.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline unsigned DigitOf(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); }

// Fraction digits: the recipe adds c / divisor with divisor = 10, 100, ... formed by repeated float
// multiplication. Both the divisors and the quotients are deterministic, so they are tabulated once;
// past the table the divisor is carried on as the recipe does.
// 38 entries: the next divisor overflows to infinity, where the quotients become 0.
constexpr int kFractionTable = 38;
struct FractionTable {
    float divisor[kFractionTable] = {};
    float quotient[kFractionTable][10] = {};
    constexpr FractionTable() {
        float d = 10.0f;
        for (int k = 0; k < kFractionTable; ++k) {
            divisor[k] = d;
            for (int c = 0; c < 10; ++c) quotient[k][c] = static_cast<float>(c) / d;
            if (k + 1 < kFractionTable) d = d * 10.0f;
        }
    }
};
constexpr FractionTable g_fraction;

// Integer digits: while value = c + value * 10 stays at or below 2^24 every float step is exact, so integer
// arithmetic gives the same value.
constexpr uint32_t kExactFloatInt = 16777216;

} // namespace

void SplitTokens(char* pText, std::vector<char*>& tokens) {
    bool bPrevBlank = true;
    char* pStart = nullptr;
    for (char* p = pText; *p; ++p) {
        if (IsBlank(*p)) {
            if (!bPrevBlank) {
                tokens.push_back(pStart);
                *p = '\0';
            }
            bPrevBlank = true;
        } else {
            if (bPrevBlank) pStart = p;
            bPrevBlank = false;
        }
    }
    if (!bPrevBlank) tokens.push_back(pStart);
}

int32_t SplitByChar(char* pText, std::vector<char*>& parts, char separator) {
    int32_t nCount = 0;
    bool bPrevSeparator = true;
    char* pStart = nullptr;
    for (char* p = pText; *p; ++p) {
        if (*p == separator) {
            ++nCount;
            if (!bPrevSeparator) {
                parts.push_back(pStart);
                *p = '\0';
            }
            bPrevSeparator = true;
        } else {
            if (bPrevSeparator) pStart = p;
            bPrevSeparator = false;
        }
    }
    if (!bPrevSeparator) parts.push_back(pStart);
    return nCount;
}

std::string TrimBlanks(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

const char* ScanFloat(const char* p, float& fResult) {
    while (IsBlank(*p)) ++p;
    float fSign = 1.0f;
    if (*p == '-') {
        fSign = -1.0f;
        ++p;
    } else if (*p == '+') {
        ++p;
    }

    uint32_t nExact = 0;
    unsigned c;
    while ((c = DigitOf(*p)) < 10 && nExact * 10 + c <= kExactFloatInt) {
        nExact = nExact * 10 + c;
        ++p;
    }
    float fValue = static_cast<float>(nExact);
    for (; (c = DigitOf(*p)) < 10; ++p) fValue = static_cast<float>(c) + fValue * 10.0f;

    if (*p == '.') {
        ++p;
        int k = 0;
        for (; k < kFractionTable && (c = DigitOf(*p)) < 10; ++p, ++k) fValue = fValue + g_fraction.quotient[k][c];
        if (k == kFractionTable) {
            float fDivisor = g_fraction.divisor[kFractionTable - 1] * 10.0f;
            for (; (c = DigitOf(*p)) < 10; ++p) {
                fValue = fValue + static_cast<float>(c) / fDivisor;
                fDivisor = fDivisor * 10.0f;
            }
        }
    }

    if (*p == 'e' || *p == 'E') {
        ++p;
        bool bNegative = false;
        if (*p == '-') {
            bNegative = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        uint32_t e = 0;
        for (; (c = DigitOf(*p)) < 10; ++p) e = e * 10 + c;
        if (e > 38) e = 38;
        float fScale = 1.0f;
        if (e >= 30) {
            fScale = fScale * 1e30f;
            e -= 30;
        }
        for (uint32_t n = e / 8; n > 0; --n) {
            fScale = fScale * 1e8f;
            e -= 8;
        }
        for (; e > 0; --e) fScale = fScale * 10.0f;
        fResult = bNegative ? (fValue / fScale) * fSign : (fScale * fValue) * fSign;
        return p;
    }
    // scale 1: scale * value is value itself
    fResult = fValue * fSign;
    return p;
}

const char* ScanInt(const char* p, int32_t& nResult) {
    while (IsBlank(*p)) ++p;
    uint32_t nValue = 0;
    unsigned c;
    if (*p == '-') {
        for (++p; (c = DigitOf(*p)) < 10; ++p) nValue = nValue * 10 - c;
    } else {
        if (*p == '+') ++p;
        for (; (c = DigitOf(*p)) < 10; ++p) nValue = nValue * 10 + c;
    }
    nResult = static_cast<int32_t>(nValue);
    return p;
}

float ParseFloat(const char* pText) {
    float f;
    ScanFloat(pText, f);
    return f;
}

int32_t ParseInt(const char* pText) {
    int32_t n;
    ScanInt(pText, n);
    return n;
}
