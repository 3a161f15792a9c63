// The number scanners, inline for the statement handlers' hot loops. The float results are fixed bit for bit
// by a plain digit-by-digit single-precision recipe (not the nearest float); the fast forms here reproduce that
// recipe exactly and only skip work whose result is known to be exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "source/Text.h"

namespace objscan {

using objsource::IsBlank;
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

// Eight digits at a time, for text with room behind it: the reader's buffer keeps kScanPadding readable bytes
// behind the zero that ends its text, so a scanner may load eight bytes from any character of a line. Which
// bytes follow the first non-digit never matters. Callers holding exact strings use the byte-wise forms.
inline constexpr size_t kScanPadding = 16;

#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define OBJIMPORTER_WORD_DIGITS 1
inline constexpr bool kWordDigits = true;
#else
inline constexpr bool kWordDigits = false; // the word tricks read the first character as the lowest byte
#endif

// The eight bytes at p, each minus '0': a digit's byte is then its value.
inline uint64_t DigitWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w ^ 0x3030303030303030u;
}

// How many of the word's bytes, from the first, are digits (0 to 8). A byte is a digit when, minus '0', it is
// below 10; the additions stay within each byte, so no carry crosses into the next.
inline unsigned LeadingDigits(uint64_t x) {
    const uint64_t nonDigit = (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
#if defined(OBJIMPORTER_WORD_DIGITS)
    return nonDigit ? static_cast<unsigned>(__builtin_ctzll(nonDigit)) / 8 : 8;
#else
    unsigned n = 0;
    while (n < 8 && !(nonDigit >> (8 * n + 7) & 1)) ++n;
    return n;
#endif
}

// The value of the word's first n digits (1 <= n <= 8), the first the most significant: pairs, then quads, then
// all eight are combined by three multiplications.
inline uint32_t DigitsValue(uint64_t x, unsigned n) {
    x <<= 8 * (8 - n); // leading zero digits in front
    x = (x * 2561) >> 8;
    x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return static_cast<uint32_t>(((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
}

// The digits of a word from the first, one case per count: the case adds its count to the text pointer as a
// constant, so the walk along the line goes on behind the predicted branch instead of waiting for the count.
template <size_t... K>
inline float AddFractionDigits(const char* p, float fValue, std::index_sequence<K...>) {
    ((fValue = fValue + g_fraction.quotient[K][DigitOf(p[K])]), ...);
    return fValue;
}
template <size_t N>
inline const char* FractionDigits(const char* p, float& fValue) {
    fValue = AddFractionDigits(p, fValue, std::make_index_sequence<N>());
    return p + N;
}
template <unsigned N>
inline const char* WordDigits(const char* p, uint64_t x, uint32_t& nValue) {
    nValue = N ? DigitsValue(x, N) : 0;
    return p + N;
}

// The fraction digits behind the point: value + quotient, one place after another.
template <bool kPadded>
inline const char* ScanFraction(const char* p, float& fValue) {
    if (kPadded && kWordDigits) {
        switch (LeadingDigits(DigitWord(p))) {
        case 0: return p;
        case 1: return FractionDigits<1>(p, fValue);
        case 2: return FractionDigits<2>(p, fValue);
        case 3: return FractionDigits<3>(p, fValue);
        case 4: return FractionDigits<4>(p, fValue);
        case 5: return FractionDigits<5>(p, fValue);
        case 6: return FractionDigits<6>(p, fValue);
        case 7: return FractionDigits<7>(p, fValue);
        default: break; // eight or more
        }
    }
    // a row of quotients per digit place; the end test runs only on the rare path past the table
    const float(*pRow)[10] = g_fraction.quotient;
    const float(*const pRowEnd)[10] = g_fraction.quotient + kFractionTable;
    unsigned c;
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
    return p;
}

template <bool kPadded>
inline const char* ScanFloatIn(const char* p, float& fResult) {
    while (IsBlank(*p)) ++p;
    // without a branch: signs in a model are as often one as the other, so a branch would guess wrong half the time
    const bool bMinus = *p == '-';
    const float fSign = bMinus ? -1.0f : 1.0f;
    p += bMinus | (*p == '+');

    // Byte by byte: the integer part is short and its loop predicts well, and counting it in a word first put
    // the count's arithmetic in the way of everything behind it, which measured slower.
    uint32_t nExact = 0;
    unsigned c;
    while ((c = DigitOf(*p)) < 10 && nExact * 10 + c <= kExactFloatInt) {
        nExact = nExact * 10 + c;
        ++p;
    }
    float fValue = static_cast<float>(nExact);
    for (; (c = DigitOf(*p)) < 10; ++p) fValue = static_cast<float>(c) + fValue * 10.0f;

    if (*p == '.') p = ScanFraction<kPadded>(p + 1, fValue);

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
        if (e > 38) e = 38; // as the recipe does: 10^38 is the largest power of ten a float holds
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

// Byte-wise: for any zero-terminated text.
inline const char* ScanFloat(const char* p, float& fResult) { return ScanFloatIn<false>(p, fResult); }
// For text inside the reader's padded buffer: a fraction of up to seven digits is counted in one word.
inline const char* ScanFloatPadded(const char* p, float& fResult) { return ScanFloatIn<true>(p, fResult); }

// An optional sign and the digits behind it, p at the sign or the first digit. The wrapping arithmetic agrees
// with the recipe's digit-by-digit steps, both modulo 2^32.
template <bool kPadded>
inline const char* ScanSignedDigits(const char* p, int32_t& nResult) {
    uint32_t nValue = 0;
    unsigned c;
    const bool bNegative = *p == '-';
    p += bNegative | (*p == '+');
    if (kPadded && kWordDigits) {
        // a tree of tests, not a jump table: its branches measured as better guessed for the mix of an
        // element line's lengths
        const uint64_t x = DigitWord(p);
        const unsigned n = LeadingDigits(x);
        if (n >= 4) {
            if (n >= 6) {
                if (n == 7) {
                    p = WordDigits<7>(p, x, nValue);
                } else if (n == 6) {
                    p = WordDigits<6>(p, x, nValue);
                } else {
                    p = WordDigits<8>(p, x, nValue);
                    for (; (c = DigitOf(*p)) < 10; ++p) nValue = nValue * 10 + c;
                }
            } else if (n == 5) {
                p = WordDigits<5>(p, x, nValue);
            } else {
                p = WordDigits<4>(p, x, nValue);
            }
        } else if (n >= 2) {
            if (n == 3)
                p = WordDigits<3>(p, x, nValue);
            else
                p = WordDigits<2>(p, x, nValue);
        } else if (n == 1) {
            p = WordDigits<1>(p, x, nValue);
        }
        nResult = static_cast<int32_t>(bNegative ? 0u - nValue : nValue);
        return p;
    }
    if (bNegative) {
        for (; (c = DigitOf(*p)) < 10; ++p) nValue = nValue * 10 - c;
    } else {
        for (; (c = DigitOf(*p)) < 10; ++p) nValue = nValue * 10 + c;
    }
    nResult = static_cast<int32_t>(nValue);
    return p;
}

template <bool kPadded>
inline const char* ScanIntIn(const char* p, int32_t& nResult) {
    while (IsBlank(*p)) ++p;
    return ScanSignedDigits<kPadded>(p, nResult);
}

// Byte-wise: for any zero-terminated text.
inline const char* ScanInt(const char* p, int32_t& nResult) { return ScanIntIn<false>(p, nResult); }
// For text inside the reader's padded buffer: up to eight digits in one word.
inline const char* ScanIntPadded(const char* p, int32_t& nResult) { return ScanIntIn<true>(p, nResult); }

} // namespace objscan
