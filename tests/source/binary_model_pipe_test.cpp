// A binary model that arrives through a pipe is read as a stream: as far as its layout goes and no further, so
// that a writer that never stops cannot make the reader hold more than the model.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "orv/StringTrans.h"
#include "source/source.h"
#include "source_test_util.h"
#include "stream_test_util.h"

namespace {

using sourcetest::Bytes;
using sourcetest::Fifo;
using sourcetest::Magic;
using sourcetest::ReadBinaryModel;

Bytes TriangleModel() {
    Bytes b = Magic();
    b.Int(1).Material("m", "m", 0.5f);
    b.Int(3).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Int(0).Int(0);
    b.Int(1).GroupKey("", "g", "m", 0, 0, 1).Element(2, {0, 1, 2});
    return b;
}

} // namespace

TEST(BinaryModelPipe, EndlessWriterIsReadOnlyAsFarAsTheModel) {
    Fifo fifo;
    ASSERT_TRUE(fifo.Made());
    const int fd = fifo.OpenWriteEnd();
    ASSERT_GE(fd, 0);
    const Bytes model = TriangleModel();
    // the model, then bytes past its end that a reader buffering the whole stream would hold
    constexpr size_t kTrailing = size_t(64) << 20;
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    std::future<size_t> written = std::async(std::launch::async, [&] {
        size_t n = 0;
        if (write(fd, model.Data().data(), model.Size()) == ssize_t(model.Size())) n = model.Size();
        fifo.AwaitReader(fd, n);
        const std::vector<char> zeros(65536, 0);
        for (ssize_t w; n < model.Size() + kTrailing && (w = write(fd, zeros.data(), zeros.size())) > 0;)
            n += size_t(w);
        close(fd);
        return n;
    });
    CObjImporterImpler impler;
    EXPECT_TRUE(ReadBinaryModel(impler, fifo.Path()));
    const size_t nWritten = written.get();
    std::signal(SIGPIPE, previous);

    CObjImporterImpler expected;
    ASSERT_TRUE(sourcetest::ReadBytes(expected, model));
    sourcetest::ExpectSameModel(expected, impler);
    // what the reader took: its block and the pipe's buffer at most, not the writer's 64 MiB
    EXPECT_LT(nWritten, model.Size() + 8 * kBinaryModelBlockBytes);
}

TEST(BinaryModelPipe, StreamedModelEqualsTheFile) {
    Fifo fifo;
    ASSERT_TRUE(fifo.Made());
    // larger than one block, so that its vertex section arrives in several steps
    Bytes b = Magic();
    const int32_t nPositions = 300000;
    b.Int(0).Int(nPositions);
    for (int32_t i = 0; i < nPositions; ++i) b.Floats({float(i), float(-i), 0.5f});
    b.Int(0).Int(0).Int(1).GroupKey("", "", "", 0, 0, 1).Element(2, {0, nPositions / 2, nPositions - 1});
    const int fd = fifo.OpenWriteEnd();
    ASSERT_GE(fd, 0);
    std::thread writer([&] {
        size_t n = 0;
        const size_t nFirst = 4096;
        if (write(fd, b.Data().data(), nFirst) == ssize_t(nFirst)) n = nFirst;
        fifo.AwaitReader(fd, n);
        for (ssize_t w; n < b.Size() && (w = write(fd, b.Data().data() + n, b.Size() - n)) > 0;) n += size_t(w);
        close(fd);
    });
    CObjImporterImpler streamed;
    EXPECT_TRUE(ReadBinaryModel(streamed, fifo.Path()));
    writer.join();
    CObjImporterImpler expected;
    ASSERT_TRUE(sourcetest::ReadBytes(expected, b));
    sourcetest::ExpectSameModel(expected, streamed);
    EXPECT_EQ(streamed.m_strDirectory, fifo.Path().substr(0, fifo.Path().rfind(L'/') + 1));
}

TEST(BinaryModelPipe, PipeThatNobodyWritesIsNotWaitedOn) {
    const Fifo fifo;
    ASSERT_TRUE(fifo.Made());
    CObjImporterImpler impler;
    std::future<bool> read = std::async(std::launch::async, [&] { return ReadSource(impler, fifo.Path()); });
    const bool bReturned = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!bReturned) {
        // a writer that comes and goes releases a waiting reader with an end of file
        const int fd = open(orv::GStdStringTrans::WstringToString(fifo.Path()).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    read.get();
    EXPECT_TRUE(bReturned) << "the reader waited for a writer";
    EXPECT_TRUE(impler.m_positions.empty() && impler.m_groups.empty());
}
#endif
