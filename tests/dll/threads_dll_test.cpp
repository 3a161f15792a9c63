// Threads that each load a model through the shared library and end leave nothing behind: per-thread state
// the library keeps has to be given back when a load or its thread ends, in the Windows DLL too, whose entry
// point asks for no thread notifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include "../threads/thread_model.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"

namespace {

// Linux: virtual size and resident set; Windows: private bytes committed and working set.
struct Footprint {
    size_t nReserved = 0;
    size_t nResident = 0;
};

Footprint Measure() {
    Footprint f;
#if defined(_WIN32)
    // committed private memory from the address space itself: wine reports no PrivateUsage
    MEMORY_BASIC_INFORMATION m;
    for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
         p = static_cast<const char*>(m.BaseAddress) + m.RegionSize)
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) f.nReserved += m.RegionSize;
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) f.nResident = c.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    size_t nSize = 0, nResident = 0;
    statm >> nSize >> nResident;
    const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    f.nReserved = nSize * nPage;
    f.nResident = nResident * nPage;
#endif
    return f;
}

double MiB(size_t n) { return static_cast<double>(n) / (1024.0 * 1024.0); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Loads one model again and again, each time on a new host thread that ends with its load, and counts the scenes
// that differ from a first load's. The log keeps no messages meanwhile: kept ones would grow with every load.
class ShortLivedLoads {
public:
    ShortLivedLoads(const char* pName, int nGroups, int nLoadThreads)
        : m_model(pName, nGroups), m_nLoadThreads(nLoadThreads), m_bKept(m_pLog->IsKeepingMessages()) {
        m_pLog->SetKeepMessages(false);
        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(m_model.Obj()));
        m_nWant = threadtest::SceneDigest(root.get());
    }
    ~ShortLivedLoads() { m_pLog->SetKeepMessages(m_bKept); }

    void Run(int nLoads) {
        for (int i = 0; i < nLoads; ++i) {
            std::thread worker([&] {
                CObjImporter importer;
                importer.SetLoadThreads(m_nLoadThreads);
                orv::CRefPtr<orv::CSceneNode> root(importer.Load(m_model.Obj()));
                if (threadtest::SceneDigest(root.get()) != m_nWant) ++m_nWrong;
            });
            worker.join();
        }
    }
    int Wrong() const { return m_nWrong; }

private:
    orv::CLogManager* m_pLog = orv::CSingleton<orv::CLogManager>::GetInstance();
    const threadtest::ModelFiles m_model;
    const int m_nLoadThreads;
    const bool m_bKept;
    uint64_t m_nWant = 0;
    int m_nWrong = 0;
};

} // namespace

// One thread's load sets the allocator up (a heap arena, a cached stack); 200 more, one after another, must
// not add to it. A thread that kept its element blocks would add at least one block per element size it
// used: 64 KiB on Windows, 2 MiB mapped (32 KiB of it touched) on Linux, so 200 threads would add over
// 12 MiB committed on Windows, 400 MiB mapped and 6 MiB resident on Linux. The limits leave room for the
// allocators' own slack, under a tenth of that.
TEST(ExportedImporter, ShortLivedThreadsThatLoadLeaveNoMemoryBehind) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine and shadow memory make process memory no measure";
    ShortLivedLoads loads("short-lived", 60, 1);
    loads.Run(1);
    const Footprint one = Measure();
    loads.Run(200);
    const Footprint many = Measure();

    std::printf("after one thread: %.2f MiB reserved, %.2f MiB resident; after 200 more: %.2f, %.2f\n",
                MiB(one.nReserved), MiB(one.nResident), MiB(many.nReserved), MiB(many.nResident));
    EXPECT_EQ(loads.Wrong(), 0);
    ASSERT_GT(one.nResident, 0u);
#if defined(_WIN32)
    EXPECT_LT(MiB(many.nReserved) - MiB(one.nReserved), 1.0);
    EXPECT_LT(MiB(many.nResident) - MiB(one.nResident), 1.0);
#else
    EXPECT_LT(MiB(many.nReserved) - MiB(one.nReserved), 32.0);
    EXPECT_LT(MiB(many.nResident) - MiB(one.nResident), 0.5);
#endif
}

namespace {

// Loads on four threads each, from short-lived host threads: the workers each load starts end with it and keep
// no element blocks. The allocators' footprint grows with the first loads to what four threads at once need, so
// it is measured from there on.
TEST(ExportedImporter, LoadsOnFourThreadsFromShortLivedThreadsLeaveNoMemoryBehind) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine and shadow memory make process memory no measure";
    ShortLivedLoads loads("short-lived-parallel", 400, 4);
    loads.Run(50);
    const Footprint settled = Measure();
    loads.Run(100);
    const Footprint after = Measure();

    std::printf("after 50 loads: %.2f MiB reserved, %.2f MiB resident; after 100 more: %.2f, %.2f\n",
                MiB(settled.nReserved), MiB(settled.nResident), MiB(after.nReserved), MiB(after.nResident));
    EXPECT_EQ(loads.Wrong(), 0);
    // An element block kept per load would add 6.4 MiB committed on Windows, 200 MiB mapped on Linux; the
    // allocators' per-thread state still settles while loads come and go, which the looser bounds allow.
#if defined(_WIN32)
    EXPECT_LT(MiB(after.nReserved) - MiB(settled.nReserved), 1.0);
    EXPECT_LT(MiB(after.nResident) - MiB(settled.nResident), 2.0);
#else
    EXPECT_LT(MiB(after.nReserved) - MiB(settled.nReserved), 32.0);
    EXPECT_LT(MiB(after.nResident) - MiB(settled.nResident), 8.0);
#endif
}

} // namespace
