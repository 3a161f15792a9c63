// A model may name any file as its material library, devices and pipes included: the reader takes what the
// file holds when it is opened and never waits for more.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/StringTrans.h"
#include "../test_load.h"

namespace {

TEST(MtlSpecialFiles, EndlessDeviceReadsAsEmpty) {
    ImplerInLoad impler;
    // a device has no end: only a regular file is read
    EXPECT_TRUE(ReadMtlFile(impler, L"/dev/zero"));
    EXPECT_TRUE(impler.m_materials.empty());
}

TEST(MtlSpecialFiles, DirectoryReadsAsEmpty) {
    ImplerInLoad impler;
    // it reports a size near 2^63, which must not be taken as a length to allocate
    EXPECT_TRUE(
        ReadMtlFile(impler, orv::GStdStringTrans::StringToWString(std::filesystem::temp_directory_path().string())));
    EXPECT_TRUE(impler.m_materials.empty());
}

TEST(MtlSpecialFiles, PipeIsNotWaitedOn) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("objimporter-mtl-fifo-" + std::to_string(getpid()))).string();
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ImplerInLoad impler;
    // no process ever writes to it: opening it for reading must not wait for one
    std::future<bool> read = std::async(
        std::launch::async, [&] { return ReadMtlFile(impler, orv::GStdStringTrans::StringToWString(path)); });
    const bool bReturned = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!bReturned) {
        // a writer that comes and goes releases the waiting reader with an end of file
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    EXPECT_TRUE(read.get());
    std::remove(path.c_str());
    EXPECT_TRUE(bReturned) << "the reader waited for a writer";
    EXPECT_TRUE(impler.m_materials.empty());
}

} // namespace
#endif
