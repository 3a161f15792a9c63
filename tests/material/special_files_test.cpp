// A model may name any file as its material library, devices and pipes included: the reader takes what the
// file holds when it is opened and never waits for more.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "importer/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/StringTrans.h"

namespace {

TEST(MtlSpecialFiles, EndlessDeviceReadsAsEmpty) {
    CObjImporterImpler impler;
    // before the fix this read until memory ran out
    EXPECT_TRUE(ReadMtlFile(impler, L"/dev/zero"));
    EXPECT_TRUE(impler.m_materials.empty());
}

TEST(MtlSpecialFiles, DirectoryReadsAsEmpty) {
    CObjImporterImpler impler;
    // it reports a size near 2^63, which must not be taken as a length to allocate
    EXPECT_TRUE(ReadMtlFile(impler, orv::GStdStringTrans::StringToWString(
                                        std::filesystem::temp_directory_path().string())));
    EXPECT_TRUE(impler.m_materials.empty());
}

TEST(MtlSpecialFiles, PipeIsNotReadOrWaitedOn) {
    std::signal(SIGPIPE, SIG_IGN); // the writer may find the reader gone
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("objimporter-mtl-fifo-" + std::to_string(getpid()))).string();
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs("newmtl fromPipe\nKd 1 0 0\n", f);
            std::fclose(f);
        }
    });
    CObjImporterImpler impler;
    EXPECT_TRUE(ReadMtlFile(impler, orv::GStdStringTrans::StringToWString(path)));
    writer.join();
    std::remove(path.c_str());
    EXPECT_TRUE(impler.m_materials.empty()) << "the pipe's text was read as a material library";
}

} // namespace
#endif
