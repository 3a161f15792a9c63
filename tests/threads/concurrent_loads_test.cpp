// Loads on several threads at once, one importer each, and importers with their scenes destroyed on another
// thread than the one that loaded: every scene is the one a single thread gets, the log keeps every message,
// and the element pool gives back every block. The ThreadSanitizer build runs these for data races.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "model/ParsedModel.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/Subject.h"
#include "thread_model.h"
#include "../host_records.h"

namespace {

using threadtest::ModelFiles;
using threadtest::SceneDigest;

struct Reference {
    uint64_t nFlat = 0;
    uint64_t nGrouped = 0;
    size_t nMessages = 0; // logged by one load
};

orv::CSceneNode* LoadWith(CObjImporter& importer, const std::wstring& path, bool bSeparateGroups) {
    CImportOptions options = importer.GetImportOptions();
    options.m_bSeparateGroups = bSeparateGroups;
    importer.SetImportOptions(options);
    return importer.Load(path);
}

uint64_t LoadAndDigest(CObjImporter& importer, const std::wstring& path, bool bSeparateGroups) {
    orv::CRefPtr<orv::CSceneNode> root(LoadWith(importer, path, bSeparateGroups));
    return SceneDigest(root.get());
}

Reference LoadOnce(const std::wstring& path) {
    orv::CLogManager* pLog = orv::CSingleton<orv::CLogManager>::GetInstance();
    Reference ref;
    CObjImporter importer;
    const size_t nBefore = pLog->GetMessageCount();
    ref.nFlat = LoadAndDigest(importer, path, false);
    ref.nMessages = pLog->GetMessageCount() - nBefore;
    orv::CRefPtr<orv::CSceneNode> grouped(LoadWith(importer, path, true));
    ref.nGrouped = SceneDigest(grouped.get());
    // a group per name, split further by the lists its elements give
    EXPECT_GT(grouped->AsGroup()->GetNumChildren(), 40u);
    return ref;
}

TEST(ConcurrentLoads, EveryThreadGetsTheSceneOneThreadGets) {
    const ModelFiles model("same-scene", 40);
    const Reference ref = LoadOnce(model.Obj());
    ASSERT_GT(ref.nMessages, 0u);
    orv::CLogManager* pLog = orv::CSingleton<orv::CLogManager>::GetInstance();
    const size_t nBefore = pLog->GetMessageCount();

    constexpr int kThreads = 4, kRounds = 6;
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CObjImporter kept; // one importer for several loads, and a new one for each
            for (int r = 0; r < kRounds; ++r) {
                const bool bGrouped = (r + t) % 2 == 1;
                const uint64_t want = bGrouped ? ref.nGrouped : ref.nFlat;
                if (LoadAndDigest(kept, model.Obj(), bGrouped) != want) ++nWrong;
                CObjImporter fresh;
                if (LoadAndDigest(fresh, model.Obj(), bGrouped) != want) ++nWrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_EQ(pLog->GetMessageCount() - nBefore, size_t(kThreads) * kRounds * 2 * ref.nMessages);
    pLog->ClearMessages();
}

// Loaded on two threads, checked and destroyed on a third, while two more keep loading: elements carved on
// one thread are deleted on another, and the blocks they came from still go back, each once.
TEST(ConcurrentLoads, ImportersAndScenesDestroyedOnAnotherThreadWhileOthersLoad) {
    const ModelFiles model("handed-over", 40);
    const Reference ref = LoadOnce(model.Obj());
    const size_t nBlocksBefore = objImporter::ElementBlocksHeld();

    struct Loaded {
        std::unique_ptr<CObjImporter> importer;
        orv::CRefPtr<orv::CSceneNode> root;
        bool bGrouped;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Loaded> handed;
    int nProducersLeft = 2;
    std::atomic<int> nWrong{0}, nDestroyed{0};
    constexpr int kPerProducer = 8;

    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                Loaded l{std::make_unique<CObjImporter>(), nullptr, (i + p) % 2 == 0};
                l.root = LoadWith(*l.importer, model.Obj(), l.bGrouped);
                std::lock_guard<std::mutex> lock(mutex);
                handed.push_back(std::move(l));
                ready.notify_one();
            }
            std::lock_guard<std::mutex> lock(mutex);
            --nProducersLeft;
            ready.notify_one();
        });
    }
    threads.emplace_back([&] {
        for (;;) {
            Loaded l;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return !handed.empty() || nProducersLeft == 0; });
                if (handed.empty()) return;
                l = std::move(handed.front());
                handed.pop_front();
            }
            if (SceneDigest(l.root.get()) != (l.bGrouped ? ref.nGrouped : ref.nFlat)) ++nWrong;
            l.root = nullptr;
            l.importer.reset();
            ++nDestroyed;
        }
    });
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CObjImporter importer;
            for (int i = 0; i < 6; ++i)
                if (LoadAndDigest(importer, model.Obj(), (i + t) % 2 == 0) !=
                    ((i + t) % 2 == 0 ? ref.nGrouped : ref.nFlat))
                    ++nWrong;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_EQ(nDestroyed.load(), 2 * kPerProducer);
    EXPECT_EQ(objImporter::ElementBlocksHeld(), nBlocksBefore);
    orv::CSingleton<orv::CLogManager>::GetInstance()->ClearMessages();
}

// Counts the pool's blocks when the read is over and the build has not begun.
class BlocksAtReadEnd : public orv::IObserver {
public:
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress && reinterpret_cast<intptr_t>(pArg) == kProgressTextRead)
            m_nBlocks = objImporter::ElementBlocksHeld();
    }
    size_t m_nBlocks = 0;
};

// The build uses the elements up, so a worker thread that lives on after its load, as in a host's thread pool,
// holds no block for it once Load returns, while the importer and the scene are still there.
TEST(ConcurrentLoads, AThreadThatLivesOnHoldsNoBlocksForALoadThatIsOver) {
    const ModelFiles model("lives-on", 40);
    for (bool bGrouped : {false, true}) {
        size_t nBefore = 0, nAfter = 0;
        BlocksAtReadEnd during;
        std::thread worker([&] {
            nBefore = objImporter::ElementBlocksHeld();
            CObjImporter importer;
            CImportOptions options = importer.GetImportOptions();
            options.m_bSeparateGroups = bGrouped;
            importer.SetImportOptions(options);
            orv::CRefPtr<orv::CSceneNode> root(importer.Load(model.Obj(), &during));
            nAfter = objImporter::ElementBlocksHeld();
        });
        worker.join();
        EXPECT_GT(during.m_nBlocks, nBefore) << bGrouped;
        EXPECT_EQ(nAfter, nBefore) << bGrouped;
    }
    orv::CSingleton<orv::CLogManager>::GetInstance()->ClearMessages();
}

// The host's log is called from every loading thread: no message is lost or torn, and the sink sees each
// once.
TEST(LogManager, KeepsEveryMessageFromManyThreads) {
    HostRecords records;
    orv::CLogManager* pLog = orv::CSingleton<orv::CLogManager>::GetInstance();
    pLog->ClearMessages();
    std::atomic<size_t> nSunk{0};
    pLog->SetSink([](void* pContext, const std::wstring&,
                     orv::CLogManager::EnLogLevel) { ++*static_cast<std::atomic<size_t>*>(pContext); },
                  &nSunk);
    const size_t nBefore = pLog->GetMessageCount();
    constexpr int kThreads = 6, kEach = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([pLog, t] {
            for (int i = 0; i < kEach; ++i)
                pLog->Log(L"thread " + std::to_wstring(t) + L" message " + std::to_wstring(i),
                          orv::CLogManager::LOG_WARNING);
        });
    for (std::thread& t : threads) t.join();
    pLog->SetSink(nullptr, nullptr);

    EXPECT_EQ(pLog->GetMessageCount() - nBefore, size_t(kThreads) * kEach);
    EXPECT_EQ(nSunk.load(), size_t(kThreads) * kEach);
    ASSERT_EQ(pLog->GetMessages().size(), size_t(kThreads) * kEach);
    std::vector<int> nNext(kThreads, 0); // each thread's messages are kept in the order it logged them
    for (const orv::CLogManager::Message& m : pLog->GetMessages()) {
        const int t = std::stoi(m.text.substr(7));
        ASSERT_TRUE(t >= 0 && t < kThreads) << std::string(m.text.begin(), m.text.end());
        ASSERT_EQ(m.text, L"thread " + std::to_wstring(t) + L" message " + std::to_wstring(nNext[t]));
        ++nNext[t];
    }
    pLog->ClearMessages();
}

} // namespace
