// Storage for elements: each thread carves elements one after another from large blocks, and a block goes
// back to the system when the last element carved from it is deleted. Blocks are aligned to their size, so an
// element finds its block's header by masking its own address. Each block holds slots of one size, the size an
// element needs for its lists' entries (IndexList). Freed slots are not reused; a block whose elements outlive
// all others holds on to its memory until then. A thread's first block of a size is carved only in part, in
// small pages; its later ones are huge pages, mapped a run at a time (BlockRun).
// An element may be deleted on any thread: a block's count is atomic, and whichever thread takes it to 0 frees
// the block. A load carves from its thread's own blocks while it reads its source and gives them up when that
// ends (ElementCarvingScope), so that a worker thread that lives on holds nothing for a load that is over.
// The per-thread state is one pointer, to carvers that live in the load's scope: nothing has to run at a
// thread's end (in the Windows DLL, under the static runtime's emulated TLS, a thread_local destructor here
// corrupted the heap when a thread that had loaded ended). Elements made outside a load (tests, tools) share one
// set of blocks under a lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "model/ParsedModel.h"
#include "memory/HugePages.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

using objImporter::CElement;
using objImporter::IndexList;

namespace {

#if defined(__GNUC__)
#define OBJ_NOINLINE __attribute__((noinline))
#else
#define OBJ_NOINLINE
#endif

#ifdef _WIN32
// No huge pages on request here: a block needs only to hold many slots (checked below).
constexpr size_t kBlockBytes = 64 * 1024;
#else
// Mapped straight from the system, so that a large load does not fault its element pages in one at a time:
// they are populated a step at a time ahead of the carving. One huge page, so that one fault maps a block.
constexpr size_t kBlockBytes = objsource::kHugePageBytes;
constexpr size_t kPopulateBytes = 256 * 1024;
// A thread's first block of a size starts with a small step, so that a model of a few elements populates
// little, and doubles it up to the usual one.
constexpr size_t kFirstPopulateBytes = 32 * 1024;
// A thread's first block of a size is carved only this far, in small pages: a small model holds no huge page
// for it, and a large one moves on to huge blocks before every reading thread has faulted 2 MiB in small pages.
constexpr size_t kFirstBlockBytes = 1024 * 1024;
// A thread's huge blocks are mapped this many at a time: the address space's lock, which every other reading
// thread's faults wait on, is taken once per run for the mapping, its trimming and its advice.
constexpr size_t kRunBlocks = 8;
#endif

// The entry area starts behind the three lists: vtable pointer, count, kind, three list bytes, one to align. It
// lies in the object's tail padding, which nothing writes.
constexpr uint32_t kAreaOffset = 20;
#if defined(__GNUC__)
// offsetof on a class with virtual functions is conditionally supported; GCC and Clang give the plain layout
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CElement, m_posIndices) + 4 == kAreaOffset,
              "the entry area IndexList::area() finds is where the slot sizes expect it");
#pragma GCC diagnostic pop
#endif
// Slot sizes: a point, a line or a triangle of positions only, a quad of positions only, a triangle with one
// more list, one with all three or a quad with one more, a pentagon with one more, a quad with all three, and
// steps up to 59 entries. Larger elements keep their entries on the heap.
constexpr uint32_t kSlotSizes[] = {32, 40, 48, 56, 64, 72, 96, 128, 176, 256};
constexpr int kClasses = sizeof(kSlotSizes) / sizeof(kSlotSizes[0]);
constexpr uint32_t Room(int nClass) { return (kSlotSizes[nClass] - kAreaOffset) / 4; }
static_assert(sizeof(CElement) <= kSlotSizes[0] && alignof(CElement) <= 8, "the smallest slot holds an element");
static_assert(Room(0) * 4 >= sizeof(void*), "the entry area can hold the spill record's address");
static_assert(Room(kClasses - 1) <= IndexList::kMaxRoom, "a list's byte can count the entries of the largest slot");

struct BlockHeader {
    // Elements carved and not yet deleted, plus every slot not yet carved, plus one while a thread carves
    // from the block: it reaches 0 only once the block is retired and empty.
    std::atomic<size_t> nLive;
    uint32_t nSlotBytes;
};
constexpr size_t kFirstSlot =
    (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
static_assert((kBlockBytes - kFirstSlot) / 256 >= 64, "a block holds many elements");

BlockHeader* BlockOf(const void* p) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kBlockBytes) - 1));
}

#ifdef _WIN32

void* AllocateBlock(bool, bool& bHugeGiven) {
    void* p = _aligned_malloc(kBlockBytes, kBlockBytes);
    if (!p) throw std::bad_alloc();
    bHugeGiven = false;
    return p;
}
void FreeBlockMemory(void* p) { _aligned_free(p); }

#else

void* AllocateBlock(bool bHuge, bool& bHugeGiven) {
    // twice the size, then the unaligned ends are given back
    void* pRaw = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pRaw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t raw = reinterpret_cast<uintptr_t>(pRaw);
    const uintptr_t block = (raw + kBlockBytes - 1) & ~(uintptr_t(kBlockBytes) - 1);
    if (block > raw) munmap(pRaw, block - raw);
    if (raw + kBlockBytes > block) munmap(reinterpret_cast<void*>(block + kBlockBytes), raw + kBlockBytes - block);
    // One fault and one clearing pass for the whole block instead of 512: where huge pages are granted on
    // request only, this is most of a large load's time in the kernel. Not for a thread's first block of a
    // size, which holds only a small model's elements.
    bHugeGiven = bHuge && objsource::AdviseHugePages(reinterpret_cast<char*>(block),
                                                     reinterpret_cast<char*>(block) + kBlockBytes);
    return reinterpret_cast<void*>(block);
}
void FreeBlockMemory(void* p) { munmap(p, kBlockBytes); }
void PrepareBytes(char* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    madvise(p, n, MADV_POPULATE_WRITE); // a kernel without it faults the pages in as they are touched
#else
    (void)p, (void)n;
#endif
}

#endif

std::atomic<size_t> g_nBlocksHeld{0};

void* NewBlock(bool bHuge, bool& bHugeGiven) {
    void* p = AllocateBlock(bHuge, bHugeGiven);
    g_nBlocksHeld.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// A thread's blocks still to be carved from, aligned and untouched, mapped and advised as one range: each is
// handed out whole and given back on its own. What is left of a run when its thread's scope ends is unmapped.
struct BlockRun {
    char* pNext;
    char* pEnd;
    bool bHuge;

#ifndef _WIN32
    void* Take(bool& bHugeGiven) {
        if (pNext == pEnd) Map();
        void* p = pNext;
        pNext += kBlockBytes;
        bHugeGiven = bHuge;
        return p;
    }
    void Unmap() {
        if (pNext == pEnd) return;
        munmap(pNext, static_cast<size_t>(pEnd - pNext));
        g_nBlocksHeld.fetch_sub(static_cast<size_t>(pEnd - pNext) / kBlockBytes, std::memory_order_relaxed);
        pNext = pEnd = nullptr;
    }

private:
    void Map() {
        const size_t nBytes = kRunBlocks * kBlockBytes;
        void* pRaw = mmap(nullptr, nBytes + kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pRaw == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t raw = reinterpret_cast<uintptr_t>(pRaw);
        const uintptr_t run = (raw + kBlockBytes - 1) & ~(uintptr_t(kBlockBytes) - 1);
        if (run > raw) munmap(pRaw, run - raw);
        if (raw + kBlockBytes > run) munmap(reinterpret_cast<void*>(run + nBytes), raw + kBlockBytes - run);
        pNext = reinterpret_cast<char*>(run);
        pEnd = pNext + nBytes;
        g_nBlocksHeld.fetch_add(kRunBlocks, std::memory_order_relaxed);
        bHuge = objsource::AdviseHugePages(pNext, pEnd);
    }
#else
    void Unmap() {}
#endif
};

void FreeBlock(BlockHeader* pBlock) {
    pBlock->~BlockHeader();
    FreeBlockMemory(pBlock);
    g_nBlocksHeld.fetch_sub(1, std::memory_order_relaxed);
}

void Release(BlockHeader* pBlock, size_t nCount) {
    if (pBlock->nLive.fetch_sub(nCount, std::memory_order_acq_rel) == nCount) FreeBlock(pBlock);
}

// The block a thread is carving slots of one size from. Carving itself touches no atomic: the uncarved slots
// are counted as live up front and given back when the block is retired. All zero is a carver with no block,
// so that a thread's carvers need no constructor.
struct Carver {
    BlockHeader* pBlock;
    char* pNext;
    char* pLimit; // where the next step of pages has to be prepared, or the block's end
    char* pPrepared;
    char* pEnd;
    size_t nStep; // the populate step, 0 before the first block

    // Retires the block and starts the next one as a thread's first.
    void Reset() {
        if (pBlock) Release(pBlock, static_cast<size_t>(pEnd - pNext) / pBlock->nSlotBytes + 1);
        pBlock = nullptr;
        pNext = pLimit = pPrepared = pEnd = nullptr;
        nStep = 0;
    }
    // Called when the carving reaches pLimit: out of line, so that the carving itself stays a few instructions.
    // pRun: the thread's run of blocks, null for the shared carvers, which take their blocks one at a time.
    OBJ_NOINLINE void Advance(uint32_t nSlotBytes, BlockRun* pRun) {
        if (pNext == pEnd) {
            bool bHugeGiven = false;
#ifdef _WIN32
            (void)pRun;
            void* p = NewBlock(false, bHugeGiven);
            const size_t nSlots = (kBlockBytes - kFirstSlot) / nSlotBytes;
#else
            const bool bFirst = nStep == 0;
            void* p = bFirst || !pRun ? NewBlock(!bFirst, bHugeGiven) : pRun->Take(bHugeGiven);
            const size_t nSlots = ((bFirst ? kFirstBlockBytes : kBlockBytes) - kFirstSlot) / nSlotBytes;
#endif
            if (pBlock) Release(pBlock, 1); // carved to its end: only the carver's own count is left
            pBlock = new (p) BlockHeader{{nSlots + 1}, nSlotBytes};
            pNext = static_cast<char*>(p) + kFirstSlot;
            // a huge block is whole from its header's first store on: nothing left to populate
            pPrepared = static_cast<char*>(p) + (bHugeGiven ? kBlockBytes : 0);
            pEnd = pNext + nSlots * nSlotBytes;
#ifndef _WIN32
            nStep = bFirst ? kFirstPopulateBytes : kPopulateBytes;
#else
            nStep = 1;
#endif
        }
#ifdef _WIN32
        pLimit = pEnd;
#else
        // only the pages the carving reaches: a thread's first block stops well short of the block's end
        constexpr uintptr_t kPage = 4096;
        char* pPagesEnd = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(pEnd) + kPage - 1) & ~(kPage - 1));
        if (pPrepared < pPagesEnd) {
            const size_t n =
                static_cast<size_t>(pPagesEnd - pPrepared) < nStep ? static_cast<size_t>(pPagesEnd - pPrepared) : nStep;
            PrepareBytes(pPrepared, n);
            pPrepared += n;
            if (nStep < kPopulateBytes) nStep *= 2;
        }
        pLimit = pPrepared < pEnd ? pPrepared : pEnd;
#endif
    }
    OBJ_NOINLINE void* AdvanceAndCarve(uint32_t nSlotBytes, BlockRun* pRun) {
        Advance(nSlotBytes, pRun);
        void* p = pNext;
        pNext += nSlotBytes;
        return p;
    }
    void* Carve(uint32_t nSlotBytes, BlockRun* pRun) {
        char* p = pNext;
        if (p >= pLimit) return AdvanceAndCarve(nSlotBytes, pRun);
        pNext = p + nSlotBytes;
        return p;
    }
};

struct Carvers {
    Carver bySize[kClasses];
    BlockRun run;
    void Reset() {
        for (Carver& c : bySize) c.Reset();
        run.Unmap();
    }
    void* Carve(int nClass) { return bySize[nClass].Carve(kSlotSizes[nClass], &run); }
};
static_assert(std::is_trivially_destructible<Carvers>::value, "a scope ends its carvers with no destructor");

// The carvers of the thread's outermost open scope, null outside any: a thread-local pointer with no
// constructor and no destructor, so there is no guard on access and nothing registered for the thread's end. In
// an ELF shared library, initial-exec: a load from the thread pointer instead of a call per access.
#if defined(__GNUC__) && defined(__ELF__)
#define OBJ_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define OBJ_TLS_MODEL
#endif
thread_local Carvers* t_pCarvers OBJ_TLS_MODEL = nullptr;
static_assert(sizeof(Carvers) <= objImporter::ElementCarvingScope::kStateBytes && alignof(Carvers) <= alignof(void*),
              "a scope holds its thread's carvers");

std::mutex g_sharedMutex;
Carvers g_sharedCarvers; // for elements made outside a load; never retired

OBJ_NOINLINE void* CarveSharedSlot(int nClass) {
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    return g_sharedCarvers.bySize[nClass].Carve(kSlotSizes[nClass], nullptr);
}

inline void* CarveSlot(int nClass) {
    if (Carvers* c = t_pCarvers) return c->Carve(nClass);
    return CarveSharedSlot(nClass);
}

// A slot of the thread's carver when it has one and the slot needs no step first, else null.
inline void* CarveWithoutStep(int nClass) {
    Carvers* c = t_pCarvers;
    if (!c) return nullptr;
    Carver& k = c->bySize[nClass];
    char* p = k.pNext;
    if (p >= k.pLimit) return nullptr;
    k.pNext = p + kSlotSizes[nClass];
    return p;
}

// The smallest slot class whose entry area holds n entries, for every n a slot holds.
struct ClassTable {
    int8_t forRoom[Room(kClasses - 1) + 1] = {};
    constexpr ClassTable() {
        int c = 0;
        for (uint32_t n = 0; n <= Room(kClasses - 1); ++n) {
            while (Room(c) < n) ++c;
            forRoom[n] = static_cast<int8_t>(c);
        }
    }
};
constexpr ClassTable kClassFor{};

// Lists are short: a few fixed-size moves, overlapping where the size is not a multiple of theirs, where a block
// move's start-up would cost more than the copy. The source may be unaligned (a binary file's bytes).
inline void CopyEntries(int32_t* pDst, const int32_t* pSrc, uint32_t n) {
    auto* d = reinterpret_cast<unsigned char*>(pDst);
    auto* s = reinterpret_cast<const unsigned char*>(pSrc);
    const size_t nBytes = size_t(n) * sizeof(int32_t);
    if (nBytes < 8) {
        if (nBytes) std::memcpy(d, s, 4);
    } else if (nBytes <= 16) {
        unsigned char head[8], tail[8];
        std::memcpy(head, s, 8);
        std::memcpy(tail, s + nBytes - 8, 8);
        std::memcpy(d, head, 8);
        std::memcpy(d + nBytes - 8, tail, 8);
    } else {
        for (size_t i = 0; i + 16 < nBytes; i += 16) std::memcpy(d + i, s + i, 16);
        std::memcpy(d + nBytes - 16, s + nBytes - 16, 16);
    }
}

inline void CopyLists(int32_t* pArea, const int32_t* pPos, uint32_t nPos, const int32_t* pNrm, uint32_t nNrm,
                      const int32_t* pTex, uint32_t nTex) {
    CopyEntries(pArea, pPos, nPos);
    CopyEntries(pArea + nPos, pNrm, nNrm);
    CopyEntries(pArea + nPos + nNrm, pTex, nTex);
}

} // namespace

namespace objImporter {

// An inner load (an observer's, on the same thread) leaves the outer one its blocks.
ElementCarvingScope::ElementCarvingScope() noexcept : m_bOutermost(t_pCarvers == nullptr) {
    if (m_bOutermost) t_pCarvers = ::new (static_cast<void*>(m_state)) Carvers{};
}

ElementCarvingScope::~ElementCarvingScope() {
    if (!m_bOutermost) return;
    t_pCarvers->Reset();
    t_pCarvers = nullptr;
}

uint32_t ElementEntryRoom(const IndexList* pLists) { return (BlockOf(pLists)->nSlotBytes - kAreaOffset) / 4; }

size_t ElementBlocksHeld() { return g_nBlocksHeld.load(std::memory_order_relaxed); }

} // namespace objImporter

// the room the default constructor gives
void* CElement::operator new(size_t) { return CarveSlot(kClassFor.forRoom[3]); }

void CElement::operator delete(void* p, size_t) {
    if (p) Release(BlockOf(p), 1);
}

void CElement::Unref() {
    if (GetRefCount() <= 1)
        delete this;
    else
        UnrefNoDelete();
}

CElement::~CElement() {
    if (m_posIndices.spilled()) delete m_posIndices.spill();
}

// The usual case makes no call: a slot from the thread's carver before its next step, and the entries straight
// into the room behind the lists, one list after the other.
CElement* CElement::Make(int32_t nKind, const int32_t* pPos, uint32_t nPos, const int32_t* pNrm, uint32_t nNrm,
                         const int32_t* pTex, uint32_t nTex) {
    const uint64_t nRoom = uint64_t(nPos) + nNrm + nTex;
    if (nRoom <= Room(kClasses - 1)) {
        if (void* p = CarveWithoutStep(kClassFor.forRoom[nRoom])) {
            CElement* e = ::new (p) CElement(nKind, nPos, nNrm, nTex);
            CopyLists(e->m_posIndices.area(), pPos, nPos, pNrm, nNrm, pTex, nTex);
            return e;
        }
    }
    return MakeOutOfLine(nKind, pPos, nPos, pNrm, nNrm, pTex, nTex);
}

// Out of line, so that the usual case saves no registers. The element holds no reference yet: a throw here must
// free it without going through a count.
OBJ_NOINLINE CElement* CElement::MakeOutOfLine(int32_t nKind, const int32_t* pPos, uint32_t nPos, const int32_t* pNrm,
                                               uint32_t nNrm, const int32_t* pTex, uint32_t nTex) {
    const uint64_t nRoom = uint64_t(nPos) + nNrm + nTex;
    if (nRoom <= Room(kClasses - 1)) {
        CElement* e = ::new (CarveSlot(kClassFor.forRoom[nRoom])) CElement(nKind, nPos, nNrm, nTex);
        CopyLists(e->m_posIndices.area(), pPos, nPos, pNrm, nNrm, pTex, nTex);
        return e;
    }
    CElement* e = ::new (CarveSlot(0)) CElement(nKind, 0, 0, 0);
    try {
        e->m_posIndices.assign(pPos, pPos + nPos);
        e->m_nrmIndices.assign(pNrm, pNrm + nNrm);
        e->m_texIndices.assign(pTex, pTex + nTex);
    } catch (...) {
        delete e;
        throw;
    }
    return e;
}

void CElement::ReleaseRun(orv::CRefPtr<CElement>* p, size_t n) {
    BlockHeader* pRun = nullptr;
    size_t nRun = 0;
    for (size_t i = 0; i < n; ++i) {
        CElement* e = p[i].get();
        if (!e) continue;
        if (e->GetRefCount() != 1) {
            p[i] = nullptr;
            continue;
        }
        // the last reference: the pointer is cleared without a count that nothing reads again
        new (&p[i]) orv::CRefPtr<CElement>();
        e->~CElement();
        BlockHeader* pBlock = BlockOf(e);
        if (pBlock != pRun) {
            if (pRun) Release(pRun, nRun);
            pRun = pBlock;
            nRun = 0;
        }
        ++nRun;
    }
    if (pRun) Release(pRun, nRun);
}

size_t CElement::StorageBytes() const {
    size_t n = BlockOf(this)->nSlotBytes;
    if (m_posIndices.spilled()) {
        const objImporter::IndexSpill& s = *m_posIndices.spill();
        n += sizeof s;
        for (uint32_t cap : s.cap) n += cap * sizeof(int32_t);
    }
    return n;
}
