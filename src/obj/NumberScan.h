// The number scanners, inline for the statement handlers' hot loops. The float results are fixed bit for bit
// by a plain digit-by-digit single-precision recipe (not the nearest float); the fast forms here reproduce that
// recipe exactly and only skip work whose result is known to be exact.
#pragma once

#include <cstdint>

namespace objscan {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline unsigned DigitOf(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0'); }

// Fraction digits: the recipe adds c / divisor with divisor = 10, 100, ... formed by repeated float
// multiplication. Both the divisors and the quotients are deterministic, so they are tabulated; past the 38
// entries the divisor overflows to infinity and is carried on as the recipe does.
inline constexpr int kFractionTable = 38;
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
inline constexpr FractionTable g_fraction{};

// Integer digits: while value = c + value * 10 stays at or below 2^24 every float step is exact, so integer
// arithmetic gives the same value.
inline constexpr uint32_t kExactFloatInt = 16777216;

inline const char* ScanFloat(const char* p, float& fResult) {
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
        // a row of quotients per digit place; the end test runs only on the rare path past the table
        const float(*pRow)[10] = g_fraction.quotient;
        const float(*const pRowEnd)[10] = g_fraction.quotient + kFractionTable;
        while ((c = DigitOf(*p)) < 10) {
            if (pRow == pRowEnd) break;
            fValue = fValue + (*pRow)[c];
            ++pRow;
            ++p;
        }
        if (pRow == pRowEnd) {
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

inline const char* ScanInt(const char* p, int32_t& nResult) {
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

} // namespace objscan
