/*
 * Checks that packing a directory gives the same bytes however the work is split, and that the
 * batch bar adds up its jobs rightly. The first test packs one input tree three times into sibling
 * directories, with four jobs, one job, and two jobs of three threads, then compares the results
 * file by file. The second feeds a bar by hand, writing to a temporary file, and reads back what
 * was drawn.
 */
#include <gtest/gtest.h>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

// A fan of n triangles, different for every n.
std::string Fan(int n) {
    // Vertex 1 is the hub and the n + 1 rim vertices are 2 to n + 2. Face i joins rim vertices i +
    // 2 and i + 3, so the last, i = n - 1, ends on n + 2, the last vertex.
    std::string obj = "v 0 0 0\n";
    for (int i = 0; i <= n; ++i) obj += "v " + std::to_string(i) + " 1 " + std::to_string(i % 3) + "\n";
    for (int i = 0; i < n; ++i) obj += "f 1 " + std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
    return obj;
}

TEST(ToolBatchPack, ManyThreadsPackWhatOneDoesAndFailuresDoNotStopTheRest) {
    ScratchDir dir("batch-pack");
    const int kModels = 40;
    // From 1 to 1 + 39 * 37 = 1444 triangles, so the jobs are of very uneven length.
    for (int i = 0; i < kModels; ++i) dir.Write("in/m" + std::to_string(i) + ".obj", Fan(1 + i * 37));
    dir.Write("in/sub/nothing.obj", "no geometry\n");

    objimport::ToolOptions options;
    options.command = objimport::Command::Pack;
    options.bBatch = true;
    options.inputs = {(dir.Path() / "in").u8string()};
    options.nProgress = 0;
    options.strOutDir = (dir.Path() / "many").u8string();
    options.nJobs = 4;
    EXPECT_EQ(objimport::RunBatchPack(options), 1); // the model without geometry
    options.strOutDir = (dir.Path() / "one").u8string();
    options.nJobs = 1;
    EXPECT_EQ(objimport::RunBatchPack(options), 1);
    // The options are reused from run to run; nThreads is set last so that the two runs before
    // keep its default.
    options.strOutDir = (dir.Path() / "threads").u8string();
    options.nJobs = 2;
    options.nThreads = 3;
    EXPECT_EQ(objimport::RunBatchPack(options), 1);

    // Exactly kModels entries: the model that failed adds none to the tree.
    std::vector<std::string> packed = ListTree(dir.Path() / "many");
    ASSERT_EQ(packed.size(), size_t(kModels));
    EXPECT_EQ(packed, ListTree(dir.Path() / "one"));
    for (const std::string& name : packed) {
        std::string bytes = ReadBytes(dir.Path() / "many" / name);
        EXPECT_GT(bytes.size(), 100u) << name;
        EXPECT_EQ(bytes, ReadBytes(dir.Path() / "one" / name)) << name;
        EXPECT_EQ(bytes, ReadBytes(dir.Path() / "threads" / name)) << name;
    }
}

TEST(ToolBatchProgress, CountsBytesOfFinishedAndRunningJobsAndKeepsLinesAboveTheBar) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // 1000 bytes in 3 jobs: half of job 0's 600 is 300, or 30%.
    objimport::BatchProgress batch(f, true, 1000, 3);
    batch.SetShare(0, 600, 0.5);
    EXPECT_EQ(batch.GetLastPercent(), 30);
    batch.SetShare(1, 100, 2.0); // a share past the end counts as the whole job
    EXPECT_EQ(batch.GetLastPercent(), 40);
    // A finished job's bytes replace its share: 100 + 600 is 70%, where shares left in would add
    // 400 more.
    batch.Finish(1, 100);
    batch.Finish(0, 600);
    EXPECT_EQ(batch.GetLastPercent(), 70);
    EXPECT_EQ(batch.GetDone(), 2u);
    batch.PrintLine("objimport: x.obj: failed");
    batch.Finish(2, 300);
    EXPECT_EQ(batch.GetLastPercent(), 100);
    batch.Clear();

    std::string text(size_t(std::ftell(f)), '\0');
    // A stream just written to must be repositioned before it is read.
    std::rewind(f);
    ASSERT_EQ(std::fread(&text[0], 1, text.size(), f), text.size());
    std::fclose(f);
    // the line takes the bar's place, and the bar comes back at the next percentage, each shown once
    EXPECT_NE(text.find("\robjimport: x.obj: failed\n\r" + objimport::BatchProgress::Format(100, 3, 3)),
              std::string::npos);
    // With 40 cells, the opening bracket, the cells, the closing bracket and a blank fill 43
    // characters, so substr(43) starts at the padded number, as in " 30%".
    for (int nPercent : {30, 40, 70, 100}) {
        const std::string shown = "] " + objimport::ProgressBar::Format(nPercent, 40).substr(43);
        size_t nFirst = text.find(shown);
        EXPECT_NE(nFirst, std::string::npos) << nPercent;
        EXPECT_EQ(text.find(shown, nFirst + 1), std::string::npos) << nPercent << " shown twice";
    }
    EXPECT_EQ(objimport::BatchProgress::Format(55, 2, 3).substr(43), " 55%  2/3");
}

} // namespace
