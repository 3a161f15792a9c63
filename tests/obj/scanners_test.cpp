/*
 * Holds the number scanners of objscan and the token splitters of objtest to fixed tables and to
 * the step-by-step numberrecipe code. Generated texts come from generators with fixed seeds, so a
 * failing text turns up again on the next run. Floats are compared by their bits, and the padded
 * scanners are also compared by how many characters they take. The splitters write into their
 * input, so each case hands them a fresh writable copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "obj/NumberScan.h"
#include "number_recipe.h"
#include "obj/obj.h"
#include "reference_scanners.h"

namespace {

using objtest::ParseFloat;
using objtest::SplitByChar;
using objtest::SplitTokens;

// Compares what == would blur: -0.0f equals 0.0f as a float but has bits 0x80000000 against 0.
// memcpy reads the bits without breaking the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(ParseFloat, GivesTheRecipeBitsForTheListedTexts) {
    // The exponent is held to 38 in size, so "1e40" gives 1e38 and "1e-50" gives 1e-38, while
    // "5e38" still overflows to infinity in the multiplication. The limits are built by float
    // arithmetic because their exact bits are compared. kMin is subnormal, so flushing subnormals
    // to zero would fail these cases.
    const float kMax = 1e30f * 1e8f;
    const float kMin = 1.0f / kMax;
    struct Case {
        const char* text;
        float expected;
    } cases[] = {
        {"  -12.5e1", -125.0f},
        {".5", 0.5f},
        {"+.25", 0.25f},
        {"1.2.3", 1.2f},
        {"1,5", 1.0f},
        {"4e1x", 40.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"1e-", 1.0f},
        {"abc", 0.0f},
        {"-abc", -0.0f},
        {"0x1A", 0.0f},
        {"inf", 0.0f},
        {"1e40", kMax},
        {"1e-50", kMin},
        {"1e-45", kMin},
        {"5e38", std::numeric_limits<float>::infinity()},
        {"-5e38", -std::numeric_limits<float>::infinity()},
        {"123456789", 123456792.0f},
        {"\t7", 7.0f},
        {"- 5", -0.0f},
        {"1E2", 100.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(Bits(ParseFloat(c.text)), Bits(c.expected)) << c.text;
    // A correctly rounding parser such as strtof fails here: the rounding of the single steps is
    // part of the expected result.
    EXPECT_EQ(Bits(ParseFloat("3.14159")), 0x40490FCEu); // two units below the nearest float
    EXPECT_EQ(Bits(ParseFloat("-0")), 0x80000000u);
}

TEST(ParseFloat, MatchesTheStepByStepRecipeOnGeneratedNumbers) {
    std::mt19937 rng(12345);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    // 4294967297 is 2^32 + 1, so an exponent too large for 32 bits is covered; a bare "e" covers
    // one without digits.
    const char* exponents[] = {"", "e", "e0", "e7", "E-3", "e+12", "e-30", "e38", "e-38", "e45", "e4294967297"};
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        switch (rng() % 3) {
        case 0: s += '-'; break;
        case 1: s += '+'; break;
        default: break;
        }
        s += digits(static_cast<int>(rng() % 12)); // crosses the 2^24 limit of exact integer steps
        // A quarter of the texts get no point at all. Each hundredth round may draw up to 59
        // fraction digits instead of 9.
        if (rng() % 4) s += '.' + digits(static_cast<int>(rng() % (i % 100 == 0 ? 60 : 10)));
        s += exponents[rng() % (sizeof exponents / sizeof *exponents)];
        const float got = ParseFloat(s.c_str());
        const float want = numberrecipe::Float(s.c_str());
        // ASSERT ends the test at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(Bits(got), Bits(want)) << s;
    }
    // long fractions run past the tabulated divisors, where the quotients become zero
    const std::string longFraction = "0." + std::string(45, '3') + "9";
    EXPECT_EQ(Bits(ParseFloat(longFraction.c_str())), Bits(numberrecipe::Float(longFraction.c_str())));
    // 2^24 + 1 is the first whole number that a float cannot hold.
    EXPECT_EQ(Bits(ParseFloat("16777217")), Bits(numberrecipe::Float("16777217")));
    EXPECT_EQ(Bits(ParseFloat("99999999999")), Bits(numberrecipe::Float("99999999999")));
}

// The word-at-a-time form reads up to eight bytes past where it stops: each text sits in a buffer padded as the
// reader pads its own, with bytes behind the terminator that must make no difference.
TEST(ScanIntPadded, MatchesTheRecipeAndStopsWhereItStops) {
    std::mt19937 rng(99);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    const char* ends[] = {"", " ", "/", "\n", "\r", "x", "e5", "E-3 ", ".", "..5"};
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        switch (rng() % 3) {
        case 0: s += '-'; break;
        case 1: s += '+'; break;
        default: break;
        }
        s += digits(static_cast<int>(rng() % 12)); // eight digits fit one word, more go on byte-wise, wrapping
        if (rng() % 3) s += '.' + digits(static_cast<int>(rng() % 11));
        s += ends[rng() % (sizeof ends / sizeof *ends)];
        // After the empty ending these digits lengthen the number itself; after "/" they lie
        // behind the stopping place and must not be taken.
        if (rng() % 4 == 0) s += digits(static_cast<int>(rng() % 9));
        std::vector<char> buffer(s.begin(), s.end());
        buffer.push_back('\0');
        // A scanner that overlooks the terminator would take a 7 as one more digit, turning "12"
        // into another value.
        for (size_t k = 0; k < objscan::kScanPadding; ++k) buffer.push_back(rng() % 2 ? '7' : static_cast<char>(rng()));

        int32_t nWant, nGot;
        const char* pWant = numberrecipe::Int(s.c_str(), nWant);
        const char* pGot = objscan::ScanIntPadded(buffer.data(), nGot);
        ASSERT_EQ(nGot, nWant) << s;
        // The two pointers lead into different storage, so only their offsets can be compared.
        ASSERT_EQ(pGot - buffer.data(), pWant - s.c_str()) << s;
    }
}

// The padded form against the recipe on texts laid out as the reader lays out its buffer: a terminator, then
// padding of digits and noise that must make no difference. The lengths cover both sides of every word limit
// (seven and eight fraction digits, the 2^24 limit of exact integer steps) and the fraction table's end.
TEST(ScanFloatPadded, MatchesTheRecipeAndStopsWhereItStops) {
    std::mt19937 rng(2027);
    const char* exponents[] = {"", "", "", "e", "e0", "E5", "e-3", "e+12", "e-30", "e38", "e-45", "e4294967297"};
    // An ending can complete the exponent before it: "e" with "+1" reads as e+1, while "e" with
    // "-" leaves a sign without digits.
    const char* ends[] = {"", " ", "\t", "/", "\n", "\r", "x", ".", "..5", "e", "-", "+1"};
    std::vector<char> buffer;
    std::string text;
    for (int i = 0; i < 3000000; ++i) {
        text.clear();
        // One draw settles most of the shape through its separate bits. For r = 13, 13 % 3 gives
        // one blank, bit 4 makes it a tab, bit 8 asks for a sign and the clear bit 16 makes it
        // '+'; the higher bits are zero, so no digits, fraction, exponent or ending follow and the
        // text is "\t+".
        const uint32_t r = rng();
        for (uint32_t b = r % 3; b > 0; --b) text += r & 4 ? '\t' : ' ';
        if (r & 8) text += r & 16 ? '-' : '+';
        const int nInt = static_cast<int>((r >> 8) % 12);
        for (int k = 0; k < nInt; ++k) text += static_cast<char>('0' + rng() % 10);
        if ((r >> 12) % 8) {
            text += '.';
            const int nFraction = static_cast<int>(i % 512 == 0 ? rng() % 50 : rng() % 12);
            for (int k = 0; k < nFraction; ++k) text += static_cast<char>('0' + rng() % 10);
        }
        text += exponents[(r >> 16) % (sizeof exponents / sizeof *exponents)];
        text += ends[(r >> 24) % (sizeof ends / sizeof *ends)];

        // assign also drops the terminator and padding of the previous round.
        buffer.assign(text.begin(), text.end());
        buffer.push_back('\0');
        for (size_t k = 0; k < objscan::kScanPadding; ++k) buffer.push_back(rng() % 2 ? '7' : static_cast<char>(rng()));
        float fWant, fGot;
        const char* pWant = numberrecipe::Float(text.c_str(), fWant);
        const char* pGot = objscan::ScanFloatPadded(buffer.data(), fGot);
        ASSERT_EQ(Bits(fGot), Bits(fWant)) << text;
        ASSERT_EQ(pGot - buffer.data(), pWant - text.c_str()) << text;
    }
}

// Leading blanks count as taken, and so does an exponent mark without digits: "1e+" stops at 3,
// where strtof would stop at 1. When nothing is taken the scan stays at 0.
TEST(ScanFloat, StopsAtTheFirstCharacterNotTaken) {
    struct Case {
        const char* text;
        size_t stop;
    } cases[] = {{"1.5 2", 3}, {"-2e3/", 4}, {"1e+", 3}, {"x", 0}, {"  +.5\t", 5}, {"3.0.1", 3}};
    for (const Case& c : cases) {
        float f;
        EXPECT_EQ(static_cast<size_t>(objscan::ScanFloat(c.text, f) - c.text), c.stop) << c.text;
        EXPECT_EQ(Bits(f), Bits(ParseFloat(c.text))) << c.text;
    }
}

// One sign at most is accepted, so "--5" gives 0. Overflow wraps modulo 2^32: 4294967297 leaves 1,
// and -2147483649 becomes 2^32 - 2147483649 = 2147483647.
TEST(ParseInt, ScansSignedDecimalsAndWraps) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12", 12}, {" +3", 3},  {"-7", -7},        {"--5", 0},
        {"+-5", 0}, {"abc", 0},  {"4294967297", 1}, {"-2147483649", 2147483647},
        {"2.9", 2}, {"\t-0", 0}, {"12/3", 12},      {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << c.text;
}

// Each piece is read up to its terminator, so this must run after the split and while the buffer
// is still alive.
std::vector<std::string> Strings(const std::vector<char*>& v) { return std::vector<std::string>(v.begin(), v.end()); }

// In " a  b\t" the leading blank stays, the blank after a becomes a terminator, the second one
// stays, and the tab after b is cut. A '\r' is no blank and remains in its token.
TEST(SplitTokens, CutsAtRunsOfBlanksInPlace) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
        std::string after; // the text's bytes afterwards: only the first blank after each token is cut
    } cases[] = {
        {"", {}, ""},
        {" \t  ", {}, " \t  "},
        {"a\tb c", {"a", "b", "c"}, std::string("a\0b\0c", 5)},
        {" a  b\t", {"a", "b"}, std::string(" a\0 b\0", 6)},
        {"a\r", {"a\r"}, "a\r"},
    };
    for (Case& c : cases) {
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        std::vector<char*> tokens{nullptr}; // the list is appended to, not emptied
        SplitTokens(buffer.data(), tokens);
        // The null entry must go before Strings, which cannot build a string from it. Had the
        // split emptied the list, this would remove a real token and the comparison would fail.
        tokens.erase(tokens.begin());
        EXPECT_EQ(Strings(tokens), c.tokens) << c.text;
        // The length is given because the cut text now holds terminators inside it.
        EXPECT_EQ(std::string(buffer.data(), c.text.size()), c.after) << c.text;
    }
}

// The count is independent of the parts: "1/2/3" and "1//3" both count 2 but give three and two
// parts, and "//" counts 2 with none.
TEST(SplitByChar, DropsEmptyPartsAndCountsEverySeparator) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
        int32_t count;
    } cases[] = {
        {"1/2/3", {"1", "2", "3"}, 2},        {"1//3", {"1", "3"}, 2}, {"1/", {"1"}, 1}, {"//3", {"3"}, 2},
        {"1/2/3/4", {"1", "2", "3", "4"}, 3}, {"//", {}, 2},           {"", {}, 0},      {"12", {"12"}, 0},
    };
    for (const Case& c : cases) {
        // The + 1 copies the terminator too, which is where the splitting loop ends.
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        std::vector<char*> parts;
        EXPECT_EQ(SplitByChar(buffer.data(), parts, '/'), c.count) << c.text;
        EXPECT_EQ(Strings(parts), c.parts) << c.text;
    }
}

} // namespace
