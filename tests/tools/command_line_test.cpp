/*
 * Feeds argument lists to the command-line parser and checks the options it fills in, or the
 * reason it gives for refusing. Accepted forms go through Parse, so those tests read as arguments
 * beside the fields they set; the refusals call the parser directly and look for a phrase in its
 * error text. The last two tests take the log level reader and the plain progress bar by
 * themselves, the bar drawing on a temporary file so that its output can be measured.
 */
#include <gtest/gtest.h>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

using objimport::Command;
using objimport::ToolOptions;

ToolOptions Parse(const std::vector<std::string>& args) {
    ToolOptions o;
    std::string err;
    // An EXPECT because gtest's fatal assertions need a function returning void; after a failure
    // the caller still gets the options and its own checks run.
    EXPECT_TRUE(objimport::ParseCommandLine(args, o, err)) << err;
    return o;
}

TEST(ToolCommandLine, AcceptedForms) {
    // Options stand on both sides of the model name, so their order must not matter.
    ToolOptions info = Parse({"info", "--json", "m.obj", "--groups", "--log-level", "debug", "--no-progress"});
    EXPECT_EQ(info.command, Command::Info);
    EXPECT_EQ(info.strInput, "m.obj");
    EXPECT_TRUE(info.bJson);
    EXPECT_TRUE(info.bGroups);
    EXPECT_EQ(info.nLogLevel, 3);
    EXPECT_EQ(info.nProgress, 0);

    ToolOptions pack = Parse({"pack", "in.obj", "out.bin"});
    EXPECT_EQ(pack.command, Command::Pack);
    EXPECT_EQ(pack.strInput, "in.obj");
    EXPECT_EQ(pack.strOutput, "out.bin");

    ToolOptions render = Parse({"render", "-o", "p.png", "m.obj", "--size", "320x200", "--view", "top", "--background",
                                "#102030", "--material-library"});
    EXPECT_EQ(render.command, Command::Render);
    EXPECT_EQ(render.strOutput, "p.png");
    EXPECT_EQ(render.nWidth, 320);
    EXPECT_EQ(render.nHeight, 200);
    EXPECT_EQ(render.fPitch, 90);
    EXPECT_EQ(render.nBackground, 0x102030u);
    EXPECT_TRUE(render.bMaterialLibrary);
    // A size of one number sets the height too.
    EXPECT_EQ(Parse({"render", "m.obj", "-o", "p.png", "--size", "64"}).nHeight, 64);
    EXPECT_EQ(Parse({"--help"}).command, Command::Help);
}

TEST(ToolCommandLine, PackFormsOneModelToANamedFileOrABatch) {
    ScratchDir dir("pack-forms");
    // This directory exists for as long as dir does. The row that uses it has the same shape as
    // the first one, a model and a second name, yet has to come out as a batch.
    const std::string existingDir = dir.Path().u8string();
    struct Case {
        std::vector<std::string> args;
        bool bBatch;
        std::string strInput, strOutput; // the single form's
    };
    const Case cases[] = {
        {{"pack", "in.obj", "out.bin"}, false, "in.obj", "out.bin"},
        {{"pack", "in.obj", "-o", "out.obj"}, false, "in.obj", "out.obj"},
        {{"pack", "in.obj"}, true, "", ""},
        {{"pack", "a.obj", "b.OBJ"}, true, "", ""},                 // the second is a model too
        {{"pack", "a.obj", existingDir}, true, "", ""},             // and a directory is searched
        {{"pack", "a.obj", "out.bin", "--out", "d"}, true, "", ""}, // --out: every name is an input
        {{"pack", "a.obj", "b.obj", "c.obj"}, true, "", ""},
    };
    for (const Case& c : cases) {
        ToolOptions o = Parse(c.args);
        EXPECT_EQ(o.bBatch, c.bBatch) << c.args.back();
        EXPECT_EQ(o.strInput, c.strInput);
        EXPECT_EQ(o.strOutput, c.strOutput);
        if (c.bBatch) { // the names before any option
            // Skips the command in args[0] and takes as many words as there are inputs: for the
            // --out row that is two, a.obj and out.bin.
            std::vector<std::string> names(c.args.begin() + 1, c.args.begin() + 1 + o.inputs.size());
            EXPECT_EQ(o.inputs, names);
        }
    }
    ToolOptions jobs = Parse({"pack", "models", "--out", "packed", "-j", "8"});
    EXPECT_EQ(jobs.inputs, std::vector<std::string>{"models"});
    EXPECT_EQ(jobs.strOutDir, "packed");
    EXPECT_EQ(jobs.nJobs, 8);
    EXPECT_EQ(Parse({"pack", "m", "--jobs", "2"}).nJobs, 2);
    // 0 means that no count was given; a typed -j 0 is refused, as the table of rejected forms
    // shows, so the two cannot be confused.
    EXPECT_EQ(Parse({"pack", "m"}).nJobs, 0); // one per core
}

TEST(ToolCommandLine, RejectedFormsSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // Several rows sit just past an edge: level 4 is one above debug's 3, pitch 91 one above the
    // top view's 90, and 12345 is a digit short of a six-digit colour. As sizes, 0x10 has a width
    // of zero and 10x has no height.
    const Case cases[] = {
        {{}, "no command"},
        {{"show", "m.obj"}, "unknown command 'show'"},
        {{"info"}, "needs one model file"},
        {{"info", "a.obj", "b.obj"}, "needs one model file"},
        {{"pack"}, "pack needs a model or a directory"},
        {{"render", "m.obj"}, "render needs -o"},
        {{"info", "m.obj", "-o", "x"}, "-o is for render and pack only"},
        {{"info", "m.obj", "--log-level"}, "--log-level needs a value"},
        {{"info", "m.obj", "--log-level", "loud"}, "bad value 'loud'"},
        {{"info", "m.obj", "--log-level", "4"}, "bad value '4'"},
        {{"render", "m.obj", "-o", "p.png", "--size", "0x10"}, "bad value '0x10'"},
        {{"render", "m.obj", "-o", "p.png", "--size", "10x"}, "bad value '10x'"},
        {{"render", "m.obj", "-o", "p.png", "--pitch", "91"}, "bad value '91'"},
        {{"render", "m.obj", "-o", "p.png", "--view", "sideways"}, "bad value 'sideways'"},
        {{"render", "m.obj", "-o", "p.png", "--background", "12345"}, "bad value '12345'"},
        {{"info", "m.obj", "--verbose"}, "unknown option --verbose"},
        {{"pack", "a.obj", "b.obj", "-o", "x.bin"}, "pack -o takes one model"},
        {{"pack", "a.obj", "-o", "x.bin", "--out", "d"}, "pack -o takes one model"},
        {{"pack", "models", "-j", "0"}, "bad value '0' for -j"},
        {{"pack", "models", "--jobs", "many"}, "bad value 'many'"},
        {{"info", "m.obj", "-j", "2"}, "--out and -j are for pack only"},
        {{"render", "m.obj", "-o", "p.png", "--out", "d"}, "--out and -j are for pack only"},
    };
    for (const Case& c : cases) {
        ToolOptions o;
        std::string err;
        EXPECT_FALSE(objimport::ParseCommandLine(c.args, o, err));
        // The phrase may stand anywhere in the message, and err is new for each row, so an earlier
        // row's text cannot satisfy a later one.
        EXPECT_NE(err.find(c.why), std::string::npos) << "got: " << err;
    }
}

TEST(ToolCommandLine, LogLevels) {
    EXPECT_EQ(objimport::ParseLogLevel("error"), 0);
    EXPECT_EQ(objimport::ParseLogLevel("warning"), 1);
    EXPECT_EQ(objimport::ParseLogLevel("2"), 2);
    // Names are matched by case, and -1 is the answer for text that is no level, which the text
    // "-1" is not either.
    EXPECT_EQ(objimport::ParseLogLevel("Debug"), -1);
    EXPECT_EQ(objimport::ParseLogLevel("-1"), -1);
}

TEST(ToolProgressBar, FormatsAndSkipsRepeats) {
    EXPECT_EQ(objimport::ProgressBar::Format(0, 10), "[..........]   0%");
    // Cells are rounded down: 55 per cent of 10 cells is 5.5 and fills 5. Percentages outside 0 to
    // 100 are clamped, and the number is padded to three places so that the width stays the same.
    EXPECT_EQ(objimport::ProgressBar::Format(55, 10), "[#####.....]  55%");
    EXPECT_EQ(objimport::ProgressBar::Format(100, 10), "[##########] 100%");
    EXPECT_EQ(objimport::ProgressBar::Format(150, 4), "[####] 100%");
    EXPECT_EQ(objimport::ProgressBar::Format(-3, 4), "[....]   0%");

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    objimport::ProgressBar bar(f);
    // The percentage travels as the pointer's own value, not as something it points to, and code 1
    // marks it as progress.
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(85)));
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(85)));
    bar.Update(nullptr, 2, reinterpret_cast<void*>(intptr_t(7))); // not a progress code
    EXPECT_EQ(bar.GetLastPercent(), 85);
    // One bar's length, provided the repeat drew nothing. Had it been drawn, this would be two
    // bars and the end three, not the four that 2 * nOnce would then ask for.
    long nOnce = std::ftell(f);
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(100)));
    EXPECT_EQ(bar.GetLastPercent(), 100);
    EXPECT_EQ(std::ftell(f), 2 * nOnce); // one redraw per new value, each the same width
    std::fclose(f);
}

} // namespace
