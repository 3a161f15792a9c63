// The line rules, as the reference splitter states them (the OBJ parser is held against it), and the parser's
// line-end scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source.h"
#include "source_test_util.h"

using sourcetest::CollectLine;
using sourcetest::SplitLines;
using Lines = std::vector<std::string>;

namespace {

// One buffer through SplitLines, then its tail as the last line.
Lines SplitWhole(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    // The closing zero lies behind text.size(), so it isn't counted as a line end of the text.
    buffer.push_back('\0');
    std::vector<char> carry;
    Lines lines;
    SplitLines(buffer.data(), text.size(), carry, CollectLine, &lines);
    HandOverLastLine(carry, CollectLine, &lines);
    EXPECT_TRUE(carry.empty());
    return lines;
}

struct SplitCase {
    const char* name;
    std::string text;
    Lines lines;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

} // namespace

TEST(SplitLines, CutsTrimsAndHandsOverEveryLine) {
    using namespace std::string_literals;
    // Strings with zero bytes need the s suffix, or they would stop at the first one. Only a
    // carriage return directly before a line feed forms a pair: "a\r\r\n" gives "a" and one empty
    // line. With 63 letters in front, the pair's bytes sit at 63 and 64, on either side of the
    // edge.
    const SplitCase cases[] = {
        {"line feed", "a\nb\n", {"a", "b"}},
        {"carriage return", "a\rb\r", {"a", "b"}},
        {"carriage return and line feed", "a\r\nb\r\n", {"a", "b"}},
        {"line feed then carriage return is two ends", "a\n\rb\n", {"a", "", "b"}},
        {"carriage return twice then line feed", "a\r\r\n", {"a", ""}},
        {"blank lines and empty lines", "\n  \t\n\n", {"", "", ""}},
        {"leading and trailing blanks go, inner ones stay", " \t v  1\t2 \t\r\n", {"v  1\t2"}},
        {"zero byte ends its line", "a\0b\n"s, {"a", "b"}},
        {"zero byte then line feed", "a\0\nb"s, {"a", "", "b"}},
        {"zero bytes only", "\0\0"s, {"", ""}},
        {"last line without a line end", "a\n  last \t", {"a", "last"}},
        {"nothing", "", {}},
        {"only blanks, no line end", " \t ", {""}},
        // the 64-byte scan blocks: terminators and pairs on their edges
        {"carriage return and line feed across a block edge", Repeat('a', 63) + "\r\nb\n", {Repeat('a', 63), "b"}},
        {"line feed as the last byte of a block",
         Repeat('a', 63) + "\n" + Repeat('b', 70) + "\n",
         {Repeat('a', 63), Repeat('b', 70)}},
        {"long line over several blocks", Repeat('x', 200) + "\r" + "y", {Repeat('x', 200), "y"}},
        {"many short lines", Repeat('\n', 130), Lines(130, "")},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitWhole(c.text), c.lines) << c.name;
}

TEST(SplitLines, LeavesTheUnterminatedTailUntrimmedInTheCarry) {
    std::string text = "v 1\n  f 1 2 ";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // Old content must be replaced, not put in front of the first line or the new tail.
    std::vector<char> carry = {'o', 'l', 'd'};
    Lines lines;
    SplitLines(buffer.data(), text.size(), carry, CollectLine, &lines);
    EXPECT_EQ(lines, Lines{"v 1"});
    EXPECT_EQ(std::string(carry.begin(), carry.end()), "  f 1 2 ");

    // a carriage return that ends the buffer does not wait for a line feed
    std::string cr = "a\r";
    std::vector<char> crBuffer(cr.begin(), cr.end());
    crBuffer.push_back('\0');
    // Only the lines are cleared; the carry still holds the tail from above, so the next call must
    // empty it.
    lines.clear();
    SplitLines(crBuffer.data(), cr.size(), carry, CollectLine, &lines);
    EXPECT_EQ(lines, Lines{"a"});
    EXPECT_TRUE(carry.empty());
}

TEST(SplitLines, SinkMayOverwriteItsOwnLine) {
    // the statement parser writes zeros into its line; the lines behind it must come out as they were
    std::string text = "f 1 2 3\r\n" + Repeat('g', 60) + "\nh\r";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::vector<char> carry;
    Lines lines;
    // The text is copied before it is zeroed, and the loop stops at the line's own end, so it
    // never reaches the next line.
    auto clobber = [](void* pContext, char* pLine) {
        static_cast<Lines*>(pContext)->emplace_back(pLine);
        for (char* p = pLine; *p; ++p) *p = '\0';
    };
    // The g's fill bytes 9 to 68, across the edge at 64, so the first line is zeroed while the
    // rest of its block is still to be handed over.
    SplitLines(buffer.data(), text.size(), carry, clobber, &lines);
    EXPECT_EQ(lines, (Lines{"f 1 2 3", Repeat('g', 60), "h"}));
}

TEST(FindLineEnd, FindsTheFirstEndWhereverItFallsInTheScanBlocks) {
    // every byte value but the three ends before it, runs of every length over three 64-byte blocks, from starts
    // of every alignment, with more lines behind
    std::string text;
    for (int i = 0; text.size() < 200; ++i) {
        const char c = static_cast<char>(i % 256);
        if (c != '\n' && c != '\r' && c != '\0') text += c;
    }
    for (char end : {'\n', '\r', '\0'}) {
        for (size_t nStart = 0; nStart < 16; ++nStart) {
            for (size_t nRun = 0; nRun < 200; ++nRun) {
                std::string buffer = std::string(nStart, 'a') + text.substr(0, nRun) + end + "b\n" + text + "\n";
                char* p = &buffer[nStart];
                EXPECT_EQ(FindLineEnd(p, &buffer[0] + buffer.size()) - p, ptrdiff_t(nRun))
                    << "end " << int(end) << ", start " << nStart << ", run " << nRun;
            }
        }
    }
}
