// The MTL value scanners against the "C" locale's formatted input: a table of the edge cases, read under "C"
// and under a decimal-comma locale the host has set, and (with glibc, whose scanf is the reference) random
// texts held against sscanf itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "material/material.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Cannot be mistaken for a real count, since a successful conversion takes at least one character.
constexpr int kFails = -1;

struct FloatCase {
    const char* text;
    // Leading white space is included in the count: two spaces, a vertical tab, a form feed and
    // "7" make 5.
    int nTaken; // characters "%f" takes, kFails when it converts nothing
    float value;
};

// What glibc's sscanf(text, "%f%n") gives under "C".
const FloatCase kFloatCases[] = {
    {"0.5", 3, 0.5f},
    {"  \v\f7", 5, 7.0f},
    {"-0", 2, -0.0f},
    {"+.5", 3, 0.5f},
    {"5.", 2, 5.0f},
    {"1,5", 1, 1.0f},
    {"1.5.3", 3, 1.5f},
    {"1e5.3", 3, 1e5f},
    {"1e", 2, 1.0f},
    {"1e+", 3, 1.0f},
    {"1E-2x", 4, 0.01f},
    {"0e5 1", 3, 0.0f},
    {"00x1", 2, 0.0f},
    {"0.1", 3, 0.1f},
    {"16777217", 8, 16777216.0f},                           // halfway: to even
    {"16777219", 8, 16777220.0f},                           // halfway: to even, upwards
    {"1.00000005960464477539062500001", 31, 0x1.000002p0f}, // just past halfway
    {"3.4028235e38", 12, 3.4028235e38f},
    {"3.4028236e38", 12, kInf},
    {"1e39", 4, kInf},
    {"-1e400", 6, -kInf},
    {"1e-45", 5, 0x1p-149f},
    {"7e-46", 5, 0.0f},
    {"1e-400", 6, 0.0f},
    {"0.0000000000000000000000000000000000000000000000001e3", 53, 0.0f},
    {"1000000000000000000000000000000000000000000000e-3", 49, kInf},
    {"0x1.8p1", 7, 3.0f},
    {"-0x1p-149", 9, -0x1p-149f},
    {"0x1p-150", 8, 0.0f},
    {"0x1.0000001p-150", 16, 0x1p-149f},
    {"0x1p99999", 9, kInf},
    {"0XaBp-4", 7, 10.6875f},
    {"0x1p", 4, 1.0f},
    {"0x.", 3, 0.0f},
    {"0x.p1", 3, 0.0f},
    {"0x1e5", 5, 0x1e5p0f},
    {"nan", 3, kNaN},
    {"NaN(123)", 3, kNaN},
    {"-nan", 4, -kNaN},
    {"inf", 3, kInf},
    {"-Infinity", 9, -kInf},
    {"INFx", 3, kInf},
    {"infin", kFails, 0},
    {"na", kFails, 0},
    {"0x", kFails, 0},
    {"0xg", kFails, 0},
    {"-.", kFails, 0},
    {".e5", kFails, 0},
    {"- 1", kFails, 0},
    {"+", kFails, 0},
    {",5", kFails, 0},
    {"", kFails, 0},
    {"   ", kFails, 0},
};

struct IntCase {
    const char* text;
    int nTaken;
    // After the cut only the low 32 bits remain: 99999999999 less 23 times 2^32 is 1215752191.
    // Texts too large for 64 bits saturate at 2^63-1 first, whose low bits are all ones, hence -1.
    int value;
};

// What glibc's sscanf(text, "%d%n") gives: strtol's 64-bit long, saturated, then cut to int.
const IntCase kIntCases[] = {
    {"42", 2, 42},
    {"  -7x", 4, -7},
    {"+3", 2, 3},
    {"96.08", 2, 96},
    {"0x10", 1, 0},
    {"007", 3, 7},
    {"2147483647", 10, 2147483647},
    {"2147483648", 10, -2147483647 - 1},
    {"-2147483649", 11, 2147483647},
    {"99999999999", 11, 1215752191},
    {"9223372036854775807", 19, -1},
    {"99999999999999999999", 20, -1},
    {"-9223372036854775808", 20, 0},
    {"-99999999999999999999", 21, 0},
    {"+", kFails, 0},
    {"-x", kFails, 0},
    {".5", kFails, 0},
    {"", kFails, 0},
};

// Sets no locale itself, so the same tables can be run under whichever one the calling test has
// chosen.
void ExpectTableHolds() {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.text);
        // A marker value: a scanner that converts nothing must return null and also leave the
        // caller's variable alone.
        float f = 123.0f;
        const char* end = ScanCFloat(c.text, f);
        if (c.nTaken == kFails) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(f, 123.0f);
            continue;
        }
        // Has to stop here on null, as the next check subtracts pointers.
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end - c.text, c.nTaken);
        // Comparing bits also checks the sign of "-0" and "-nan".
        EXPECT_EQ(Bits(f), Bits(c.value)) << f;
    }
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.text);
        int n = 123;
        const char* end = ScanCInt(c.text, n);
        if (c.nTaken == kFails) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(n, 123);
            continue;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end - c.text, c.nTaken);
        EXPECT_EQ(n, c.value);
    }
}

// The process locale set to a decimal-comma one for the test's length, as a host may have it.
class DecimalCommaLocale {
public:
    // Passing null only asks for the current locale's name. It is copied into a string because a
    // later setlocale call may overwrite the buffer it points to.
    DecimalCommaLocale() : m_strBefore(std::setlocale(LC_ALL, nullptr)) {
        // The same locale goes by different names on different systems, so they are tried in turn.
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "de-DE"};
        for (const char* name : names) {
            // An accepted name is not enough: the decimal point is checked as well, so that the
            // test really runs with a comma.
            if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                m_bSet = true;
                return;
            }
        }
        // A name may have been accepted without giving a comma, so the earlier locale is put back
        // before reporting that none was set.
        std::setlocale(LC_ALL, m_strBefore.c_str());
    }
    // Runs on every way out of the test, including a skip or a failed ASSERT, so later tests do
    // not inherit the comma.
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_strBefore.c_str()); }
    bool IsSet() const { return m_bSet; }

private:
    std::string m_strBefore;
    bool m_bSet = false;
};

} // namespace

TEST(ValueScan, EdgeCasesReadAsTheCLocaleReadsThem) { ExpectTableHolds(); }

TEST(ValueScan, DecimalCommaLocaleChangesNothing) {
    DecimalCommaLocale locale;
    // Without such a locale the test would prove nothing, so it is reported as skipped rather than
    // passed.
    if (!locale.IsSet()) GTEST_SKIP() << "no decimal-comma locale installed (Debian: locales-all)";
    float f = 0.0f;
    // the runtime's own scanning now stops at the point: what the scanners must not do
    ASSERT_EQ(std::sscanf("0.5", "%f", &f), 1);
    ASSERT_EQ(f, 0.0f);
    ExpectTableHolds();
}

TEST(ValueScan, SeveralValuesStopAtTheFirstThatFails) {
    struct Case {
        const char* text;
        int nRead;
    };
    // The array size ends the first case at 4. "1e5.3" gives two values, 1e5 and .3, since no
    // white space is needed between them. In "1,2,3" the comma belongs to no number, so reading
    // stops after one.
    const Case cases[] = {{"1 2 3 4 5", 4}, {"1 2", 2}, {"", 0}, {" ", 0}, {"1 x 3", 1}, {"1e5.3", 2}, {"1,2,3", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(ScanCFloats(c.text, v, 4), c.nRead);
        // Elements from the first failure on must keep what the caller put there, so defaults can
        // be set beforehand.
        for (int i = c.nRead; i < 4; ++i) EXPECT_EQ(v[i], -1.0f);
    }
    float v[4];
    // The vertical tab separates values just as a space does, so "-1e1" ends before the 3.
    ASSERT_EQ(ScanCFloats("0.25 -1e1\v3 .5", v, 4), 4);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], -10.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[3], 0.5f);
}

TEST(ValueScan, WordsEndAtWhiteSpace) {
    // No word at all gives null, not a pointer to the end of the text.
    EXPECT_EQ(SkipCWord(""), nullptr);
    EXPECT_EQ(SkipCWord(" \t"), nullptr);
    const char* text = "-clamp\v onward";
    const char* end = SkipCWord(text);
    EXPECT_EQ(end - text, 6);
    // Room for three characters and the terminator; the 3 passed below counts the characters
    // alone, as a width in "%3s" does.
    char word[4] = "xyz";
    EXPECT_EQ(ScanCWord(" \f", word, 3), nullptr);
    EXPECT_STREQ(word, "xyz");
    const char* wordEnd = ScanCWord(end, word, 3);
    // Scanning resumes at offset 6, skips the vertical tab and the space, and takes "onw" from 8
    // to 10. It stops at 11 with "ard" unread, so a word that is too long is split, not skipped to
    // its end.
    EXPECT_EQ(wordEnd - text, 11);
    EXPECT_STREQ(word, "onw");
}

#if defined(__GLIBC__)

namespace {

// Texts near numbers: random characters from those a number is made of, and numbers with long digit runs,
// exponents at the float range's ends and hex significands.
std::string RandomText(std::mt19937& rng) {
    // The set must not be empty, as its length is the divisor.
    auto pick = [&](const char* set) { return set[rng() % std::strlen(set)]; };
    // Adds from none up to nMax characters, so any part of a number built with it may be missing.
    auto digits = [&](std::string& s, size_t nMax, const char* set) {
        for (size_t n = rng() % (nMax + 1); n > 0; --n) s += pick(set);
    };
    std::string s;
    // About a third of the texts are plain noise, which reaches broken signs, half-written "nan"
    // or "inf" and stray brackets.
    if (rng() % 3 == 0) {
        digits(s, 12, "0123456789+-.eEpPxXaAfFnNiItTyY() \v");
        return s;
    }
    digits(s, 2, " \t+-");
    const bool bHex = rng() % 4 == 0;
    if (bHex) s += rng() % 2 ? "0x" : "0X";
    const char* set = bHex ? "0123456789abcdefABCDEF" : "0123456789";
    // Up to 49 zeros in front must not use up the digits a scanner keeps for the significant part.
    if (rng() % 3 == 0) s += std::string(rng() % 50, '0');
    // One time in four up to 60 digits are allowed, far more than a float holds, so that rounding
    // has to take the distant digits into account.
    digits(s, rng() % 4 == 0 ? 60 : 9, set);
    if (rng() % 2) s += '.';
    digits(s, rng() % 4 == 0 ? 60 : 9, set);
    if (rng() % 2) {
        s += bHex ? pick("pP") : pick("eE");
        digits(s, 1, "+-");
        // The largest float is about 3.4e38, just under 2^128, and the smallest above zero is
        // 2^-149, about 1.4e-45. Exponents on both sides of these limits test overflow, underflow
        // and the rounding between. The index below relies on there being twelve entries.
        static const char* exponents[] = {"38",  "39",  "45",  "46",  "44", "127",
                                          "128", "149", "150", "126", "0",  "99999"};
        s += rng() % 2 ? std::string(exponents[rng() % 12]) : std::to_string(rng() % 400);
    }
    // Leftover characters test where the number is held to end, for example at a second point or
    // sign.
    digits(s, 3, "0123456789.eE+-x ,");
    return s;
}

} // namespace

// Checks the tables themselves against the reference, so a wrong expectation cannot pass just
// because the scanners share it. Only EXPECT is used, because an early return would leave the
// locale changed.
TEST(ValueScan, TableIsWhatGlibcSscanfGives) {
    const std::string strBefore = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.text);
        float f = 0.0f;
        int nTaken = kFails;
        // "%n" is not counted in the result and is not written when "%f" fails. Empty text gives
        // EOF and unreadable text gives 0, so anything but 1 is a failure.
        if (std::sscanf(c.text, "%f%n", &f, &nTaken) != 1) nTaken = kFails;
        EXPECT_EQ(nTaken, c.nTaken);
        if (nTaken != kFails) {
            EXPECT_EQ(Bits(f), Bits(c.value));
        }
    }
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.text);
        int n = 0, nTaken = kFails;
        if (std::sscanf(c.text, "%d%n", &n, &nTaken) != 1) nTaken = kFails;
        EXPECT_EQ(nTaken, c.nTaken);
        if (nTaken != kFails) {
            EXPECT_EQ(n, c.value);
        }
    }
    std::setlocale(LC_ALL, strBefore.c_str());
}

TEST(ValueScan, RandomTextsReadAsGlibcSscanfReadsThem) {
    const std::string strBefore = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    // A fixed seed gives the same sequence on each run, so a failing text can be met again.
    std::mt19937 rng(20261223);
    int nMismatches = 0;
    // Ends early once failures appear, so that a broken rule does not flood the log.
    for (int i = 0; i < 300000 && nMismatches < 10; ++i) {
        const std::string text = RandomText(rng);
        const char* s = text.c_str();
        SCOPED_TRACE("\"" + text + "\"");

        float expected = 0.0f, got = 0.0f;
        int nTaken = -1;
        const bool bRead = std::sscanf(s, "%f%n", &expected, &nTaken) == 1;
        const char* end = ScanCFloat(s, got);
        EXPECT_EQ(end != nullptr, bRead);
        // Counts and values are compared only when both sides read something; a disagreement on
        // that is already reported above.
        if (bRead && end) {
            EXPECT_EQ(end - s, nTaken);
            EXPECT_EQ(Bits(got), Bits(expected)) << got << " " << expected;
        }

        int nExpected = 0, nGot = 0;
        // Cleared again, because it still holds the count from the float reading.
        nTaken = -1;
        const bool bIntRead = std::sscanf(s, "%d%n", &nExpected, &nTaken) == 1;
        const char* intEnd = ScanCInt(s, nGot);
        EXPECT_EQ(intEnd != nullptr, bIntRead);
        if (bIntRead && intEnd) {
            EXPECT_EQ(intEnd - s, nTaken);
            EXPECT_EQ(nGot, nExpected);
        }

        float v[4] = {}, w[4] = {};
        // sscanf returns EOF, which is negative, when the text ends before the first value, while
        // ScanCFloats reports 0 there.
        const int nCount = std::max(0, std::sscanf(s, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]));
        EXPECT_EQ(ScanCFloats(s, w, 4), nCount);
        // Bits again, since random texts can spell NaN or a negative zero.
        for (int k = 0; k < nCount; ++k) EXPECT_EQ(Bits(w[k]), Bits(v[k]));

        if (::testing::Test::HasFailure()) ++nMismatches;
    }
    std::setlocale(LC_ALL, strBefore.c_str());
}

#endif
