// The file helpers every reader shares: reading the rest of a stream within a bound, closing with a result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "source/source.h"
#include "source_test_util.h"

using sourcetest::TempFile;

namespace {

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

} // namespace

TEST(ReadRest, TakesWhatIsLeftUpToTheBoundAfterWhatOutHeld) {
    // lengths around the first block and past several growths; bounds below, at and past the length
    for (size_t nLength : {size_t(0), size_t(1), size_t(65535), size_t(65537), size_t(300001)}) {
        const std::string bytes = Pattern(nLength);
        TempFile file(L".bin");
        file.Write(bytes);
        for (size_t nStart : {size_t(0), nLength / 3}) {
            for (size_t nMax : {size_t(0), nLength / 2, nLength, nLength + 1, SIZE_MAX}) {
                for (size_t nReserved : {size_t(0), nLength}) {
                    SCOPED_TRACE("length " + std::to_string(nLength) + ", start " + std::to_string(nStart) +
                                 ", bound " + std::to_string(nMax) + ", reserved " + std::to_string(nReserved));
                    FileHandle f(OpenFileForReading(file.Path()));
                    ASSERT_TRUE(f);
                    ASSERT_EQ(std::fseek(f.get(), long(nStart), SEEK_SET), 0);
                    std::vector<char> out = {'<', '>'};
                    out.reserve(out.size() + nReserved);
                    ASSERT_TRUE(ReadRest(f.get(), nMax, out));
                    const size_t nTaken = std::min(nMax, nLength - nStart);
                    EXPECT_EQ(std::string(out.begin(), out.end()), "<>" + bytes.substr(nStart, nTaken));
                    // the stream is left just behind what was taken
                    EXPECT_EQ(std::ftell(f.get()), long(nStart + nTaken));
                }
            }
        }
    }
}

TEST(ReadRest, UnsignedBytesAsChars) {
    const std::string bytes = "\x00\xff\x7f\x80 rest";
    TempFile file(L".bin");
    file.Write(bytes.data(), 10);
    FileHandle f(OpenFileForReading(file.Path()));
    ASSERT_TRUE(f);
    std::vector<unsigned char> out;
    ASSERT_TRUE(ReadRest(f.get(), SIZE_MAX, out));
    EXPECT_EQ(out, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 10));
}

#if !defined(_WIN32)
TEST(ReadRest, ReadErrorIsFalse) {
    // a directory opens on Linux and fails at the first read
    FileHandle f(OpenFileForReading(L"/"));
    ASSERT_TRUE(f);
    std::vector<char> out;
    EXPECT_FALSE(ReadRest(f.get(), 100, out));
    EXPECT_TRUE(out.empty());
}
#endif

TEST(CloseFile, TrueForAWrittenFileAndReleasesTheHandle) {
    TempFile file(L".bin");
    FileHandle f(OpenFileForWriting(file.Path()));
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
    EXPECT_TRUE(CloseFile(f));
    EXPECT_FALSE(f);
    FileHandle r(OpenFileForReading(file.Path()));
    std::vector<char> out;
    ASSERT_TRUE(r && ReadRest(r.get(), SIZE_MAX, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}
