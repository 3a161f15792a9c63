// The file helpers every reader shares: closing with a result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/source.h"
#include "source_test_util.h"

using sourcetest::TempFile;

// fwrite may leave the three bytes in the stream's buffer, so the content is read back only after
// CloseFile, which also leaves the handle it was given empty.
TEST(CloseFile, TrueForAWrittenFileAndReleasesTheHandle) {
    TempFile file(L".bin");
    FileHandle f(OpenFileForWriting(file.Path()));
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
    EXPECT_TRUE(CloseFile(f));
    EXPECT_FALSE(f);
    const std::vector<unsigned char> bytes = sourcetest::FileBytes(file.Path());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
}
