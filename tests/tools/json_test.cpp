/*
 * Holds the JSON string and number writers to exact expected text, and parses printed numbers back
 * to show that no bit is lost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "objimport.h"

namespace {

TEST(ToolJson, StringEscapes) {
    struct Case {
        std::string in, out;
    };
    // The length of 5 keeps the zero byte, where a bare literal would end. Each malformed byte
    // becomes its own U+FFFD (ef bf bd), so the cut e4 b8 gives two. A hex escape swallows any hex
    // digits after it, so the character that follows one here must not be 0-9 or a-f.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\rcr", "\"line\\nfeed\\ttab\\rcr\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x99\x82\""},
        // bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong form, a surrogate
        {"a\x80z", "\"a\xef\xbf\xbdz\""},
        {"end\xe4\xb8", "\"end\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(objimport::JsonString(c.in), c.out) << c.in;
}

TEST(ToolJson, NumbersAreShortAndReadBackExactly) {
    // A float needs its own writer: widened to double, 0.1f would read 0.10000000149011612.
    EXPECT_EQ(objimport::JsonFloat(0.1f), "0.1");
    EXPECT_EQ(objimport::JsonFloat(-0.4f), "-0.4");
    EXPECT_EQ(objimport::JsonFloat(1280.0f), "1280");
    EXPECT_EQ(objimport::JsonNumber(0.1), "0.1");
    EXPECT_EQ(objimport::JsonNumber(7.0), "7");
    // JSON has no spelling for NaN or infinity.
    EXPECT_EQ(objimport::JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(objimport::JsonNumber(-std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(objimport::JsonFloat(std::numeric_limits<float>::infinity()), "null");

    const double doubles[] = {1.0 / 3, 54.947812345678, 1e-300, 1.7976931348623157e308, -2.5e-7, 123456789012345678.0};
    for (double d : doubles) EXPECT_EQ(std::strtod(objimport::JsonNumber(d).c_str(), nullptr), d);
    const float floats[] = {1.0f / 3, 0.800000011920929f, 3.4028235e38f, 1.4e-45f, -7.25f};
    // Read back as float, since the short text promises only the nearest float.
    for (float f : floats) EXPECT_EQ(std::strtof(objimport::JsonFloat(f).c_str(), nullptr), f);
}

} // namespace
