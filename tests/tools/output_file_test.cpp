/*
 * Checks how objimport replaces an output file, removes its files when a signal ends it and copies
 * standard input, using real files in a scratch directory. The write tests call the writer
 * directly, then compare the file contents and the directory listing with what should remain. The
 * planted names contain this process's id, so those operations have to run inside the test
 * process. The signal test instead forks a child for each signal, because the signal has to kill a
 * process. Standard input is covered on Windows only, signals everywhere else.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../test_process.h"
#include "objimport.h"
#include "tool_test_util.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(ToolOutputFile, WritesWholeAndReplacesWithoutLeavingATemporary) {
    ScratchDir dir("output-file");
    const std::string strPath = (dir.Path() / "out.bin").u8string();
    std::string strError;
    ASSERT_TRUE(objimport::WriteWholeFile(strPath, Bytes("first, longer content"), strError)) << strError;
    // The second content is shorter than the first, so overwriting in place without truncating
    // would leave "second longer content". The exact listing below then shows that neither write
    // left a second file behind.
    ASSERT_TRUE(objimport::WriteWholeFile(strPath, Bytes("second"), strError)) << strError;
    EXPECT_EQ(ReadBytes(dir.Path() / "out.bin"), "second");
    EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"out.bin"});
}

TEST(ToolOutputFile, FailureSaysWhyAndLeavesNothing) {
    ScratchDir dir("output-fail");
    // The directory in the way is not empty, so clearing it to make room would lose keep.txt,
    // which the final listing would show.
    std::filesystem::create_directories(dir.Path() / "taken" / "inside");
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
        // rfind with position 0 can match only at the start, so 0 means the message begins with
        // the expected words. The text after the colon is not compared.
        EXPECT_EQ(strError.rfind(c.why, 0), 0u) << c.strRelative << ": " << strError;
    }
    // The listing names files, not directories, so a temporary left by either case would appear as
    // an extra entry.
    EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"taken/inside/keep.txt"});
}

// Whatever stands at the names a temporary could be guessed to take (this process's id and a counter) takes
// none of the writes, blocks nothing, and is left as it was.
TEST(ToolOutputFile, NothingPlantedBesideTheOutputTakesItsWrites) {
    ScratchDir dir("output-planted");
    const std::string strVictim = dir.Write("victim.txt", "the user's file");
    enum Kind { kFile, kLink, kFifo };
    std::vector<Kind> kinds = {kFile};
#if !defined(_WIN32)
    kinds.push_back(kLink);
    kinds.push_back(kFifo);
#endif
    for (Kind kind : kinds) {
        // Each kind has its own output name (out0.png, out1.png, out2.png), so the plants of one
        // round do not stand in the way of the next.
        const std::string strOut = (dir.Path() / ("out" + std::to_string(int(kind)) + ".png")).u8string();
        std::vector<std::string> planted;
        // Covering counters 0 to 199 means that a counter already advanced by earlier writes in
        // this process still meets a plant.
        for (int n = 0; n < 200; ++n) {
            const std::string strName =
                strOut + ".tmp" + std::to_string(testprocess::ProcessId()) + "-" + std::to_string(n);
            planted.push_back(strName);
#if !defined(_WIN32)
            if (kind == kLink) {
                // A write that followed the link would change victim.txt, which is compared after
                // each round.
                ASSERT_EQ(symlink(strVictim.c_str(), strName.c_str()), 0);
            } else if (kind == kFifo) {
                // Opening a FIFO for writing waits until something opens it for reading, so a
                // write that took this name would hang rather than fail.
                ASSERT_EQ(mkfifo(strName.c_str(), 0600), 0);
            }
#endif
            if (kind == kFile) dir.Write(fs::u8path(strName).filename().u8string(), "planted");
        }
        // The write runs on its own thread so that a hang can be timed. An empty string stands for
        // success.
        auto write = std::async(std::launch::async, [&] {
            std::string strError;
            return objimport::WriteWholeFile(strOut, Bytes("the output"), strError) ? std::string() : strError;
        });
        if (write.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the write blocked on a planted FIFO";
#if !defined(_WIN32)
            // A future from std::async waits for its thread, so a stuck write would hang the test
            // even after the failure is recorded. Opening the read ends releases it, and
            // O_NONBLOCK lets each open return without waiting for a writer.
            for (const std::string& p : planted) open(p.c_str(), O_RDONLY | O_NONBLOCK); // let it go
#endif
        }
        EXPECT_EQ(write.get(), "") << kind;
        EXPECT_EQ(ReadBytes(strVictim), "the user's file") << kind;
        // symlink_status looks at the name itself, so a link left at the output path would not
        // pass as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fs::u8path(strOut)))) << kind;
        EXPECT_EQ(ReadBytes(fs::u8path(strOut)), "the output") << kind;
        for (const std::string& p : planted) {
            const fs::file_status status = fs::symlink_status(fs::u8path(p));
            // Only regular files are read back. Reading a FIFO could block, and what a link points
            // to is covered by the check on victim.txt.
            const bool bAsPlanted = kind == kLink   ? fs::is_symlink(status)
                                    : kind == kFifo ? fs::is_fifo(status)
                                                    : fs::is_regular_file(status) && ReadBytes(p) == "planted";
            ASSERT_TRUE(bAsPlanted) << kind << ": " << p;
        }
    }
}

#if defined(_WIN32)
// Standard input is copied beside the current directory's files: a file planted at a name the copy could be
// guessed to take is neither written over nor removed.
TEST(ToolOutputFile, StandardInputCopyLeavesPlantedFilesAlone) {
    ScratchDir dir("stdin-planted");
    const std::string strModel = dir.Write("model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::vector<std::string> planted;
    for (int n = 0; n < 200; ++n) {
        planted.push_back(".objimport-stdin-" + std::to_string(testprocess::ProcessId()) + "-" + std::to_string(n) +
                          ".tmp");
        dir.Write(planted.back(), "planted");
    }
    const fs::path previous = fs::current_path();
    // The planted names are relative, so the current directory has to be the scratch directory
    // while the copy is made.
    fs::current_path(dir.Path());
    ASSERT_TRUE(_wfreopen(objimport::Utf8ToWide(strModel).c_str(), L"rb", stdin));
    {
        // The inner block ends the InputFile's life before the listing below, which expects the
        // copy to be gone.
        objimport::InputFile input(objimport::kStandardStream);
        std::string strError;
        ASSERT_TRUE(input.Prepare(strError)) << strError;
        EXPECT_EQ(ReadBytes(fs::u8path(input.LoadPath())), ReadBytes(fs::u8path(strModel)));
    }
    fs::current_path(previous);
    for (const std::string& p : planted) EXPECT_EQ(ReadBytes(dir.Path() / p), "planted") << p;
    // 200 planted files and model.obj make 201.
    EXPECT_EQ(ListTree(dir.Path()).size(), planted.size() + 1); // the copy has gone
}
#else
// A signal that ends the tool while a file of its own exists removes the file, and the tool still dies of it.
TEST(ToolOutputFile, EverySignalThatEndsTheToolRemovesItsFiles) {
    ScratchDir dir("output-signal");
    // The default action of each of these signals ends the process. SIGKILL could not be listed,
    // since no handler can run for it.
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2, SIGPIPE,
                           SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
    for (int nSignal : signals) {
        const std::string strFile = dir.Write("scratch-" + std::to_string(nSignal), "half an output");
        const std::string strKept = dir.Write("kept-" + std::to_string(nSignal), "released");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGQUIT, SIGABRT, SIGXCPU and SIGXFSZ dump core by default; a limit of zero avoids
            // core files.
            const struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Released before the signal arrives, this file must survive, while the one still
            // guarded must go.
            objimport::RemoveOnSignal released(strKept);
            released.Release();
            objimport::RemoveOnSignal guard(strFile);
            raise(nSignal);
            // Reached only if the signal did not end the child. The exit then counts as normal, so
            // the WIFSIGNALED check fails. _exit also runs no destructors, so the guard cannot
            // remove the file that way.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == nSignal) << strsignal(nSignal) << ": " << status;
        EXPECT_FALSE(fs::exists(strFile)) << strsignal(nSignal);
        EXPECT_TRUE(fs::exists(strKept)) << strsignal(nSignal);
    }
}
#endif

} // namespace
