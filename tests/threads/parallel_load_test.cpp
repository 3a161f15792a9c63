// One load on many threads held against the same load on one: the scene, the binary model written from the
// parsed model, the log and the progress, with every callback on the caller's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "obj/obj.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "orv/Subject.h"
#include "scene/scene.h"
#include "source/ParallelText.h"
#include "source/source.h"
#include "../source/source_test_util.h"
#include "temp_dir.h"
#include "thread_model.h"
#include "writer/BinaryModelWriter.h"

namespace {

namespace fs = std::filesystem;
using orv::CLogManager;

struct Outcome {
    uint64_t nScene = 0;
    std::vector<unsigned char> binary;
    std::vector<std::pair<int, std::wstring>> log;
    std::vector<intptr_t> progress;
    bool bOffThread = false; // a callback on a thread other than the caller's
};

// Progress and log messages as they come, and whether any came on another thread.
class Recorder : public orv::IObserver {
public:
    explicit Recorder(Outcome& outcome) : m_outcome(outcome), m_caller(std::this_thread::get_id()) {
        CLogManager* pLog = orv::CSingleton<CLogManager>::GetInstance();
        pLog->SetSink(
            [](void* p, const std::wstring& text, CLogManager::EnLogLevel level) {
                auto& r = *static_cast<Recorder*>(p);
                r.Check();
                r.m_outcome.log.emplace_back(int(level), text);
            },
            this);
    }
    ~Recorder() override { orv::CSingleton<CLogManager>::GetInstance()->SetSink(nullptr, nullptr); }
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        Check();
        if (nCode == kObjImportProgress) m_outcome.progress.push_back(reinterpret_cast<intptr_t>(pArg));
    }

private:
    void Check() { m_outcome.bOffThread = m_outcome.bOffThread || std::this_thread::get_id() != m_caller; }
    Outcome& m_outcome;
    std::thread::id m_caller;
};

// A load as the facade runs it, with the binary model taken from the parsed model before the build rewrites its
// elements.
Outcome LoadWith(const fs::path& path, int nThreads, size_t nPieceBytes, bool bGroups) {
    Outcome out;
    Recorder recorder(out);
    CObjImporterImpler impler;
    impler.m_nLoadThreads = nThreads;
    impler.m_nPieceBytes = nPieceBytes ? nPieceBytes : kDefaultPieceBytes;
    const CModelLoad load(impler, path.wstring(), &recorder);
    EXPECT_TRUE(EncodeBinaryModel(impler, out.binary));
    if (bGroups) {
        orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
        BuildGroupedScene(impler, root.get());
        out.nScene = threadtest::SceneDigest(root.get());
    } else {
        orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
        BuildFlatScene(impler, root.get());
        out.nScene = threadtest::SceneDigest(root.get());
    }
    return out;
}

void ExpectSameOnEveryCount(const fs::path& path, const std::vector<size_t>& pieces) {
    for (bool bGroups : {false, true}) {
        const Outcome one = LoadWith(path, 1, 0, bGroups);
        ASSERT_FALSE(one.bOffThread);
        for (int nThreads : {2, 3, 4, 8}) {
            for (size_t nPiece : pieces) {
                SCOPED_TRACE(path.string() + ": " + std::to_string(nThreads) + " threads, pieces of " +
                             std::to_string(nPiece) + (bGroups ? ", groups" : ", flat"));
                const Outcome many = LoadWith(path, nThreads, nPiece, bGroups);
                EXPECT_EQ(many.nScene, one.nScene);
                EXPECT_TRUE(many.binary == one.binary);
                EXPECT_EQ(many.log, one.log);
                EXPECT_EQ(many.progress, one.progress);
                EXPECT_FALSE(many.bOffThread);
            }
        }
    }
}

using threadtest::TempDir;

// Statements whose meaning hangs on what came before, at every distance from a piece's end: relative
// references (some past the vertices there are), key changes, libraries named between faces, lines the reader
// logs or passes over, long polygons, CR LF and zero-byte line ends, and a last line with no end.
std::string StitchedModel(uint32_t nSeed, int nLines) {
    uint32_t x = nSeed;
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    const char* kEnds[] = {"\n", "\r\n", "\r", "\n", " \t\n"};
    const char* kRefs[] = {"%d", "%d/%d", "%d//%d", "%d/%d/%d"};
    std::string obj = "v 0 0 0\nvn 0 0 1\nvt 0 0\n";
    char line[64];
    for (int i = 0; i < nLines; ++i) {
        std::string s;
        switch (next(20)) {
        case 0:
        case 1:
        case 2: s = "v " + std::to_string(next(9)) + "." + std::to_string(next(99)) + " 1 " + std::to_string(i); break;
        case 3: s = "v 1 2 3 " + std::to_string(1 + next(3)); break;
        case 4: s = next(2) ? "vn 0 1 0" : "vn 1 0"; break;
        case 5: s = next(2) ? "vt 0.25 0.75" : "vt 0.5"; break;
        case 6:
        case 7:
        case 8:
        case 9: {
            const char* ref = kRefs[next(4)];
            const int nCorners = next(8) == 0 ? 70 : 3 + int(next(3));
            s = next(6) == 0 ? "l" : next(8) == 0 ? "p" : "f";
            for (int c = 0; c < nCorners; ++c) {
                const int n = next(3) == 0 ? -1 - int(next(12)) : 1 + int(next(40));
                std::snprintf(line, sizeof line, ref, n, n, n);
                s += std::string(" ") + line;
            }
            break;
        }
        case 10: s = "g part" + std::to_string(next(4)); break;
        case 11: s = next(2) ? "o thing" + std::to_string(next(3)) : "g"; break;
        case 12: s = "usemtl " + std::string(next(2) ? "red" : "blue"); break;
        case 13: s = next(2) ? "s " + std::to_string(next(3)) : "s off"; break;
        case 14: s = next(2) ? "mtllib lib.mtl" : "mtllib missing" + std::to_string(next(3)) + ".mtl"; break;
        case 15: s = next(2) ? "v 1 2 3 4 5" : "v"; break;
        case 16: s = next(2) ? "# a comment" : "vp 0.5 0.5"; break;
        case 17: s = next(2) ? "\t  " : "f"; break;
        case 18: s = next(2) ? std::string("f 1 2 3\0", 8) : "mtllib "; break;
        default: s = "  f 1/1/1 2/1/1 3/1/1  "; break;
        }
        obj += s + kEnds[next(5)];
    }
    return obj + "f -1 -2 -3";
}

TEST(ParallelLoad, GeneratedModelsMatchOneThreadAtEveryPieceBoundary) {
    TempDir dir("generated");
    dir.Write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nbad line\n");
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        const fs::path path = dir.Write("model" + std::to_string(nSeed) + ".obj", StitchedModel(nSeed, 600));
        ExpectSameOnEveryCount(path, {1, 7, 100, 4096});
    }
}

// A piece that holds nothing but part of a long line, and lines far longer than a piece.
TEST(ParallelLoad, LinesLongerThanPiecesMatchOneThread) {
    TempDir dir("long");
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n# " + std::string(5000, 'x') + "\n" + std::string(3000, ' ') + "f";
    for (int i = 0; i < 900; ++i) obj += " " + std::to_string(1 + i % 3);
    obj += "\ng " + std::string(2000, 'n') + "\nf -1 -2 -3\n" + std::string(4000, '\t') + "\nf 1 2 3";
    ExpectSameOnEveryCount(dir.Write("long.obj", obj), {1, 64, 1000});
}

// Groups with all their normals, groups that make normals and groups that name normals past the file's, built on
// the workers side by side.
std::string NormalsModel(int nGroups) {
    std::string obj;
    for (int i = 0; i < 8; ++i)
        obj += "v " + std::to_string(i % 3) + " " + std::to_string(i / 3) + " 0\nvn 0 0 1\nvt 0 0\n";
    for (int g = 0; g < nGroups; ++g) {
        obj += "g g" + std::to_string(g) + "\ns " + std::to_string(g % 4 == 1 ? 1 : 0) + "\n";
        if (g % 3 == 1)
            obj += "f 1 2 5 4\nf 2 3 6\n"; // normals made here
        else if (g % 5 == 2)
            obj += "f 1//9 2//10 5//11\nf 4//" + std::to_string(9 + g) + " 5//1 6//2\n"; // names made ones
        else
            obj += "f 1/1/1 2/1/2 5/1/3 4/1/4\nl 1 2 3\np 7\n";
    }
    return obj;
}

TEST(ParallelLoad, GroupsThatMakeOrNameMadeNormalsMatchOneThread) {
    TempDir dir("normals");
    ExpectSameOnEveryCount(dir.Write("normals.obj", NormalsModel(60)), {0, 16});
}

// Every model the other tests and the fuzz targets start from.
TEST(ParallelLoad, FixturesAndCorporaMatchOneThread) {
    const fs::path data(OBJIMPORTER_TEST_DATA);
    const fs::path root = data.parent_path().parent_path();
    std::vector<fs::path> models = {root / "examples" / "sample.obj"};
    for (const fs::path& dir : {data, root / "fuzz" / "corpus", root / "fuzz" / "regressions"})
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() != ".bin" && entry.path().extension() != ".mtl" &&
                entry.path().extension() != ".list" && entry.path().parent_path().filename() != "numbers" &&
                entry.path().parent_path().filename() != "mtl")
                models.push_back(entry.path());
    TempDir dir("corpora");
    const std::string kSeparator = "\n#--mtl--\n";
    for (fs::path& path : models) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t nAt = text.find(kSeparator);
        if (nAt != std::string::npos) {
            // a whole-load fuzz input: the model, then the library the fuzz target writes beside it
            dir.Write("lib.mtl", text.substr(nAt + kSeparator.size()));
            path = dir.Write("model.obj", text.substr(0, nAt));
        }
        ExpectSameOnEveryCount(path, {5, 256});
    }
}

// The facade with the pieces and threads it chooses itself. At these sizes the text is read on one thread (a
// thread reads megabytes at least), and the groups are built on many.
TEST(ParallelLoad, FacadeLoadMatchesOneThread) {
    threadtest::ModelFiles model("parallel-facade", 400);
    TempDir dir("facade");
    const fs::path normals = dir.Write("normals.obj", NormalsModel(600));
    for (const std::wstring& path : {model.Obj(), normals.wstring()}) {
        auto load = [&](int nThreads, bool bGroups) {
            Outcome out;
            {
                Recorder recorder(out);
                CObjImporter importer;
                CImportOptions options;
                options.m_bSeparateGroups = bGroups;
                importer.SetImportOptions(options);
                importer.SetLoadThreads(nThreads);
                orv::CRefPtr<orv::CSceneNode> root(importer.Load(path, &recorder));
                out.nScene = threadtest::SceneDigest(root.get());
            }
            return out;
        };
        for (bool bGroups : {false, true}) {
            const Outcome one = load(1, bGroups);
            for (int nThreads : {0, 2, 4, 8}) {
                const Outcome many = load(nThreads, bGroups);
                EXPECT_EQ(many.nScene, one.nScene) << nThreads;
                EXPECT_EQ(many.log, one.log) << nThreads;
                EXPECT_EQ(many.progress, one.progress) << nThreads;
                EXPECT_FALSE(many.bOffThread) << nThreads;
            }
        }
    }
}

#if defined(__linux__)
size_t ProcessThreads() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
    return n;
}

// A joined thread's task may stay listed for a moment after the join returns, until the kernel reaps it.
size_t ProcessThreadsSettled(size_t nWant) {
    size_t n = ProcessThreads();
    for (int i = 0; i < 2000 && n != nWant; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ProcessThreads();
    }
    return n;
}

// Every worker is joined before Load returns, and a load whose text is one piece starts none.
TEST(ParallelLoad, NoThreadOutlivesTheLoad) {
    threadtest::ModelFiles model("parallel-threads", 400);
    std::thread([] {}).join(); // a sanitizer's runtime starts a thread of its own with the first one
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t nBefore = ProcessThreads();
    struct Counter : orv::IObserver {
        size_t nMost = 0;
        void Update(orv::ISubject*, uint32_t, void*) override { nMost = std::max(nMost, ProcessThreads()); }
    } counter;
    CObjImporter importer;
    importer.SetLoadThreads(8);
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(model.Obj(), &counter));
    EXPECT_GT(counter.nMost, nBefore); // the load did run on more than one
    EXPECT_EQ(ProcessThreadsSettled(nBefore), nBefore);
    TempDir dir("one-piece");
    counter.nMost = 0;
    root = importer.Load(dir.Write("small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").wstring(), &counter);
    EXPECT_EQ(counter.nMost, nBefore);
}
#endif

// A piece whose parse throws: the pieces before it are in, in order, none after it, the exception reaches the
// caller, and the workers still busy finish before their text goes.
TEST(ParallelLoad, PieceExceptionReachesTheCallerAfterThePiecesBefore) {
    TempDir dir("throwing");
    std::string text;
    for (int i = 0; i < 3000; ++i) text += (i == 2000 ? "boom " : "line ") + std::to_string(i) + "\n";
    const fs::path path = dir.Write("throwing.txt", text);
    struct Pieces {
        std::vector<std::string> recorded;
        std::string committed;
    } pieces;
    CWorkerPool pool(4, [](void (*loop)(void*), void* p) { loop(p); });
    pieces.recorded.resize(PieceRecordsFor(pool.Threads()));
    const PieceRecorder recorder{&pieces,
                                 [](void* p, size_t i, const char* pText, size_t n) {
                                     std::string piece(pText, n);
                                     if (piece.find("boom") != std::string::npos) throw std::bad_alloc();
                                     static_cast<Pieces*>(p)->recorded[i] = piece;
                                 },
                                 [](void* p, size_t i) {
                                     auto& all = *static_cast<Pieces*>(p);
                                     all.committed += all.recorded[i];
                                 },
                                 [](std::vector<char>&) {},
                                 [](void*, char*) { FAIL() << "the last line comes after every piece"; }};
    CObjImporterImpler impler;
    SourceFile source;
    ASSERT_TRUE(OpenSource(path.wstring(), source));
    EXPECT_THROW(ReadTextSourceInPieces(impler, source, kTextChunkBytes, 100, pool, recorder), std::bad_alloc);
    const size_t nBoom = text.find("boom");
    EXPECT_LE(pieces.committed.size(), nBoom);
    EXPECT_GT(pieces.committed.size(), nBoom - 200);
    EXPECT_EQ(pieces.committed, text.substr(0, pieces.committed.size()));
}

// The reader's chunks: each line reaches the model before the progress of its chunk, on many threads as on one,
// with lines across piece and chunk ends, lines longer than a chunk and than the window read past a piece, an
// unterminated last line, and a file that came short of its size when it was read.
struct ChunkEvents : orv::IObserver {
    std::vector<std::string> seen; // the lines and the progress reports, in the order they come
    std::vector<std::string> pieces;
    void Update(orv::ISubject*, uint32_t, void* p) override {
        seen.push_back("progress " + std::to_string(reinterpret_cast<intptr_t>(p)));
    }
    static void Line(void* p, char* pLine) {
        if (*pLine) static_cast<ChunkEvents*>(p)->seen.emplace_back(pLine);
    }
};

// The events of a read of path, opened and then cut to nCutTo bytes (when not 0): on one thread, or in pieces.
ChunkEvents ReadChunkEvents(const fs::path& path, const std::string& text, size_t nCutTo, int64_t nChunk,
                            size_t nPieceBytes) {
    std::ofstream(path, std::ios::binary) << text;
    ChunkEvents events;
    CObjImporterImpler impler;
    impler.Attach(&events);
    SourceFile source;
    EXPECT_TRUE(OpenSource(path.wstring(), source));
    if (nCutTo) fs::resize_file(path, nCutTo);
    if (!nPieceBytes) {
        sourcetest::LineSplit split{ChunkEvents::Line, &events};
        ReadTextSource(impler, source, nChunk, sourcetest::SplitPiece, sourcetest::SplitLastLine, &split);
        return events;
    }
    CWorkerPool pool(3, [](void (*loop)(void*), void* p) { loop(p); });
    events.pieces.resize(PieceRecordsFor(pool.Threads()));
    const PieceRecorder recorder{&events,
                                 [](void* p, size_t i, const char* pText, size_t n) {
                                     static_cast<ChunkEvents*>(p)->pieces[i].assign(pText, n);
                                 },
                                 [](void* p, size_t i) {
                                     auto& e = *static_cast<ChunkEvents*>(p);
                                     const std::string& piece = e.pieces[i];
                                     for (size_t nAt = 0; nAt < piece.size();) {
                                         const size_t nEnd = piece.find_first_of(std::string("\r\n\0", 3), nAt);
                                         if (nEnd > nAt) e.seen.push_back(piece.substr(nAt, nEnd - nAt));
                                         nAt = nEnd + 1;
                                     }
                                 },
                                 [](std::vector<char>&) {}, ChunkEvents::Line};
    ReadTextSourceInPieces(impler, source, nChunk, nPieceBytes, pool, recorder);
    return events;
}

TEST(ParallelLoad, ProgressFollowsEachChunksLinesAsOnOneThread) {
    TempDir dir("chunks");
    std::string shortLines;
    for (int i = 0; i < 500; ++i) shortLines += "line " + std::to_string(i) + (i % 7 ? "\n" : "\r\n");
    std::string longLines;
    for (int i = 0; i < 30; ++i) {
        const size_t nLong = i % 9 == 4 ? 120000 : i % 3 == 1 ? 4000 + 977 * size_t(i) : 5 + size_t(i);
        longLines += "long " + std::to_string(i) + std::string(nLong, char('a' + i % 26)) + (i % 5 ? "\n" : "\r");
    }
    // pieces and chunks of a few lines each for short lines; for long ones, of a few times the window
    const struct Sizes {
        std::vector<size_t> pieces;
        std::vector<int64_t> chunks;
    } kFine = {{16, 1000}, {100, 999, 4099, 1 << 20}}, kCoarse = {{1000, 6000}, {999, 4099, 1 << 20}};
    const struct {
        const char* name;
        std::string text;
        size_t nCutTo;
        const Sizes& sizes;
    } cases[] = {
        {"short lines, an unterminated last", shortLines + "last", 0, kFine},
        {"long lines", longLines, 0, kCoarse},
        {"long lines, an unterminated last", longLines + "last " + std::string(9000, 'z'), 0, kCoarse},
        {"cut inside a long line", longLines, longLines.find("long 13") + 60000, kCoarse},
        {"cut at a line end", longLines, longLines.find("long 25"), kCoarse},
        {"cut to nothing", shortLines, 1, kFine},
    };
    const fs::path path = dir.Path() / "chunks.txt";
    for (const auto& c : cases) {
        for (int64_t nChunk : c.sizes.chunks) {
            const ChunkEvents one = ReadChunkEvents(path, c.text, c.nCutTo, nChunk, 0);
            if (!c.nCutTo) {
                EXPECT_EQ(std::count(one.seen.begin(), one.seen.end(), "progress 70"), 1) << c.name;
            }
            for (size_t nPiece : c.sizes.pieces) {
                const ChunkEvents many = ReadChunkEvents(path, c.text, c.nCutTo, nChunk, nPiece);
                EXPECT_EQ(many.seen, one.seen) << c.name << ", chunks of " << nChunk << ", pieces of " << nPiece;
            }
        }
    }
}

TEST(ParallelLoad, ThreadCountIsKeptAndCopied) {
    CObjImporter importer;
    EXPECT_EQ(importer.GetLoadThreads(), kDefaultLoadThreads);
    importer.SetLoadThreads(6);
    EXPECT_EQ(importer.GetLoadThreads(), 6);
    EXPECT_EQ(CObjImporter(importer).GetLoadThreads(), 6);
    importer.SetLoadThreads(-3);
    EXPECT_EQ(importer.GetLoadThreads(), 1);
    importer.SetLoadThreads(0);
    EXPECT_EQ(importer.GetLoadThreads(), 0);
    EXPECT_GE(LoadThreadsFor(0), 1u);
    EXPECT_EQ(LoadThreadsFor(5), 5u);
}

// One large group built in chunks on a pool, held against the same group built on one thread: the lists are made
// twice from one seed, since a build uses its list up. Each case mixes in what moves the output's layout or
// drops elements, at places that fall inside chunks and on their edges.
struct LargeGroup {
    const char* name;
    int32_t nSmoothing;
    bool bTexCoords;  // every valid element has texture indices
    int nFileNormals; // faces that name normals, whose corners merge group-wide: none, all, every other one
    bool bRuns;       // points and lines among the faces
    bool bRunNormals; // and those name normals, so that the faces' made normals are kept
    bool bPolygons;   // quads, polygons, faces of one or two corners and faces repeating a position
    bool bBad;        // elements the build leaves out
};

constexpr int32_t kLargePositions = 40000, kLargeNormals = 64, kLargeTexCoords = 64;

void FillLargeModel(CObjImporterImpler& impler) {
    for (int32_t i = 0; i < kLargePositions; ++i)
        impler.m_positions.emplace_back(float(i % 200) * 0.25f, float(i / 200) * 0.5f + float(i % 3) * 0.125f,
                                        float((i * 7) % 13) * 0.125f);
    for (int32_t i = 0; i < kLargeNormals; ++i) impler.m_normals.emplace_back(0.0f, float(i % 5), 1.0f);
    for (int32_t i = 0; i < kLargeTexCoords; ++i) impler.m_texCoords.emplace_back(float(i) / 64.0f, 0.5f);
}

ElementList LargeGroupElements(const LargeGroup& c, size_t nElements) {
    using objImporter::CElement;
    uint32_t x = 12345;
    auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    ElementList list;
    list.reserve(nElements);
    std::vector<int32_t> pos, nrm, tex;
    for (size_t i = 0; i < nElements; ++i) {
        int32_t nKind = objImporter::ELEMENT_FACE;
        uint32_t n = 3;
        const uint32_t r = next(100);
        if (c.bRuns && r < 4) {
            nKind = r < 2 ? objImporter::ELEMENT_POINT : objImporter::ELEMENT_LINE;
            n = r < 2 ? 1 + next(3) : 2 + next(4);
        } else if (c.bPolygons && r < 30) {
            const uint32_t kSizes[] = {4, 4, 4, 5, 7, 1, 2, 0, 9, 4};
            n = kSizes[r % 10];
        }
        const int32_t nBase = static_cast<int32_t>(next(kLargePositions - 64));
        pos.clear(), nrm.clear(), tex.clear();
        for (uint32_t k = 0; k < n; ++k) pos.push_back(nBase + static_cast<int32_t>(k * 3 + next(3)));
        if (c.bPolygons && n >= 3 && r % 7 == 0) pos[n - 1] = pos[0]; // a position repeated in the face
        const bool bRun = nKind != objImporter::ELEMENT_FACE;
        const bool bNormals = bRun ? c.bRunNormals : c.nFileNormals == 1 || (c.nFileNormals == 2 && i % 2 == 0);
        for (uint32_t k = 0; k < n; ++k) {
            if (bNormals) nrm.push_back(static_cast<int32_t>(next(kLargeNormals)));
            if (c.bTexCoords) tex.push_back(static_cast<int32_t>(next(kLargeTexCoords)));
        }
        // left out: each kind of damage once in a while, some right at a chunk's edge
        if (c.bBad &&
            (i % 997 == 5 || i % kGroupChunkElements == 0 || i % kGroupChunkElements == kGroupChunkElements - 1)) {
            switch (next(6)) {
            case 0: pos[0] = kLargePositions + 3; break;
            case 1: pos[0] = -2; break;
            case 2: nKind = 7; break;
            case 3: nrm.assign(n > 1 ? n - 1 : 2, 0); break;
            case 4: tex.assign(n ? n : 1, kLargeTexCoords); break;
            default: nrm.assign(n ? n : 1, -1); break;
            }
            if (pos.empty()) pos.push_back(-1);
        }
        list.push_back(orv::CRefPtr<CElement>(CElement::Make(nKind, pos.data(), uint32_t(pos.size()), nrm.data(),
                                                             uint32_t(nrm.size()), tex.data(), uint32_t(tex.size()))));
    }
    return list;
}

TEST(ParallelBuild, LargeGroupInChunksMatchesOneThread) {
    static auto entry = [](void (*loop)(void*), void* p) {
        objImporter::ElementCarvingScope carving;
        loop(p);
    };
    const LargeGroup kCases[] = {
        {"triangles", 0, false, 0, false, false, false, false},
        {"textured polygons", 0, true, 0, false, false, true, false},
        {"points lines and faces", 0, true, 0, true, true, true, true},
        {"runs without normals", 0, true, 0, true, false, true, true},
        {"file normals", 0, true, 1, false, false, true, true},
        {"some file normals", 0, false, 2, true, true, true, true},
        {"smooth", 1, false, 0, false, false, true, true},
        {"smooth and some file normals", 1, true, 2, false, false, true, true},
        {"damaged triangles", 0, false, 0, false, false, false, true},
    };
    CObjImporterImpler one, many;
    FillLargeModel(one);
    FillLargeModel(many);
    for (const LargeGroup& c : kCases) {
        for (unsigned nThreads : {2u, 4u}) {
            // waves of two chunks a thread: several on two threads, and a last chunk cut short
            const size_t nElements = 9 * kGroupChunkElements + 777;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(nThreads) + " threads");
            ObjGroupKey key;
            key.m_nSmoothing = c.nSmoothing;
            ElementList a = LargeGroupElements(c, nElements), b = LargeGroupElements(c, nElements);
            // some elements held elsewhere too, whose faces get their vertex numbers
            ElementList heldA, heldB;
            for (size_t i = 3; i < nElements; i += 997) heldA.push_back(a[i]), heldB.push_back(b[i]);
            orv::CRefPtr<orv::CPrimitiveRenderable> ra(CreateGroupRenderable(one, a, key));
            CWorkerPool pool(nThreads, entry);
            orv::CRefPtr<orv::CPrimitiveRenderable> rb(CreateGroupRenderable(many, b, key, &pool));
            ASSERT_TRUE(ra && rb);
            EXPECT_TRUE(a.empty() && b.empty());
            for (size_t i = 0; i < heldA.size(); ++i)
                ASSERT_TRUE(std::equal(heldA[i]->m_posIndices.begin(), heldA[i]->m_posIndices.end(),
                                       heldB[i]->m_posIndices.begin(), heldB[i]->m_posIndices.end()))
                    << "held element " << i;
            EXPECT_EQ(ra->GetPrimitiveType(), rb->GetPrimitiveType());
            EXPECT_EQ(ra->GetVertexArray(), rb->GetVertexArray());
            EXPECT_EQ(ra->GetNormalArray(), rb->GetNormalArray());
            EXPECT_EQ(ra->GetTextureArray(), rb->GetTextureArray());
            EXPECT_EQ(ra->GetIndexArray(), rb->GetIndexArray());
            EXPECT_GT(ra->GetIndexArray().size(), nElements);
        }
    }
}

// The same through a whole load: one group of many faces in a file, read and built on every thread count.
TEST(ParallelLoad, OneLargeGroupMatchesOneThread) {
    TempDir dir("large");
    std::string obj;
    for (int i = 0; i < 300; ++i)
        obj += "v " + std::to_string(i % 20) + " " + std::to_string(i / 20) + " 0." + std::to_string(i % 7) + "\n";
    const size_t nFaces = 2 * kGroupChunkElements + 1000;
    for (size_t f = 0; f < nFaces; ++f) {
        const size_t a = (f * 7) % 280 + 1;
        obj += f % 50 == 3
                   ? "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 20) + " " +
                         std::to_string(a + 19) + "\n"
                   : "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 20) + "\n";
        if (f % 4000 == 17) obj += "f 1 2 999\n";
    }
    ExpectSameOnEveryCount(dir.Write("large.obj", obj), {0});
}

// Large groups among small ones wait for their turn and then build on the whole pool, one built directly and one
// merging (normals from the file).
TEST(ParallelLoad, LargeGroupsAmongSmallOnesMatchOneThread) {
    TempDir dir("large-among");
    std::string obj = "vn 0 0 1\n";
    for (int i = 0; i < 300; ++i)
        obj += "v " + std::to_string(i % 20) + " " + std::to_string(i / 20) + " 0." + std::to_string(i % 7) + "\n";
    auto faces = [&obj](size_t nFaces, bool bNormals) {
        for (size_t f = 0; f < nFaces; ++f) {
            const std::string a = std::to_string((f * 7) % 280 + 1), b = std::to_string((f * 7) % 280 + 2),
                              c = std::to_string((f * 7) % 280 + 21);
            obj += bNormals ? "f " + a + "//1 " + b + "//1 " + c + "//1\n" : "f " + a + " " + b + " " + c + "\n";
        }
    };
    for (int g = 0; g < 6; ++g) {
        obj += "g part" + std::to_string(g) + "\n";
        faces(g == 2 || g == 4 ? 2 * kGroupChunkElements + 10 : 50, g == 4);
    }
    ExpectSameOnEveryCount(dir.Write("large-among.obj", obj), {0});
}

// A task that throws reaches the waiter as it would on one thread; the tasks behind it are dropped or finished,
// and every worker is joined when the pool goes.
TEST(WorkerPool, TaskExceptionReachesTheWaiterInTaskOrder) {
    static auto entry = [](void (*loop)(void*), void* p) { loop(p); };
    CWorkerPool pool(4, entry);
    std::vector<int> done(64, 0);
    struct Context {
        std::vector<int>* pDone;
    } context{&done};
    CPoolJob job(
        pool,
        [](void* p, size_t i) {
            if (i == 10 || i == 40) throw std::bad_alloc();
            (*static_cast<Context*>(p)->pDone)[i] = 1;
        },
        &context, done.size());
    for (size_t i = 0; i < 10; ++i) job.Wait(i);
    EXPECT_THROW(job.Wait(10), std::bad_alloc);
    job.Wait(11);
    EXPECT_THROW(job.WaitAll(), std::bad_alloc); // task 40's, since 10's has been taken
    job.WaitAll();
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i == 10 || i == 40 ? 0 : 1) << i;
}

} // namespace
