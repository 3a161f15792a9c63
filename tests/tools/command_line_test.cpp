/*
 * Holds the tool's command line parser to tables of argument lists: forms it must accept, with the
 * options they yield, and forms it must refuse, with words its message must contain. Accepted
 * forms go through one helper that expects success; refused ones call the parser directly to see
 * the error text. The usage text is checked against the option table itself, so the two cannot
 * drift apart. The last tests take the log level names and the progress bar, whose output to a
 * temporary file is measured by the file position.
 */
#include <gtest/gtest.h>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

using objimport::Command;
using objimport::ToolOptions;

// Parses a list that must be accepted. The check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value; after a failure the caller goes on with whatever the options
// hold.
ToolOptions Parse(const std::vector<std::string>& args) {
    ToolOptions o;
    std::string err;
    EXPECT_TRUE(objimport::ParseCommandLine(args, o, err)) << err;
    return o;
}

TEST(ToolCommandLine, AcceptedForms) {
    // Options stand before and after the model's name here, so the name has to be found by what it
    // is and not by its position.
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
    // The view name is turned into camera angles while parsing: top is a pitch of 90, the upper
    // end of what --pitch takes.
    EXPECT_EQ(render.fPitch, 90);
    EXPECT_EQ(render.nBackground, 0x102030u);
    EXPECT_TRUE(render.bMaterialLibrary);
    // One number stands for both sides, so 64 means 64 by 64; the next line gives the value after
    // an equals sign instead of as an argument of its own.
    EXPECT_EQ(Parse({"render", "m.obj", "-o", "p.png", "--size", "64"}).nHeight, 64);
    EXPECT_EQ(Parse({"render", "m.obj", "-o", "p.png", "--size=64x32"}).nWidth, 64);
    // -g and --flat set the same flag, and the later one wins.
    EXPECT_FALSE(Parse({"info", "m.obj", "-g", "--flat"}).bGroups);
    // After -- a leading dash no longer marks an option, which lets a file be called -m.obj.
    EXPECT_EQ(Parse({"info", "--", "-m.obj"}).strInput, "-m.obj");

    // A lone dash is a name, not an option. As an output it has no extension to choose a format
    // by, and the result is PNG.
    ToolOptions piped = Parse({"render", "-", "-o", "-"});
    EXPECT_EQ(piped.strInput, "-");
    EXPECT_EQ(piped.strOutput, "-");
    EXPECT_EQ(piped.imageFormat, objimport::ImageFormat::Png);
    EXPECT_EQ(Parse({"info", "-"}).strInput, "-");
}

TEST(ToolCommandLine, RenderPicksTheImageFormatByExtension) {
    using objimport::ImageFormat;
    // Letter case does not matter in the extension, and a directory before the name does not
    // disturb it.
    const std::pair<const char*, ImageFormat> cases[] = {
        {"p.png", ImageFormat::Png},   {"P.PNG", ImageFormat::Png},   {"p.jpg", ImageFormat::Jpeg},
        {"p.JPEG", ImageFormat::Jpeg}, {"d/p.bmp", ImageFormat::Bmp}, {"p.Tga", ImageFormat::Tga},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse({"render", "m.obj", "-o", c.first}).imageFormat, c.second) << c.first;
}

TEST(ToolCommandLine, HelpForTheToolAndForEachCommand) {
    struct Case {
        std::vector<std::string> args;
        Command helpFor;
    };
    const Case cases[] = {
        {{"--help"}, Command::Help},
        {{"-h"}, Command::Help},
        {{"help", "pack"}, Command::Pack},
        {{"help"}, Command::Help},
        {{"help", "help"}, Command::Help},
        {{"help", "--help"}, Command::Help},
        {{"help", "-h"}, Command::Help},
        {{"info", "--help"}, Command::Info},
        {{"render", "m.obj", "-h", "--size", "0"}, Command::Render}, // what follows --help is not checked
        {{"pack", "--help"}, Command::Pack},
    };
    // The command becomes Help in every row, even when the list began with info or render; helpFor
    // tells whose usage was asked for, with Help itself standing for the whole tool.
    for (const Case& c : cases) {
        ToolOptions o = Parse(c.args);
        EXPECT_EQ(o.command, Command::Help) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(o.helpFor, c.helpFor) << c.args[0] << " " << c.args.size();
    }

    // every option of the table has a line of its own in the whole usage, and in the usage of each command
    // that takes it, and none in the others'
    const std::string whole = objimport::UsageText(Command::Help);
    // Walks the real table, so an option added there is checked here without touching this test.
    for (const objimport::OptionSpec* o = objimport::OptionTableBegin(); o != objimport::OptionTableEnd(); ++o) {
        const std::string name = std::string(o->longName) + (o->valueName ? std::string(" ") + o->valueName : "");
        // The prefix is six characters either way: two blanks, a short name such as -j, a comma
        // and a blank, or six blanks. The blank at the end keeps a longer option that starts with
        // the same letters from matching.
        const std::string line = (o->shortName ? "  " + std::string(o->shortName) + ", " : "      ") + name + " ";
        EXPECT_NE(whole.find("\n" + line), std::string::npos) << name;
        for (Command c : {Command::Info, Command::Pack, Command::Render}) {
            // The line break in front ties the match to the start of a line, so an option merely
            // mentioned in another's description does not count as listed.
            bool bListed = objimport::UsageText(c).find("\n" + line) != std::string::npos;
            EXPECT_EQ(bListed, o->AppliesTo(c)) << name << " in " << objimport::CommandName(c);
        }
    }
    EXPECT_NE(whole.find("\n      --version "), std::string::npos);
}

TEST(ToolCommandLine, PackFormsOneModelToANamedFileOrABatch) {
    ScratchDir dir("pack-forms");
    // This directory really exists, unlike the models named in the table. Given as the last name
    // it receives the model under its own base name: d/a.obj and a.OBJ both become a.bin in it,
    // without their directory and whatever the case of the extension.
    const std::string existingDir = dir.Path().u8string();
    const std::string intoDir = (dir.Path() / "a.bin").u8string();
    struct Case {
        std::vector<std::string> args;
        bool bBatch;
        std::string strInput, strOutput; // the single form's
    };
    const Case cases[] = {
        {{"pack", "in.obj", "out.bin"}, false, "in.obj", "out.bin"},
        {{"pack", "in.obj", "-o", "out.obj"}, false, "in.obj", "out.obj"},
        {{"pack", "in.obj"}, true, "", ""},
        {{"pack", "a.obj", "b.OBJ"}, true, "", ""},                    // the second is a model too
        {{"pack", "d/a.obj", existingDir}, false, "d/a.obj", intoDir}, // into it, as cp does
        {{"pack", "a.OBJ", existingDir}, false, "a.OBJ", intoDir},
        {{"pack", existingDir, existingDir}, true, "", ""}, // a directory is searched
        {{"pack", "-", "out.bin"}, false, "-", "out.bin"},
        {{"pack", "in.obj", "-"}, false, "in.obj", "-"},
        {{"pack", "-", "-o", "-"}, false, "-", "-"},
        {{"pack", "a.obj", "out.bin", "--out", "d"}, true, "", ""}, // --out: every name is an input
        {{"pack", "a.obj", "b.obj", "c.obj"}, true, "", ""},
    };
    // A batch leaves strInput and strOutput empty and puts its names in inputs; a single model
    // fills the two strings.
    for (const Case& c : cases) {
        ToolOptions o = Parse(c.args);
        EXPECT_EQ(o.bBatch, c.bBatch) << c.args.back();
        EXPECT_EQ(o.strInput, c.strInput);
        EXPECT_EQ(o.strOutput, c.strOutput);
        if (c.bBatch) { // the names before any option
            // Skips the command word and takes as many arguments as there are inputs: for a.obj
            // and out.bin followed by --out, the range stops just before --out.
            std::vector<std::string> names(c.args.begin() + 1, c.args.begin() + 1 + o.inputs.size());
            EXPECT_EQ(o.inputs, names);
        }
    }
    ToolOptions o;
    std::string err;
    // An output placed in a directory takes its name from the model, and a dash has none to give;
    // with out.bin in place of the directory the same input is accepted above.
    EXPECT_FALSE(objimport::ParseCommandLine({"pack", "-", existingDir}, o, err));
    EXPECT_NE(err.find("standard input has no name"), std::string::npos) << err;

    ToolOptions jobs = Parse({"pack", "models", "--out", "packed", "-j", "8"});
    EXPECT_EQ(jobs.inputs, std::vector<std::string>{"models"});
    EXPECT_EQ(jobs.strOutDir, "packed");
    EXPECT_EQ(jobs.nJobs, 8);
    EXPECT_EQ(Parse({"pack", "m", "--jobs", "2"}).nJobs, 2);
    EXPECT_EQ(Parse({"pack", "m"}).nJobs, 0); // one per core
}

TEST(ToolCommandLine, RejectedFormsSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* why;
    };
    // Each text is looked for inside the message, so a row may give only its telling part; the
    // longer ones also pin the hint, which names the command once it is known. Numbers sit just
    // outside their range: level 4, size 8193, pitch 91, supersample 5, zero jobs. The size 0x10
    // is no hexadecimal number but a width of 0 and a height of 10, and 12345 is one digit short
    // of a colour. The output name png has no dot, so it has no extension.
    const Case cases[] = {
        {{}, "no command given; see 'objimport --help'"},
        {{"show", "m.obj"}, "unknown command 'show'; see 'objimport --help'"},
        {{"help", "show"}, "unknown command 'show'"},
        {{"--version", "m.obj"}, "--version takes nothing after it; see 'objimport --help'"},
        {{"info"}, "info needs one model file (- for standard input); see 'objimport info --help'"},
        {{"info", "a.obj", "b.obj"}, "needs one model file"},
        {{"pack"}, "pack needs a model or a directory; see 'objimport pack --help'"},
        {{"render", "m.obj"}, "render needs -o OUT"},
        {{"render", "m.obj", "-o", "p.gif"}, "-o: expects a name ending in .png, .jpg, .jpeg, .bmp or .tga, or -"},
        {{"render", "m.obj", "-o", "png"}, "-o: expects a name ending in .png"},
        {{"info", "m.obj", "-o", "x"}, "-o is not an option of info; see 'objimport info --help'"},
        {{"info", "m.obj", "--log-level"}, "--log-level: expects error, warning, info, debug or 0 to 3"},
        {{"info", "m.obj", "--log-level", "loud"}, "--log-level: expects error, warning, info, debug or 0 to 3"},
        {{"info", "m.obj", "--log-level", "4"}, "--log-level: expects"},
        {{"render", "m.obj", "-o", "p.png", "--size", "0x10"},
         "--size: expects WxH, each 1 to 8192; see 'objimport render --help'"},
        {{"render", "m.obj", "-o", "p.png", "--size", "10x"}, "--size: expects WxH"},
        {{"render", "m.obj", "-o", "p.png", "--size", "8193"}, "--size: expects WxH"},
        {{"render", "m.obj", "-o", "p.png", "--pitch", "91"}, "--pitch: expects degrees from -90 to 90"},
        {{"render", "m.obj", "-o", "p.png", "--view", "sideways"}, "--view: expects front, back,"},
        {{"render", "m.obj", "-o", "p.png", "--background", "12345"}, "--background: expects six hex digits"},
        // strtoul alone would take a sign, a blank or a 0x prefix in the six characters
        {{"render", "m.obj", "-o", "p.png", "--background", "-00001"}, "--background: expects six hex digits"},
        {{"render", "m.obj", "-o", "p.png", "--background", "0x00ff"}, "--background: expects six hex digits"},
        {{"render", "m.obj", "-o", "p.png", "--background", " fffff"}, "--background: expects six hex digits"},
        {{"render", "m.obj", "-o", "p.png", "--yaw", "nan"}, "--yaw: expects a number of degrees"},
        // past the float range a yaw is infinite, and the camera looks nowhere
        {{"render", "m.obj", "-o", "p.png", "--yaw", "inf"}, "--yaw: expects a number of degrees"},
        {{"render", "m.obj", "-o", "p.png", "--yaw", "1e39"}, "--yaw: expects a number of degrees"},
        {{"render", "m.obj", "-o", "p.png", "--supersample", "5"}, "--supersample: expects 1 to 4"},
        {{"info", "m.obj", "--verbose"}, "unknown option --verbose; see 'objimport info --help'"},
        {{"info", "m.obj", "--json=yes"}, "--json takes no value"},
        {{"pack", "m.obj", "--json"}, "--json is not an option of pack; see 'objimport pack --help'"},
        {{"pack", "a.obj", "b.obj", "-o", "x.bin"}, "pack -o takes one model"},
        {{"pack", "a.obj", "-o", "x.bin", "--out", "d"}, "pack -o takes one model"},
        {{"pack", "models", "-j", "0"}, "-j: expects 1 to 1024; see 'objimport pack --help'"},
        {{"pack", "models", "--jobs", "many"}, "--jobs: expects 1 to 1024"},
        {{"pack", "models", "--out", ""}, "--out: expects a directory name"},
        {{"pack", "-"}, "standard input (-) packs alone, to a named output"},
        {{"pack", "a.obj", "-", "b.obj"}, "standard input (-) packs alone"},
        {{"info", "m.obj", "-j", "2"}, "-j is not an option of info"},
        {{"render", "m.obj", "-o", "p.png", "--out", "d"}, "--out is not an option of render"},
    };
    for (const Case& c : cases) {
        // Fresh for every row, so that a message left by the row before cannot satisfy this one.
        ToolOptions o;
        std::string err;
        EXPECT_FALSE(objimport::ParseCommandLine(c.args, o, err));
        // Prints the message alone: the first row has no arguments, so args[0] could not be used
        // here as the help test does.
        EXPECT_NE(err.find(c.why), std::string::npos) << "got: " << err;
    }
}

// Names must be in lower case: debug is level 3, but Debug is refused. The result -1 means no such
// level, so the text -1 has to end there too and never pass as a number.
TEST(ToolCommandLine, LogLevels) {
    EXPECT_EQ(objimport::ParseLogLevel("error"), 0);
    EXPECT_EQ(objimport::ParseLogLevel("warning"), 1);
    EXPECT_EQ(objimport::ParseLogLevel("2"), 2);
    EXPECT_EQ(objimport::ParseLogLevel("Debug"), -1);
    EXPECT_EQ(objimport::ParseLogLevel("-1"), -1);
}

TEST(ToolProgressBar, FormatsAndSkipsRepeats) {
    EXPECT_EQ(objimport::ProgressBar::Format(0, 10), "[..........]   0%");
    // Cells are filled by rounding down: 55% of 10 is 5.5, drawn as 5. Values outside 0 to 100 are
    // pulled to the nearer end, and the number is padded to three places, so a bar of a given
    // width has a constant length.
    EXPECT_EQ(objimport::ProgressBar::Format(55, 10), "[#####.....]  55%");
    EXPECT_EQ(objimport::ProgressBar::Format(100, 10), "[##########] 100%");
    EXPECT_EQ(objimport::ProgressBar::Format(150, 4), "[####] 100%");
    EXPECT_EQ(objimport::ProgressBar::Format(-3, 4), "[....]   0%");

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    objimport::ProgressBar bar(f);
    // The bar is driven as an observer: the code 1 marks progress, and the percentage travels as
    // the pointer's own value, with nothing behind it to read.
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(85)));
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(85)));
    bar.Update(nullptr, 2, reinterpret_cast<void*>(intptr_t(7))); // not a progress code
    EXPECT_EQ(bar.GetLastPercent(), 85);
    // Three updates have been made but only the first drew, so this is the length of one drawing.
    long nOnce = std::ftell(f);
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(100)));
    EXPECT_EQ(bar.GetLastPercent(), 100);
    EXPECT_EQ(std::ftell(f), 2 * nOnce); // one redraw per new value, each the same width
    // cleared for a log line, the bar comes back at the next new value, not at the one it showed
    bar.Clear();
    // Measured after Clear, which may write to the file itself. Clear does not forget the last
    // percentage, so a repeated 100 must add nothing to this position.
    long nCleared = std::ftell(f);
    bar.Update(nullptr, 1, reinterpret_cast<void*>(intptr_t(100)));
    EXPECT_EQ(std::ftell(f), nCleared);
    std::fclose(f);
}

} // namespace
