// Storage for elements: each thread carves elements one after another from blocks of 64 KiB, and a block goes
// back to the heap when the last element carved from it is deleted. Blocks are aligned to their size, so an
// element finds its block's header by masking its own address. Freed slots are not reused; a block whose
// elements outlive all others holds on to its 64 KiB until then.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "importer/ParsedModel.h"
#include "obj/obj.h"

#ifdef _WIN32
#include <malloc.h>
#endif

using objImporter::CElement;

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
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

void* AllocateBlock() {
#ifdef _WIN32
    void* p = _aligned_malloc(kBlockBytes, kBlockBytes);
#else
    void* p = std::aligned_alloc(kBlockBytes, kBlockBytes);
#endif
    if (!p) throw std::bad_alloc();
    return p;
}

void FreeBlock(BlockHeader* pBlock) {
    pBlock->~BlockHeader();
#ifdef _WIN32
    _aligned_free(pBlock);
#else
    std::free(pBlock);
#endif
}

void Release(BlockHeader* pBlock, size_t nCount) {
    if (pBlock->nLive.fetch_sub(nCount, std::memory_order_acq_rel) == nCount) FreeBlock(pBlock);
}

// The block a thread is carving from. Carving itself touches no atomic: the uncarved slots are counted as
// live up front and given back when the block is retired.
struct Carver {
    BlockHeader* pBlock = nullptr;
    char* pNext = nullptr;
    char* pEnd = nullptr;

    ~Carver() { Retire(); }
    void Retire() {
        if (!pBlock) return;
        Release(pBlock, static_cast<size_t>(pEnd - pNext) / kSlotBytes + 1);
        pBlock = nullptr;
        pNext = pEnd = nullptr;
    }
    void Refill() {
        void* p = AllocateBlock();
        Retire();
        pBlock = new (p) BlockHeader{{kSlotsPerBlock + 1}};
        pNext = static_cast<char*>(p) + kFirstSlot;
        pEnd = pNext + kSlotsPerBlock * kSlotBytes;
    }
};

thread_local Carver t_carver;

} // namespace

void* CElement::operator new(size_t nSize) {
    if (nSize != sizeof(CElement)) return ::operator new(nSize); // a derived class: not pooled
    Carver& carver = t_carver;
    if (carver.pNext == carver.pEnd) carver.Refill();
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
