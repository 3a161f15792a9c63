/*
 * Reads small temporary files through the text reader with a chosen chunk length and compares the
 * lines, the progress values and the result with fixed expectations. The chunk length is the main
 * variable: cutting a file into pieces must not change its lines, except for extra empty ones
 * where a carriage return and its line feed fall into different chunks. The remaining cases cover
 * empty and missing files, a non-ASCII path and a size beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "source/source.h"
#include "source_test_util.h"
#include "../test_load.h"

using sourcetest::CollectLine;
using sourcetest::ProgressRecorder;
using sourcetest::ReadTextSource;
using sourcetest::TempFile;
using Lines = std::vector<std::string>;

namespace {

struct TextRead {
    bool bResult = false;
    Lines lines;
    std::vector<int> progress;
};

TextRead ReadWithChunks(const std::wstring& path, int64_t nChunk) {
    ImplerInLoad impler;
    ProgressRecorder recorder;
    impler.Attach(&recorder);
    TextRead r;
    r.bResult = ReadTextSource(impler, path, nChunk, CollectLine, &r.lines);
    r.progress = recorder.m_values;
    // The recorder is declared after impler and so is destroyed first; detaching it here keeps
    // impler from holding a dangling pointer.
    impler.Detach(&recorder);
    return r;
}

// Takes its argument by value, so the caller's list stays intact. Dropping the empty lines leaves
// what must match at every chunk length once pairs can be split.
Lines WithoutEmpty(Lines lines) {
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    return lines;
}

} // namespace

TEST(ReadTextSource, SameLinesAtEveryChunkLength) {
    using namespace std::string_literals;
    // no carriage return before a line feed here: that pair split by a chunk edge ends two lines (below)
    const std::string text = "# model\nv 1 2 3\r  v\t4 5 6 \n\nvt 0.5 0.5\rf 1/1 2/2 3/3\0g tail\n"s +
                             std::string(90, 'x') + "\n\r\r usemtl m \t";
    TempFile file;
    file.Write(text);
    const TextRead whole = ReadWithChunks(file.Path(), kTextChunkBytes);
    ASSERT_TRUE(whole.bResult);
    // Blanks at both ends of a line are trimmed while the inner tab stays, and the embedded NUL
    // ends a line just as a line feed does.
    const Lines expected = {"# model",       "v 1 2 3", "v\t4 5 6",           "", "vt 0.5 0.5",
                            "f 1/1 2/2 3/3", "g tail",  std::string(90, 'x'), "", "",
                            "usemtl m"};
    ASSERT_EQ(whole.lines, expected);
    // Runs from one byte per chunk to one byte more than the file holds, so each position serves
    // as a chunk edge at least once.
    for (int64_t n = 1; n <= static_cast<int64_t>(text.size()) + 1; ++n)
        ASSERT_EQ(ReadWithChunks(file.Path(), n).lines, expected) << "chunk length " << n;

    // with carriage return and line feed pairs the chunk edges may add empty lines, never change others
    const std::string crlf = "v 1 2 3\r\nvn 0 0 1\r\n\r\nf 1//1 1//1 1//1\r\nlast";
    TempFile crlfFile;
    crlfFile.Write(crlf);
    const Lines crlfLines = {"v 1 2 3", "vn 0 0 1", "", "f 1//1 1//1 1//1", "last"};
    ASSERT_EQ(ReadWithChunks(crlfFile.Path(), kTextChunkBytes).lines, crlfLines);
    for (int64_t n = 1; n <= static_cast<int64_t>(crlf.size()) + 1; ++n)
        ASSERT_EQ(WithoutEmpty(ReadWithChunks(crlfFile.Path(), n).lines), WithoutEmpty(crlfLines)) << n;
}

TEST(ReadTextSource, ChunkEdges) {
    TempFile file;
    file.Write("a\r\nbcdef\nlast");
    // chunks "a\r" "\nb" "cd" "ef" "\nl" "as" "t": the carriage return ends "a" at its chunk's end, the
    // line feed opening the next chunk ends an empty line, "bcdef" arrives once and whole, "last" at the end
    EXPECT_EQ(ReadWithChunks(file.Path(), 2).lines, (Lines{"a", "", "bcdef", "last"}));
}

TEST(ReadTextSource, ProgressAfterEachChunk) {
    struct Case {
        size_t nSize;
        int64_t nChunk;
        std::vector<int> progress;
    };
    // Progress counts chunks, not bytes: 150 bytes in chunks of 64 make three chunks, so the first
    // reports 70 * 1 / 3 = 23, although 64 of 150 bytes would give 29.
    const Case cases[] = {
        {100, kTextChunkBytes, {70}},
        {150, 64, {23, 46, 70}}, // as 150 MiB in chunks of 64 MiB
        {128, 64, {35, 70}},
        {7, 1, {10, 20, 30, 40, 50, 60, 70}},
        {1, 64, {70}},
    };
    for (const Case& c : cases) {
        TempFile file;
        file.Write(std::string(c.nSize, 'v'));
        TextRead r = ReadWithChunks(file.Path(), c.nChunk);
        EXPECT_TRUE(r.bResult);
        EXPECT_EQ(r.progress, c.progress) << c.nSize << " bytes in chunks of " << c.nChunk;
        // The text has no line end, so it must come out as one line however many chunks carried
        // it.
        EXPECT_EQ(r.lines, Lines{std::string(c.nSize, 'v')});
    }
}

TEST(ReadTextSource, EmptyAndMissingFiles) {
    TempFile empty;
    empty.Write(std::string());
    TextRead r = ReadWithChunks(empty.Path(), kTextChunkBytes);
    EXPECT_TRUE(r.bResult);
    EXPECT_TRUE(r.progress.empty());
    EXPECT_TRUE(r.lines.empty());

    ImplerInLoad impler;
    ProgressRecorder recorder;
    impler.Attach(&recorder);
    // A stale value, to show that the directory is replaced even when the open fails.
    impler.m_strDirectory = L"previous/";
    Lines lines;
    const std::wstring missing = empty.Directory() + L"no-such-dir/missing.obj";
    EXPECT_FALSE(ReadTextSource(impler, missing, kTextChunkBytes, CollectLine, &lines));
    EXPECT_TRUE(recorder.m_values.empty());
    EXPECT_EQ(recorder.m_nOther, 0);
    EXPECT_EQ(impler.m_strDirectory, empty.Directory() + L"no-such-dir/");
    EXPECT_TRUE(lines.empty());

    // the importer's own entry: neither a binary model nor text
    impler.m_strDirectory = L"previous/";
    EXPECT_FALSE(ReadSource(impler, missing));
    EXPECT_EQ(impler.m_strDirectory, empty.Directory() + L"no-such-dir/");
    EXPECT_TRUE(recorder.m_values.empty());
    impler.Detach(&recorder);
}

TEST(ReadTextSource, OpensWidePathWithNonAsciiName) {
    TempFile file(L"-\u00e9\u6d4b.obj");
    file.Write("v 1 2 3\n");
    TextRead r = ReadWithChunks(file.Path(), kTextChunkBytes);
    EXPECT_TRUE(r.bResult);
    EXPECT_EQ(r.lines, Lines{"v 1 2 3"});
}

TEST(GetOpenFileSize, CountsPastFourGiBAndRewinds) {
    TempFile file;
    file.Write("x");
    // Cut to 32 bits this size would read as 1 GiB + 3, so a narrow size type cannot pass.
    const uintmax_t nSize = (uintmax_t(5) << 30) + 3;
    std::error_code ec;
    std::filesystem::resize_file(std::filesystem::path(file.Path()), nSize, ec); // sparse where the system can
    if (ec) GTEST_SKIP() << "cannot make a 5 GiB file here: " << ec.message();
    FILE* f = OpenFileForReading(file.Path());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetOpenFileSize(f), static_cast<int64_t>(nSize));
    // Only the first byte is 'x', the extension being zeros, so reading it proves that the
    // position is back at the start.
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);
}
