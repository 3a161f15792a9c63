// Loads that throw part way: every allocation of a small model failed in turn, and an observer that cancels at
// each progress step. Whatever the load had built must be gone when the exception reaches the caller, and the
// importer must give the full scene at its next load.
//
// This executable replaces the global operator new and delete, and outside the sanitizers (whose allocator it
// is) the C allocator, to count and fail allocations. The sweeps run on Linux only: in the Windows DLL the
// library's allocations do not go through an executable's operator new, and the heap and handle counts below are
// Linux's. The cancelling observer runs everywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "model/InternedName.h"
#include "model/ParsedModel.h"
#include "model/WorkerPool.h"
#include "objimporter/ObjImporter.h"
#include "orv/SceneNode.h"
#include "orv/Subject.h"
#include "scene/scene.h"
#include "writer/BinaryModelWriter.h"
#include "../test_process.h"
#include "../threads/thread_model.h"

#if !defined(_WIN32)
#include <cerrno>

#define FAILING_ALLOCATOR 1

namespace {
std::atomic<uint64_t> g_nCalls{0};
std::atomic<uint64_t> g_nFailAt{0}; // the call number to fail; 0 fails none
std::atomic<int64_t> g_nLive{0};

void* Allocate(size_t n) {
    const uint64_t k = ++g_nCalls;
    if (k == g_nFailAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    ++g_nLive;
    return p;
}
void* AllocateAligned(size_t n, std::align_val_t a) {
    const uint64_t k = ++g_nCalls;
    if (k == g_nFailAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
    void* p = nullptr;
    const size_t nAlign = static_cast<size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(a);
    if (posix_memalign(&p, nAlign, n ? n : 1) != 0) throw std::bad_alloc();
    ++g_nLive;
    return p;
}
void Free(void* p) noexcept {
    if (!p) return;
    --g_nLive;
    std::free(p);
}
} // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Free(p); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace {
// The heap in use, malloc's and operator new's alike, in bytes: the sanitizer's allocator counts them.
size_t Heap() { return __sanitizer_get_current_allocated_bytes(); }
} // namespace
#else
// The C library's allocator, counted: what the C library allocates for itself (a converter, a stream) and the
// pools the scene takes its nodes from go through it. glibc supports replacing these.
#define FAILING_HEAP 1

namespace {
std::atomic<int64_t> g_nHeapBlocks{0};
std::atomic<uint64_t> g_nHeapCalls{0};
std::atomic<uint64_t> g_nHeapFailAt{0}; // the call number to fail; 0 fails none
void* Counted(void* p) {
    if (p) ++g_nHeapBlocks;
    return p;
}
// Whether this call is the one to fail, as the C library fails: a null result and ENOMEM.
bool Fails() {
    if (++g_nHeapCalls != g_nHeapFailAt.load(std::memory_order_relaxed)) return false;
    errno = ENOMEM;
    return true;
}
// The heap in use, in blocks: the bytes of a free chunk that a new one splits depend on the heap's layout.
size_t Heap() { return static_cast<size_t>(g_nHeapBlocks.load()); }
} // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) { return Fails() ? nullptr : Counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return Fails() ? nullptr : Counted(__libc_calloc(n, size)); }
void free(void* p) {
    if (p) --g_nHeapBlocks;
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    if (n && Fails()) return nullptr; // the block stays as it was
    void* q = __libc_realloc(p, n);
    if (!p)
        Counted(q);
    else if (n == 0)
        --g_nHeapBlocks; // glibc frees the block
    return q;
}
void* reallocarray(void* p, size_t n, size_t size) {
    if (size && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, n * size);
}
void* memalign(size_t nAlign, size_t n) { return Fails() ? nullptr : Counted(__libc_memalign(nAlign, n)); }
void* aligned_alloc(size_t nAlign, size_t n) { return memalign(nAlign, n); }
int posix_memalign(void** pp, size_t nAlign, size_t n) {
    if (nAlign % sizeof(void*) != 0 || (nAlign & (nAlign - 1)) != 0) return EINVAL;
    void* p = memalign(nAlign, n);
    if (!p) return ENOMEM;
    *pp = p;
    return 0;
}
void* valloc(size_t n) { return memalign(4096, n); }
void* pvalloc(size_t n) { return memalign(4096, (n + 4095) / 4096 * 4096); }
}
#endif

namespace {
size_t OpenHandles() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) (void)entry, ++n;
    return n;
}

// What a load may leave behind: open files, allocations, heap, element blocks. The files are counted first: the
// first listing of them makes lasting state of ThreadSanitizer's.
struct Held {
    size_t nHandles = OpenHandles();
    int64_t nAllocations = g_nLive.load();
    size_t nHeap = Heap();
    size_t nElementBlocks = objImporter::ElementBlocksHeld();
    bool operator==(const Held& o) const {
        return nAllocations == o.nAllocations && nHeap == o.nHeap && nElementBlocks == o.nElementBlocks &&
               nHandles == o.nHandles;
    }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char* const kHeapUnit = "bytes";
#else
const char* const kHeapUnit = "blocks";
#endif

std::string Difference(const Held& before, const Held& after) {
    return std::to_string(after.nAllocations - before.nAllocations) + " allocations, " +
           std::to_string(int64_t(after.nHeap) - int64_t(before.nHeap)) + " heap (" + kHeapUnit + "), " +
           std::to_string(int64_t(after.nElementBlocks) - int64_t(before.nElementBlocks)) + " element blocks, " +
           std::to_string(int64_t(after.nHandles) - int64_t(before.nHandles)) + " handles";
}
} // namespace
#endif

namespace {

const std::wstring kTextModel = OBJIMPORTER_TEST_DATA L"/source/roundtrip.obj";

// The text model's parsed form as a binary model file, beside it in a directory of its own.
class BinaryModel {
public:
    BinaryModel() {
        m_dir = std::filesystem::temp_directory_path() /
                ("objimporter-failed-load-" + std::to_string(testprocess::ProcessId()));
        std::filesystem::create_directories(m_dir);
        CObjImporterImpler impler;
        const CModelLoad load(impler, kTextModel);
        m_bWritten = WriteBinaryModel(impler, Path());
    }
    ~BinaryModel() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::wstring Path() const { return (m_dir / "roundtrip.bin").wstring(); }
    // in the same directory, so that a load of it leaves the importer as a failed load of the model does
    std::wstring Missing() const { return (m_dir / "missing.bin").wstring(); }
    bool Written() const { return m_bWritten; }

private:
    std::filesystem::path m_dir;
    bool m_bWritten = false;
};

struct Mode {
    const char* name;
    bool bBinary;
    bool bGroups;
};

class FailedLoad : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        if (GetParam().bBinary) {
            m_binary.reset(new BinaryModel);
            ASSERT_TRUE(m_binary->Written());
        }
        CImportOptions options;
        options.m_bSeparateGroups = GetParam().bGroups;
        m_importer.SetImportOptions(options);
        // on one thread, where every failed allocation throws: a load on more gives the whole scene when one
        // only kept a worker from starting (FailedParallelLoad)
        m_importer.SetLoadThreads(1);
        orv::CRefPtr<orv::CSceneNode> root(m_importer.Load(Path(), &m_observer));
        const size_t nParts =
            GetParam().bGroups ? root->AsGroup()->GetNumChildren() : root->AsVisual()->GetNumRenderables();
        ASSERT_GE(nParts, 3u);
        m_nWant = threadtest::SceneDigest(root.get());
        m_nNotifications = m_observer.nSeen;
        ASSERT_GT(m_nNotifications, 2);
    }

    std::wstring Path() const { return m_binary ? m_binary->Path() : kTextModel; }
    // A load that finds no file: it leaves the importer with an empty model and the model's directory.
    void Empty() {
        orv::CRefPtr<orv::CSceneNode> root(
            m_importer.Load(m_binary ? m_binary->Missing() : OBJIMPORTER_TEST_DATA L"/source/missing.obj"));
    }
    // The load after a failed one gives the whole scene.
    void ExpectFullScene(const std::string& what) {
        m_observer.nThrowAt = 0;
        orv::CRefPtr<orv::CSceneNode> root(m_importer.Load(Path()));
        EXPECT_EQ(threadtest::SceneDigest(root.get()), m_nWant) << what;
    }

#if FAILING_ALLOCATOR
    void Sweep(std::atomic<uint64_t>& calls, std::atomic<uint64_t>& failAt, bool bMustThrow);
#endif

    struct Cancelled {
        int nAt;
    };
    // Throws at its nThrowAt-th notification, as a host cancels a load.
    struct Canceller : orv::IObserver {
        int nThrowAt = 0;
        int nSeen = 0;
        void Update(orv::ISubject*, uint32_t, void*) override {
            ++nSeen;
            if (nSeen == nThrowAt) throw Cancelled{nSeen};
        }
    };

    std::unique_ptr<BinaryModel> m_binary;
    CObjImporter m_importer;
    Canceller m_observer; // attached by the first load, for the importer's life
    uint64_t m_nWant = 0;
    int m_nNotifications = 0;
};

#if FAILING_ALLOCATOR
// Fails the n-th call of one load, counted by calls, for every n of a load; failAt takes the call number to fail.
// An operator new that fails throws; a C allocation that fails may only make the load give less (a stream
// that does not open reads as a missing file).
void FailedLoad::Sweep(std::atomic<uint64_t>& calls, std::atomic<uint64_t>& failAt, bool bMustThrow) {
    Empty();
    const uint64_t nFirst = calls.load();
    { orv::CRefPtr<orv::CSceneNode> root(m_importer.Load(Path())); }
    const uint64_t nCalls = calls.load() - nFirst;
    ASSERT_GT(nCalls, 10u);

    std::vector<std::string> leaks;
    for (uint64_t n = 1; n <= nCalls; ++n) {
        Empty();
        const Held before;
        bool bThrew = false;
        failAt = calls.load() + n;
        try {
            orv::CRefPtr<orv::CSceneNode> root(m_importer.Load(Path()));
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        failAt = 0;
        if (!bThrew) Empty(); // a load that gave less keeps its model until the next load, as every load does
        const Held after;
        EXPECT_TRUE(bThrew || !bMustThrow) << "allocation " << n << " of " << nCalls;
        if (!(after == before)) leaks.push_back(std::to_string(n) + ": " + Difference(before, after));
        ExpectFullScene("after allocation " + std::to_string(n) + " failed");
    }
    std::string list;
    for (const std::string& s : leaks) list += "\n  allocation " + s;
    EXPECT_TRUE(leaks.empty()) << leaks.size() << " of " << nCalls << " failure points leave memory behind:" << list;
}
#endif

TEST_P(FailedLoad, EveryAllocationFailedInTurnLeavesNothing) {
#if FAILING_ALLOCATOR
    Sweep(g_nCalls, g_nFailAt, true);
#else
    GTEST_SKIP() << "the library's allocations in the Windows DLL do not go through this executable's operator new";
#endif
}

// The C allocator's calls too: the library's own (its pools, arrays and buffers) and the C library's.
TEST_P(FailedLoad, EveryHeapAllocationFailedInTurnLeavesNothing) {
#if FAILING_HEAP
    Sweep(g_nHeapCalls, g_nHeapFailAt, false);
#else
    GTEST_SKIP() << "the C allocator is replaced only on Linux, and not under a sanitizer, which owns it";
#endif
}

TEST_P(FailedLoad, ObserverThatCancelsAtEachStepLeavesNothing) {
    for (int k = 1; k <= m_nNotifications; ++k) {
        Empty();
#if FAILING_ALLOCATOR
        const Held before;
#endif
        m_observer.nSeen = 0;
        m_observer.nThrowAt = k;
        int nCaught = 0;
        try {
            orv::CRefPtr<orv::CSceneNode> root(m_importer.Load(Path()));
        } catch (const Cancelled& c) {
            nCaught = c.nAt;
        }
        m_observer.nThrowAt = 0;
        EXPECT_EQ(nCaught, k) << "the observer's own exception reaches the caller";
#if FAILING_ALLOCATOR
        const Held after;
        EXPECT_TRUE(after == before) << "cancelled at notification " << k << ": " << Difference(before, after);
#endif
        ExpectFullScene("after a cancel at notification " + std::to_string(k));
    }
}

// Names that take a block each, among short ones: the table's array of blocks grows while a block is new.
TEST(FailedNameTable, EveryAllocationFailedInTurnLeavesNothing) {
#if FAILING_ALLOCATOR
    std::vector<std::string> names;
    for (char c = 'a'; c < 'f'; ++c) {
        names.push_back(std::string(20000, c));
        names.push_back(std::string(1, c));
    }
    auto intern = [&names] {
        ObjNameTable table;
        for (const std::string& name : names) table.Intern(name);
    };
    intern(); // the table numbers' own store is made once
    const uint64_t nFirst = g_nCalls.load();
    intern();
    const uint64_t nAllocations = g_nCalls.load() - nFirst;
    ASSERT_GT(nAllocations, names.size() / 2);
    for (uint64_t n = 1; n <= nAllocations; ++n) {
        const Held before;
        bool bThrew = false;
        g_nFailAt = g_nCalls.load() + n;
        try {
            intern();
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        g_nFailAt = 0;
        const Held after;
        EXPECT_TRUE(bThrew) << "allocation " << n;
        EXPECT_TRUE(after == before) << "allocation " << n << ": " << Difference(before, after);
    }
#else
    GTEST_SKIP() << "the allocations are counted through this executable's operator new on Linux only";
#endif
}

#if FAILING_ALLOCATOR
// A load on four threads, its text in pieces of 64 bytes, every allocation failed in turn: wherever the failure
// lands, on a worker or on the caller, the load throws it on the caller's thread, or gives the whole scene where
// the failure only kept a worker from starting; nothing stays behind either way. A C allocation that fails may
// only make the load give less, as on one thread.
class FailedParallelLoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("objimporter-failed-parallel-" + std::to_string(testprocess::ProcessId()));
        std::filesystem::create_directories(m_dir);
        std::string obj = "mtllib none.mtl\n";
        for (int i = 0; i < 12; ++i)
            obj += "v " + std::to_string(i % 4) + " " + std::to_string(i / 4) + " 0\nvn 0 0 1\n";
        for (int g = 0; g < 12; ++g)
            obj += "g g" + std::to_string(g) + "\n" +
                   (g % 3 ? "f 1//1 2//1 6//1 5//1\nf -1//-1 -2//-1 -3//-1\n" : "f 2 3 7\nv 1 2\nl 1 2\n");
        std::ofstream(m_dir / "model.obj", std::ios::binary) << obj;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    uint64_t Load() const {
        CObjImporterImpler impler;
        impler.m_nLoadThreads = 4;
        impler.m_nPieceBytes = 64;
        const CModelLoad load(impler, (m_dir / "model.obj").wstring());
        orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
        BuildFlatScene(impler, root.get());
        return threadtest::SceneDigest(root.get());
    }
    void Sweep(std::atomic<uint64_t>& calls, std::atomic<uint64_t>& failAt, bool bWholeOrThrow) const {
        const uint64_t nWant = Load();
        Load(); // the threads' stacks and the log's state are made once
        const uint64_t nFirst = calls.load();
        Load();
        const uint64_t nCalls = calls.load() - nFirst;
        ASSERT_GT(nCalls, 50u);
        std::vector<std::string> wrong;
        for (uint64_t n = 1; n <= nCalls; ++n) {
            const Held before;
            bool bThrew = false;
            uint64_t nGot = 0;
            failAt = calls.load() + n;
            try {
                nGot = Load();
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
            failAt = 0;
            const Held after;
            if (bWholeOrThrow && !bThrew && nGot != nWant) wrong.push_back(std::to_string(n) + ": another scene");
            if (!(after == before)) wrong.push_back(std::to_string(n) + ": " + Difference(before, after));
        }
        std::string list;
        for (const std::string& s : wrong) list += "\n  allocation " + s;
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << nCalls << " failure points:" << list;
    }

    std::filesystem::path m_dir;
};

TEST_F(FailedParallelLoad, EveryAllocationFailedInTurnLeavesNothing) { Sweep(g_nCalls, g_nFailAt, true); }

TEST_F(FailedParallelLoad, EveryHeapAllocationFailedInTurnLeavesNothing) {
#if FAILING_HEAP
    Sweep(g_nHeapCalls, g_nHeapFailAt, false);
#else
    GTEST_SKIP() << "the C allocator is replaced only on Linux, and not under a sanitizer, which owns it";
#endif
}
#endif

#if FAILING_ALLOCATOR
// One large group built in chunks on a pool, every allocation of the build failed in turn, on a worker or on the
// caller: the failure reaches the caller, and neither the group's elements nor any of the build's memory stays.
// Built directly, and merged (every other face names a normal).
TEST(FailedChunkedBuild, EveryAllocationFailedInTurnLeavesNothing) {
    static auto entry = [](void (*loop)(void*), void* p) {
        objImporter::ElementCarvingScope carving;
        loop(p);
    };
    CObjImporterImpler impler;
    for (int i = 0; i < 4000; ++i) impler.m_positions.emplace_back(float(i % 60), float(i / 60), float(i % 7));
    impler.m_normals.emplace_back(0.0f, 0.0f, 1.0f);
    CWorkerPool pool(4, entry);
    for (bool bMerged : {false, true}) {
        // Triangles and some heptagons, whose ear clipping takes scratch memory on the workers; the build's n-th
        // allocation fails (none for 0). Returns the build's allocations, and whether it threw.
        auto build = [&impler, &pool, bMerged](uint64_t nFail, bool& bThrew) {
            objImporter::ElementCarvingScope carving;
            ElementList list;
            const int32_t nrm[7] = {};
            for (size_t f = 0; f < 2 * kGroupChunkElements + 100; ++f) {
                const int32_t a = static_cast<int32_t>((f * 13) % 3800);
                const int32_t pos[7] = {a, a + 1, a + 61, a + 62, a + 120, a + 2, a + 3};
                const uint32_t n = f % 500 == 7 ? 7 : 3;
                list.push_back(orv::CRefPtr<objImporter::CElement>(objImporter::CElement::Make(
                    objImporter::ELEMENT_FACE, pos, n, nrm, bMerged && f % 2 ? n : 0, nullptr, 0)));
            }
            const uint64_t nFirst = g_nCalls.load();
            if (nFail) g_nFailAt = nFirst + nFail;
            bThrew = false;
            try {
                orv::CRefPtr<orv::CPrimitiveRenderable> r(CreateGroupRenderable(impler, list, ObjGroupKey(), &pool));
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
            g_nFailAt = 0;
            return g_nCalls.load() - nFirst;
        };
        bool bThrew = false;
        build(0, bThrew); // the workers start
        const uint64_t nCalls = build(0, bThrew);
        ASSERT_FALSE(bThrew);
        ASSERT_GT(nCalls, 10u);
        std::vector<std::string> wrong;
        for (uint64_t n = 1; n <= nCalls; ++n) {
            const Held before;
            build(n, bThrew);
            const Held after;
            if (!bThrew) wrong.push_back(std::to_string(n) + ": no exception");
            if (!(after == before)) wrong.push_back(std::to_string(n) + ": " + Difference(before, after));
        }
        std::string list;
        for (const std::string& w : wrong) list += "\n  allocation " + w;
        EXPECT_TRUE(wrong.empty()) << (bMerged ? "merged: " : "direct: ") << wrong.size() << " of " << nCalls
                                   << " failure points:" << list;
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Models, FailedLoad,
                         ::testing::Values(Mode{"TextFlat", false, false}, Mode{"TextGroups", false, true},
                                           Mode{"BinaryFlat", true, false}, Mode{"BinaryGroups", true, true}),
                         [](const ::testing::TestParamInfo<Mode>& param) { return std::string(param.param.name); });

} // namespace
