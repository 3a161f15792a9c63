// The reader's own line loop (ParseObjLines) against the line splitter feeding the parse state: the same model
// and the same log messages, whatever the text and wherever a piece ends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/Log.h"
#include "source/source.h"
#include "../host_records.h"
#include "../source/source_test_util.h"
#include "../test_load.h"

namespace {

using orv::CLogManager;

orv::CLogManager& LogManager() { return *orv::CSingleton<CLogManager>::GetInstance(); }

void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }

struct Parsed {
    ImplerInLoad impler;
    std::vector<std::wstring> messages;
};

// One parse state over a fresh importer, for either way of cutting the text.
struct Parse {
    explicit Parse(Parsed& out) : impler(out.impler) {}
    CObjImporterImpler& impler;
    ObjParseState state{&impler};
};

void KeepMessages(Parsed& out) {
    for (const CLogManager::Message& m : LogManager().GetMessages())
        out.messages.push_back(std::to_wstring(int(m.level)) + L" " + m.text);
    LogManager().ClearMessages();
}

// The text through the reference splitter in one buffer, as the exact-string reference.
void ParseBySplitter(const std::string& text, Parsed& out) {
    HostRecords records;
    LogManager().ClearMessages();
    Parse p(out);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    std::vector<char> carry;
    sourcetest::SplitLines(buffer.data(), text.size(), carry, ParseLine, &p.state);
    HandOverLastLine(carry, ParseLine, &p.state);
    KeepMessages(out);
}

// The text in two pieces cut at nCut, each behind the carry-over and padded as the reader pads its buffer, so
// that a scanner's word load past a line's end reads the padding and nothing outside the allocation.
void ParseInPieces(const std::string& text, size_t nCut, Parsed& out) {
    HostRecords records;
    LogManager().ClearMessages();
    Parse p(out);
    std::vector<char> carry;
    auto piece = [&](const char* pBegin, const char* pEnd) {
        std::vector<char> buffer(carry.begin(), carry.end());
        buffer.insert(buffer.end(), pBegin, pEnd);
        const size_t nLength = buffer.size();
        buffer.resize(nLength + 1 + kTextPadding, '\0');
        ParseObjLines(p.state, buffer.data(), nLength, carry);
    };
    piece(text.data(), text.data() + nCut);
    piece(text.data() + nCut, text.data() + text.size());
    HandOverLastLine(carry, ParseLine, &p.state);
    KeepMessages(out);
}

void ExpectSameAtEveryCut(const std::string& text) {
    Parsed want;
    ParseBySplitter(text, want);
    for (size_t nCut = 0; nCut <= text.size(); ++nCut) {
        Parsed got;
        ParseInPieces(text, nCut, got);
        SCOPED_TRACE("cut at " + std::to_string(nCut) + " of: " + text);
        sourcetest::ExpectSameModel(got.impler, want.impler);
        EXPECT_EQ(got.messages, want.messages);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ParseObjLines, SameModelAndMessagesAsTheSplitLines) {
    static const char kZeroBytes[] = "v 1 2\0 3\nf 1\0 2 3\n"; // a zero byte ends a line too
    std::string longFace = "f";
    for (int i = 1; i <= 70; ++i) longFace += " " + std::to_string(i) + "/" + std::to_string(i);
    const std::string cases[] = {
        "v 1 2 3\nvn 0 0 1\r\nvt .5 .25\rf 1/1/1 1/1/1 1/1/1\n",
        // keywords with nothing but blanks behind them are the bare keyword once trimmed: logged, not parsed
        "v \nvn\t\nvt  \nf \nl\t \np \nv\nf\n",
        "v 1 2 3 4 5\nv\t1\t2\t3\t\nvn 1 2 3 4\nvt 1 2 3 4\n",
        std::string(kZeroBytes, sizeof kZeroBytes - 1),
        // eight digits and more, signs, exponents and junk: the scanners' word path and its byte-wise rest
        "v 123456789.123456789 -0.000000001e3 +16777217\nv 12345678 -1234567.12345678 .5e-3\n"
        "f 123456789 -1 +2/-3//4 2147483648/99999999999\n",
        "v 1 1 1\nf 1x/2y 3//\nf //\nf / 1\nvx 1\nv1 2\nf1 2 3\n",
        "o  an object \ng grp\t\nusemtl m 1 \ns 1\ns off\n# comment \n  \t\n$x\nmtllib \n",
        longFace + "\n" + longFace + "\r\n",
        "v 1 2 3", // no line end at all
        "\r\n\r\r\n\n",
    };
    for (const std::string& text : cases) ExpectSameAtEveryCut(text);
}

TEST(ParseObjLines, SameOnRandomStatements) {
    const char* pieces[] = {"v", "vn",      "vt",       "f",   "l",     "p",  "g",  "o",  "s",    "#",  " ",  " ",
                            " ", "\t",      "/",        "//",  "-",     "+",  ".",  "e",  "E-",   "1",  "23", "456",
                            "7", "1234567", "12345678", "0.5", "-3.25", "\n", "\n", "\n", "\r\n", "\r", "x"};
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int i = 0; i < 60; ++i) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        ExpectSameAtEveryCut(text);
    }
}

} // namespace
