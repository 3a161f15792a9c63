// The parallel read's own machinery held against one thread: a model whose arrays grow large while the pool copies
// vertex data into them and faults in a large group's room ahead, with groups changing under it and logged vertex
// lines making room in the arrays; a stream, which the caller reads itself; and the pool serving urgent work first.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "orv/Subject.h"
#include "scene/scene.h"
#include "temp_dir.h"
#include "thread_model.h"
#include "writer/BinaryModelWriter.h"
#if defined(__linux__)
#include "../source/stream_test_util.h"
#endif

namespace {

namespace fs = std::filesystem;
using orv::CLogManager;

struct Outcome {
    uint64_t nScene = 0;
    std::vector<unsigned char> binary;
    std::vector<std::pair<int, std::wstring>> log;
    std::vector<intptr_t> progress;
};

class Recorder : public orv::IObserver {
public:
    explicit Recorder(Outcome& outcome) : m_outcome(outcome) {
        orv::CSingleton<CLogManager>::GetInstance()->SetSink(
            [](void* p, const std::wstring& text, CLogManager::EnLogLevel level) {
                static_cast<Recorder*>(p)->m_outcome.log.emplace_back(int(level), text);
            },
            this);
    }
    ~Recorder() override { orv::CSingleton<CLogManager>::GetInstance()->SetSink(nullptr, nullptr); }
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress) m_outcome.progress.push_back(reinterpret_cast<intptr_t>(pArg));
    }

private:
    Outcome& m_outcome;
};

Outcome Load(const std::wstring& path, int nThreads, size_t nPieceBytes) {
    Outcome out;
    Recorder recorder(out);
    CObjImporterImpler impler;
    impler.m_nLoadThreads = nThreads;
    impler.m_nPieceBytes = nPieceBytes ? nPieceBytes : kDefaultPieceBytes;
    const CModelLoad load(impler, path, &recorder);
    EXPECT_TRUE(EncodeBinaryModel(impler, out.binary));
    orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
    BuildGroupedScene(impler, root.get());
    out.nScene = threadtest::SceneDigest(root.get());
    return out;
}

void ExpectSame(const Outcome& many, const Outcome& one) {
    EXPECT_EQ(many.nScene, one.nScene);
    EXPECT_TRUE(many.binary == one.binary);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.progress, one.progress);
}

using threadtest::TempDir;

// Past the sizes at which arrays grow to their projected size and a group's room is faulted in ahead (several MiB
// of positions, texture coordinates and one group's elements): faces that count back, a second group visited now
// and then, and vertex lines that are logged, each of which may grow an array while the pool works on it.
std::string LargeModel() {
    std::string obj;
    obj.reserve(12 << 20);
    int nV = 0;
    for (int i = 0; i < 320000; ++i) {
        obj += "v " + std::to_string(i % 97) + " " + std::to_string(i % 89) + ".5 " + std::to_string(i) + "\nvt 0." +
               std::to_string(i % 10) + " 1\n";
        ++nV;
        if (nV >= 3) {
            const std::string a = std::to_string(nV), b = std::to_string(nV - 1);
            obj += i % 2 ? "f -1/-1 -2/-2 -3/-3\n" : "f " + a + "/" + a + " " + b + "/" + b + " -3/-3\n";
        }
        if (i % 40000 == 20000) obj += "g other\nf -1 -2 -3\nv 1 2 3 4 5\ng default\n";
        if (i % 65537 == 7) obj += "v 1 2\nv 1 2 3 4 5\nv\n";
    }
    return obj;
}

TEST(ParallelRead, LargeArraysMatchOneThread) {
    TempDir dir("large");
    const fs::path path = dir.Write("large.obj", LargeModel());
    const Outcome one = Load(path.wstring(), 1, 0);
    ASSERT_FALSE(one.log.empty()); // the logged vertex lines are there
    for (int nThreads : {3, 8}) {
        for (size_t nPiece : {size_t(4096), size_t(64) << 10}) {
            SCOPED_TRACE(std::to_string(nThreads) + " threads, pieces of " + std::to_string(nPiece));
            ExpectSame(Load(path.wstring(), nThreads, nPiece), one);
        }
    }
}

#if defined(__linux__)
// A stream is read on the caller's thread, whose reads come as the writer's bytes do: short ones included.
TEST(ParallelRead, StreamMatchesOneThread) {
    TempDir dir("stream");
    const std::string text = threadtest::ThreadModelObj(200);
    dir.Write("threads.mtl", threadtest::ThreadModelMtl());
    auto throughFifo = [&](int nThreads, size_t nPiece) {
        sourcetest::Fifo fifo(dir.Path());
        EXPECT_TRUE(fifo.Made());
        const int fd = fifo.OpenWriteEnd();
        EXPECT_GE(fd, 0);
        sourcetest::Feeder feeder(fd, text);
        Outcome out = Load(fifo.Path(), nThreads, nPiece);
        fifo.DropStandIn();
        return out;
    };
    const Outcome one = throughFifo(1, 0);
    ASSERT_FALSE(one.progress.empty());
    for (size_t nPiece : {size_t(100), size_t(4096)}) {
        SCOPED_TRACE(nPiece);
        ExpectSame(throughFifo(4, nPiece), one);
    }
}
#endif

// One worker, held inside a task while the jobs are posted, then let go: it serves the urgent job first. The
// caller does not wait through the pool, since a waiter runs its own job's tasks.
TEST(WorkerPool, UrgentJobIsServedBeforeThoseWaiting) {
    CWorkerPool pool(2, [](void (*loop)(void*), void* p) { loop(p); });
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> order;
        std::atomic<bool> bEntered{false};
        std::atomic<bool> bRelease{false};
    } shared;
    struct Context {
        Shared* pShared;
        const char* pName;
    } blocker{&shared, "blocker"}, early{&shared, "early"}, urgent{&shared, "urgent"};
    auto task = [](void* p, size_t i) {
        auto& c = *static_cast<Context*>(p);
        if (std::string(c.pName) == "blocker" && i == 0) {
            c.pShared->bEntered = true;
            while (!c.pShared->bRelease) std::this_thread::yield();
        }
        std::lock_guard<std::mutex> lock(c.pShared->mutex);
        c.pShared->order.push_back(c.pName + std::to_string(i));
    };
    CPoolJob first(pool, task, &blocker, 2); // two tasks waiting start the one worker
    while (!shared.bEntered) std::this_thread::yield();
    CPoolJob second(pool, task, &early, 2);
    CPoolJob third(pool, task, &urgent, 1, true);
    shared.bRelease = true;
    for (;;) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.order.size() == 5) break;
    }
    EXPECT_EQ(shared.order, (std::vector<std::string>{"blocker0", "urgent0", "blocker1", "early0", "early1"}));
}

} // namespace
