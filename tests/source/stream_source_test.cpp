// A source that cannot seek (a FIFO, a pipe as /dev/stdin names it) is opened once and read as a stream: the
// bytes that the binary probe took reach whichever reader takes the stream, the text is read to its end, and
// the scene is the one that the same bytes give from a regular file.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "orv/Referenced.h"
#include "orv/SceneNode.h"
#include "source/source.h"
#include "source_test_util.h"
#include "stream_test_util.h"
#include "../threads/thread_model.h"
#include "writer/BinaryModelWriter.h"
#include "../test_load.h"

namespace {

namespace fs = std::filesystem;
using sourcetest::CollectLine;
using sourcetest::Feeder;
using sourcetest::Fifo;
using sourcetest::Pipe;
using sourcetest::ProgressRecorder;
using sourcetest::ReadTextSource;
using sourcetest::TempFile;

// The bytes through a FIFO made in dir, read by load; the FIFO has its writer before load opens it.
template <class Load>
void ThroughFifo(const fs::path& dir, const std::string& bytes, Load load) {
    Fifo fifo(dir);
    ASSERT_TRUE(fifo.Made());
    const int fd = fifo.OpenWriteEnd();
    ASSERT_GE(fd, 0);
    Feeder feeder(fd, bytes);
    load(fifo.Path());
    fifo.DropStandIn();
}

// The same through an anonymous pipe, named as /proc names it.
template <class Load>
void ThroughPipe(const std::string& bytes, Load load) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Made());
    Feeder feeder(pipe.TakeWriteEnd(), bytes);
    load(pipe.Path());
    pipe.CloseReadEnd();
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scene {
    uint64_t nDigest = 0;
    std::vector<int> progress;
};

Scene LoadScene(const std::wstring& path) {
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = true;
    importer.SetImportOptions(options);
    ProgressRecorder recorder;
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(path, &recorder));
    return Scene{threadtest::SceneDigest(root.get()), recorder.m_values};
}

// The thread tests' model (three materials, textures, every element size), larger than one piece of text and
// one block of a binary model, beside its library and its binary model.
class StreamModel : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("objimporter-stream-" + std::to_string(testprocess::ProcessId()));
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "threads.obj", std::ios::binary) << threadtest::ThreadModelObj(700);
        std::ofstream(m_dir / "threads.mtl", std::ios::binary) << threadtest::ThreadModelMtl();
        ImplerInLoad parsed;
        ASSERT_TRUE(ReadSource(parsed, (m_dir / "threads.obj").wstring()));
        std::vector<unsigned char> bin;
        ASSERT_TRUE(EncodeBinaryModel(parsed, bin));
        std::ofstream(m_dir / "threads.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
        ASSERT_GT(fs::file_size(m_dir / "threads.obj"), uintmax_t(kBinaryModelBlockBytes) * 2);
        ASSERT_GT(bin.size(), kBinaryModelBlockBytes * 2);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

} // namespace

TEST_F(StreamModel, FifoGivesTheSceneOfTheFile) {
    const Scene empty = LoadScene(L"/dev/null");
    for (const char* name : {"threads.obj", "threads.bin"}) {
        SCOPED_TRACE(name);
        // beside the model, so that its library and textures resolve as they do for the file
        const Scene file = LoadScene((m_dir / name).wstring());
        ASSERT_NE(file.nDigest, empty.nDigest);
        Scene streamed;
        ThroughFifo(m_dir, FileBytes(m_dir / name), [&](const std::wstring& path) { streamed = LoadScene(path); });
        EXPECT_EQ(streamed.nDigest, file.nDigest);
        EXPECT_EQ(streamed.progress, file.progress);
    }
}

TEST_F(StreamModel, PipeGivesTheSceneOfTheFile) {
    const Scene empty = LoadScene(L"/dev/null");
    for (const char* name : {"threads.obj", "threads.bin"}) {
        SCOPED_TRACE(name);
        // the file named through /proc as well, so that both resolve their library and textures alike
        FileHandle opened(OpenFileForReading((m_dir / name).wstring()));
        ASSERT_TRUE(opened);
        const Scene file = LoadScene(L"/proc/self/fd/" + std::to_wstring(fileno(opened.get())));
        ASSERT_NE(file.nDigest, empty.nDigest);
        Scene streamed;
        ThroughPipe(FileBytes(m_dir / name), [&](const std::wstring& path) { streamed = LoadScene(path); });
        EXPECT_EQ(streamed.nDigest, file.nDigest);
        EXPECT_EQ(streamed.progress, file.progress);
    }
}

// Streams shorter than the magic, or whose first bytes are only part of it, reach the text reader whole.
TEST(StreamSource, ProbedBytesReachTheTextReader) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "",
        "v",
        "v 1",
        "v 1 2 3",
        "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3",
        "\r\nv 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n",
        "\xff\xff\x0f",
        "\xff\xff\x0f\x01\nv 1 2 3\nv 4 5 6\nv 7 8 9\nl 1 2 3\n"s,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        TempFile file;
        file.Write(text);
        ImplerInLoad fromFile;
        ProgressRecorder fileProgress;
        fromFile.Attach(&fileProgress);
        ASSERT_TRUE(ReadSource(fromFile, file.Path()));
        fromFile.Detach(&fileProgress);

        ImplerInLoad streamed;
        ProgressRecorder streamProgress;
        streamed.Attach(&streamProgress);
        bool bRead = false;
        ThroughFifo(fs::temp_directory_path(), text,
                    [&](const std::wstring& path) { bRead = ReadSource(streamed, path); });
        streamed.Detach(&streamProgress);
        EXPECT_TRUE(bRead);
        sourcetest::ExpectSameModel(fromFile, streamed);
        EXPECT_EQ(streamProgress.m_values, fileProgress.m_values);
    }
}

// A stream is cut into the lines that the file gives at every chunk length, and reports its text read once,
// at its end: with no total, there is nothing to count chunks against.
TEST(StreamSource, TextLinesAtEveryChunkLengthAndProgressAtTheEnd) {
    using namespace std::string_literals;
    const std::string text = "# model\nv 1 2 3\r  v\t4 5 6 \n\nvt 0.5 0.5\rf 1/1 2/2 3/3\0g tail\n"s +
                             std::string(90, 'x') + "\n\r\r usemtl m \t";
    TempFile file;
    file.Write(text);
    for (int64_t nChunk : {int64_t(1), int64_t(2), int64_t(5), int64_t(64), kTextChunkBytes}) {
        SCOPED_TRACE(nChunk);
        ImplerInLoad fromFile;
        std::vector<std::string> fileLines;
        ASSERT_TRUE(ReadTextSource(fromFile, file.Path(), nChunk, CollectLine, &fileLines));

        ImplerInLoad streamed;
        ProgressRecorder progress;
        streamed.Attach(&progress);
        std::vector<std::string> lines;
        bool bRead = false;
        ThroughFifo(fs::temp_directory_path(), text, [&](const std::wstring& path) {
            bRead = ReadTextSource(streamed, path, nChunk, CollectLine, &lines);
        });
        streamed.Detach(&progress);
        EXPECT_TRUE(bRead);
        EXPECT_EQ(lines, fileLines);
        EXPECT_EQ(progress.m_values, std::vector<int>{kProgressTextRead});
    }
}
// A carried line longer than a piece that the parser drops whole (a comment, blanks) is held only as far as
// that shows, so that an endless one costs no memory; every other line still reaches the parser whole.
TEST(StreamSource, LinesLongerThanAPieceParseAsTheirShortForms) {
    const std::string kLong(3 << 20, ' ');
    const std::string kDigits(3 << 20, '7');
    struct Case {
        std::string text;
        std::string shortForm; // empty: only the text itself says what it holds
    };
    const Case cases[] = {
        {"v 1 2 3\n# " + kDigits + "\nv 4 5 6\n", "v 1 2 3\n#\nv 4 5 6\n"},
        {"v 1 2 3\n\t $" + kDigits + "\r\nv 4 5 6", "v 1 2 3\n$\nv 4 5 6"},
        {kLong + "v 1 2 3\n" + kLong + "\n" + kLong, "v 1 2 3\n"},
        {"v 1 2 3" + kLong + "\nvt 0.5 0.25" + kLong, "v 1 2 3\nvt 0.5 0.25"},
        {"v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3" + kLong + "3\n", "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3 3\n"},
        {"g " + kDigits + "\nv 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortForm);
        ImplerInLoad expected;
        TempFile shortFile;
        shortFile.Write(c.shortForm.empty() ? c.text : c.shortForm);
        ASSERT_TRUE(ReadSource(expected, shortFile.Path()));
        ASSERT_FALSE(expected.m_positions.empty());
        TempFile file;
        file.Write(c.text);
        ImplerInLoad fromFile;
        ASSERT_TRUE(ReadSource(fromFile, file.Path()));
        sourcetest::ExpectSameModel(expected, fromFile);
        ImplerInLoad streamed;
        ThroughFifo(fs::temp_directory_path(), c.text, [&](const std::wstring& path) { ReadSource(streamed, path); });
        sourcetest::ExpectSameModel(expected, streamed);
    }
}
#endif
