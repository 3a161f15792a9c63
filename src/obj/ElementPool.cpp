// Storage for elements: each thread carves elements one after another from large blocks, and a block goes
// back to the system when the last element carved from it is deleted. Blocks are aligned to their size, so an
// element finds its block's header by masking its own address. Freed slots are not reused; a block whose
// elements outlive all others holds on to its memory until then.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "importer/ParsedModel.h"
#include "obj/obj.h"

#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

using objImporter::CElement;

namespace {

#ifdef _WIN32
constexpr size_t kBlockBytes = 64 * 1024;
#else
// Mapped straight from the system, so that a large load does not fault its element pages in one at a time:
// they are populated a step at a time ahead of the carving.
constexpr size_t kBlockBytes = 2 * 1024 * 1024;
constexpr size_t kPopulateBytes = 256 * 1024;
#endif
constexpr size_t kSlotBytes = (sizeof(CElement) + alignof(CElement) - 1) / alignof(CElement) * alignof(CElement);

struct BlockHeader {
    // Elements carved and not yet deleted, plus every slot not yet carved, plus one while a thread carves
    // from the block: it reaches 0 only once the block is retired and empty.
    std::atomic<size_t> nLive;
};
constexpr size_t kFirstSlot = (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t);
constexpr size_t kSlotsPerBlock = (kBlockBytes - kFirstSlot) / kSlotBytes;
static_assert(kSlotsPerBlock >= 64, "a block holds many elements");

#ifdef _WIN32

void* AllocateBlock() {
    void* p = _aligned_malloc(kBlockBytes, kBlockBytes);
    if (!p) throw std::bad_alloc();
    return p;
}
void FreeBlockMemory(void* p) { _aligned_free(p); }

#else

void* AllocateBlock() {
    // twice the size, then the unaligned ends are given back
    void* pRaw = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pRaw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t raw = reinterpret_cast<uintptr_t>(pRaw);
    const uintptr_t block = (raw + kBlockBytes - 1) & ~(uintptr_t(kBlockBytes) - 1);
    if (block > raw) munmap(pRaw, block - raw);
    if (raw + kBlockBytes > block) munmap(reinterpret_cast<void*>(block + kBlockBytes), raw + kBlockBytes - block);
#ifdef MADV_HUGEPAGE
    // One fault and one clearing pass for the whole block instead of 512: where huge pages are granted on
    // request only, this is most of a large load's time in the kernel.
    madvise(reinterpret_cast<void*>(block), kBlockBytes, MADV_HUGEPAGE);
#endif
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

void FreeBlock(BlockHeader* pBlock) {
    pBlock->~BlockHeader();
    FreeBlockMemory(pBlock);
}

void Release(BlockHeader* pBlock, size_t nCount) {
    if (pBlock->nLive.fetch_sub(nCount, std::memory_order_acq_rel) == nCount) FreeBlock(pBlock);
}

// The block a thread is carving from. Carving itself touches no atomic: the uncarved slots are counted as
// live up front and given back when the block is retired.
struct Carver {
    BlockHeader* pBlock = nullptr;
    char* pNext = nullptr;
    char* pLimit = nullptr; // where the next step of pages has to be prepared, or the block's end
    char* pPrepared = nullptr;
    char* pEnd = nullptr;

    ~Carver() { Retire(); }
    void Retire() {
        if (!pBlock) return;
        Release(pBlock, static_cast<size_t>(pEnd - pNext) / kSlotBytes + 1);
        pBlock = nullptr;
        pNext = pLimit = pPrepared = pEnd = nullptr;
    }
    // Called when the carving reaches pLimit.
    void Advance() {
        if (pNext == pEnd) {
            void* p = AllocateBlock();
            Retire();
            pBlock = new (p) BlockHeader{{kSlotsPerBlock + 1}};
            pNext = static_cast<char*>(p) + kFirstSlot;
            pPrepared = static_cast<char*>(p);
            pEnd = pNext + kSlotsPerBlock * kSlotBytes;
        }
#ifdef _WIN32
        pLimit = pEnd;
#else
        char* pBlockEnd = reinterpret_cast<char*>(pBlock) + kBlockBytes;
        if (pPrepared < pBlockEnd) {
            const size_t n = static_cast<size_t>(pBlockEnd - pPrepared) < kPopulateBytes
                                 ? static_cast<size_t>(pBlockEnd - pPrepared)
                                 : kPopulateBytes;
            PrepareBytes(pPrepared, n);
            pPrepared += n;
        }
        pLimit = pPrepared < pEnd ? pPrepared : pEnd;
#endif
    }
};

thread_local Carver t_carver;

} // namespace

void* CElement::operator new(size_t nSize) {
    if (nSize != sizeof(CElement)) return ::operator new(nSize); // a derived class: not pooled
    Carver& carver = t_carver;
    if (carver.pNext >= carver.pLimit) carver.Advance();
    void* p = carver.pNext;
    carver.pNext += kSlotBytes;
    return p;
}

void CElement::operator delete(void* p, size_t nSize) {
    if (!p) return;
    if (nSize != sizeof(CElement)) {
        ::operator delete(p);
        return;
    }
    auto* pBlock = reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(kBlockBytes) - 1));
    Release(pBlock, 1);
}
