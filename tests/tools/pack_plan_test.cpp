/*
 * Checks the plan a pack run works from: which models the given files and directories yield, and
 * where each output goes. The tests lay out small trees in a scratch directory, call PlanPack and
 * compare its jobs as text through Describe, which uses Rel to cut the scratch path away. Refusals
 * are jobs too, carrying an error, so they keep their place in the list.
 */
#include <gtest/gtest.h>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Rel(const ScratchDir& dir, const std::string& strPath) {
    // Works on the text of the path alone, so it also serves outputs that do not exist yet; the
    // generic form gives forward slashes on Windows too.
    return fs::u8path(strPath).lexically_relative(dir.Path()).generic_u8string();
}

// "input -> output" for each job, relative to the scratch directory, or "input: error".
std::vector<std::string> Describe(const ScratchDir& dir, const std::vector<objimport::PackJob>& jobs) {
    std::vector<std::string> lines;
    for (const auto& job : jobs)
        lines.push_back(job.strError.empty() ? Rel(dir, job.strInput) + " -> " + Rel(dir, job.strOutput)
                                             : Rel(dir, job.strInput) + ": " + job.strError);
    return lines;
}

TEST(ToolPackPlan, BinaryModelNames) {
    // Only a final .obj, in any case, is replaced; any other name has .bin added, so x.bin becomes
    // x.bin.bin and not its own output.
    const std::pair<const char*, const char*> cases[] = {
        {"a.obj", "a.bin"},     {"A.OBJ", "A.bin"},     {"a.Obj", "a.bin"},         {"a.b.obj", "a.b.bin"},
        {"model", "model.bin"}, {"x.bin", "x.bin.bin"}, {"dir/m.obj", "dir/m.bin"}, {"m.obj.txt", "m.obj.txt.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(objimport::BinaryModelName(c.first), c.second) << c.first;
}

TEST(ToolPackPlan, DirectoriesAreSearchedAndOutputsLieBesideOrUnderOut) {
    ScratchDir dir("pack-plan");
    // Written before a.obj, although the plan must list a.obj first.
    dir.Write("models/b.obj", "v 0 0 0\n");
    dir.Write("models/a.obj", "v 0 0 0\nv 1 0 0\n");
    dir.Write("models/sub/C.OBJ", "");
    dir.Write("models/sub/notes.txt", "");
    dir.Write("models/sub/skip.obj.txt", "");
    dir.Write("single.obj", "");
    const std::string models = (dir.Path() / "models").u8string();
    const std::string single = (dir.Path() / "single.obj").u8string();

    auto beside = objimport::PlanPack({models, single}, "");
    EXPECT_EQ(Describe(dir, beside),
              (std::vector<std::string>{"models/a.obj -> models/a.bin", "models/b.obj -> models/b.bin",
                                        "models/sub/C.OBJ -> models/sub/C.bin", "single.obj -> single.bin"}));
    ASSERT_EQ(beside.size(), 4u);
    // Two lines of 8 bytes each.
    EXPECT_EQ(beside[0].nBytes, 16u); // the progress bar's weight
    EXPECT_EQ(beside[1].nBytes, 8u);

    // Below the output directory a model keeps its path from the directory that was searched, so
    // sub stays and models goes; a model named by itself keeps just its file name.
    auto under = objimport::PlanPack({models, single}, (dir.Path() / "out").u8string());
    EXPECT_EQ(Describe(dir, under),
              (std::vector<std::string>{"models/a.obj -> out/a.bin", "models/b.obj -> out/b.bin",
                                        "models/sub/C.OBJ -> out/sub/C.bin", "single.obj -> out/single.bin"}));
}

TEST(ToolPackPlan, NamedTwicePacksOnceAndSharedOutputsAreRefused) {
    ScratchDir dir("pack-twice");
    const std::string a = dir.Write("one/a.obj", "");
    const std::string other = dir.Write("two/a.obj", "");
    const std::string again = (dir.Path() / "one" / ".." / "one" / "a.obj").u8string();
    dir.Write("empty/readme.txt", "");

    // The same file three ways: by name, through its directory, and by a path with a detour
    // through "..".
    auto jobs = objimport::PlanPack({a, (dir.Path() / "one").u8string(), again}, "");
    EXPECT_EQ(Describe(dir, jobs), std::vector<std::string>{"one/a.obj -> one/a.bin"});

    const std::string out = (dir.Path() / "out").u8string();
    // Both models would go to out/a.bin. The first one named keeps it, and the second is refused
    // with a message that names the first.
    auto clash = objimport::PlanPack({a, other, (dir.Path() / "empty").u8string()}, out);
    ASSERT_EQ(clash.size(), 3u);
    EXPECT_TRUE(clash[0].strError.empty());
    EXPECT_NE(clash[1].strError.find("is also that of " + a), std::string::npos) << clash[1].strError;
    EXPECT_EQ(clash[2].strError, "no .obj files in this directory");

    // x.bin.obj packs to x.bin.bin, which is the output of packing x.bin itself: refused, never overwritten
    const std::string bin = dir.Write("three/x.bin", "");
    const std::string binObj = dir.Write("three/x.bin.obj", "");
    // The third name, x.bin.bin, is an input and also the output of the first, so the first is
    // refused for that. The second is still refused for sharing an output with the first, although
    // the first will not be packed either.
    auto over = objimport::PlanPack({bin, binObj, (dir.Path() / "three" / "x.bin.bin").u8string()}, "");
    ASSERT_EQ(over.size(), 3u);
    EXPECT_NE(over[1].strError.find("is also that of " + bin), std::string::npos) << over[1].strError;
    EXPECT_NE(over[0].strError.find("would replace the input"), std::string::npos) << over[0].strError;
}

} // namespace
