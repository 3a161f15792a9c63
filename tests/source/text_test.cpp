// The shared blanks and trims: what each removes, and that inner text is kept as it is.
#include <gtest/gtest.h>

#include <string_view>

#include "source/Text.h"

using namespace std::string_view_literals;

TEST(TextTrims, RemoveOnlyTheirOwnCharactersAndOnlyOutside) {
    struct Case {
        std::string_view text, blanks, spaces;
    };
    // TrimBlanks removes spaces and tabs, TrimSpaces only spaces, so for " \t " the latter leaves
    // the tab. The sv suffix keeps the zero bytes in the last row; a plain literal would end at
    // the first one.
    const Case cases[] = {
        {"", "", ""},
        {" \t ", "", "\t"},
        {"  a b  ", "a b", "a b"},
        {"\ta\t", "a", "\ta\t"},
        {" \t a \t b \t ", "a \t b", "\t a \t b \t"},
        {"x\r", "x\r", "x\r"},
        {"\0 x\0"sv, "\0 x\0"sv, "\0 x\0"sv},
    };
    for (const Case& c : cases) {
        // Names the failing row's text in the failure message.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(objsource::TrimBlanks(c.text), c.blanks);
        EXPECT_EQ(objsource::TrimSpaces(c.text), c.spaces);
    }
    EXPECT_TRUE(objsource::IsBlank(' ') && objsource::IsBlank('\t'));
    EXPECT_FALSE(objsource::IsBlank('\r') || objsource::IsBlank('\n') || objsource::IsBlank('\0'));
}
