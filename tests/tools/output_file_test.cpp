/*
 * Writes files through the whole-file writer and lists the scratch directory afterwards, to show
 * that success leaves just the finished file and failure leaves nothing new.
 */
#include <gtest/gtest.h>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(ToolOutputFile, WritesWholeAndReplacesWithoutLeavingATemporary) {
    ScratchDir dir("output-file");
    const std::string strPath = (dir.Path() / "out.bin").u8string();
    std::string strError;
    ASSERT_TRUE(objimport::WriteWholeFile(strPath, Bytes("first, longer content"), strError)) << strError;
    // The second content is shorter, so a tail of the first would show if the old file were
    // overwritten in place.
    ASSERT_TRUE(objimport::WriteWholeFile(strPath, Bytes("second"), strError)) << strError;
    EXPECT_EQ(ReadBytes(dir.Path() / "out.bin"), "second");
    EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(ToolOutputFile, FailureSaysWhyAndLeavesNothing) {
    ScratchDir dir("output-fail");
    std::filesystem::create_directories(dir.Path() / "taken" / "inside");
    // The listing names files, not empty directories, so this file is what proves that the refused
    // write left the directory alone.
    dir.Write("taken/inside/keep.txt", "kept");
    struct Case {
        std::string strRelative;
        const char* why;
    };
    const Case cases[] = {
        {"no/such/dir/out.bin", "cannot be written: "}, // the temporary cannot be opened
        {"taken", "cannot be replaced: "},              // written, but a directory stands in the way
    };
    for (const Case& c : cases) {
        std::string strError;
        EXPECT_FALSE(objimport::WriteWholeFile((dir.Path() / c.strRelative).u8string(), Bytes("data"), strError));
        // Searching backwards from position 0 can match only there, so the message must begin with
        // the reason.
        EXPECT_EQ(strError.rfind(c.why, 0), 0u) << c.strRelative << ": " << strError;
    }
    EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"taken/inside/keep.txt"});
}

} // namespace
