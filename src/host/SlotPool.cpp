#include "SlotPool.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace orv {
namespace slotpool {

namespace {

class Pool {
public:
    explicit Pool(size_t nSlot) : m_nSlot(nSlot < sizeof(FreeSlot) ? sizeof(FreeSlot) : nSlot) {}

    void* Allocate() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pFree) {
            FreeSlot* p = m_pFree;
            m_pFree = p->pNext;
            ++m_nLive;
            return p;
        }
        if (m_nLeft == 0) {
            // small at first, so that a scene of a few objects holds little
            const size_t nSlots = m_blocks.size() >= 6 ? kSlotsPerBlock : kSlotsPerBlock >> (6 - m_blocks.size());
            // the block first: a pool that holds no object must not keep a list's room when it fails
            void* pBlock = std::malloc(nSlots * m_nSlot);
            if (!pBlock) throw std::bad_alloc();
            try {
                if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(m_blocks.size() * 2 + 8);
            } catch (...) {
                std::free(pBlock);
                throw;
            }
            m_blocks.push_back(pBlock);
            m_pNext = static_cast<char*>(pBlock);
            m_nLeft = nSlots;
        }
        void* p = m_pNext;
        m_pNext += m_nSlot;
        --m_nLeft;
        ++m_nLive;
        return p;
    }

    void Deallocate(void* p) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_nLive == 0) { // the last scene is gone: its memory goes back
            for (void* pBlock : m_blocks) std::free(pBlock);
            m_blocks.clear();
            m_blocks.shrink_to_fit();
            m_pFree = nullptr;
            m_pNext = nullptr;
            m_nLeft = 0;
            return;
        }
        FreeSlot* pSlot = static_cast<FreeSlot*>(p);
        pSlot->pNext = m_pFree;
        m_pFree = pSlot;
    }

private:
    struct FreeSlot {
        FreeSlot* pNext;
    };
    static constexpr size_t kSlotsPerBlock = 1024;

    const size_t m_nSlot;
    std::mutex m_mutex;
    std::vector<void*> m_blocks;
    FreeSlot* m_pFree = nullptr;
    char* m_pNext = nullptr;
    size_t m_nLeft = 0;
    size_t m_nLive = 0;
};

// One pool per size, made on first use; sizes are a handful of classes, all multiples of a pointer.
constexpr size_t kMaxBytes = 128;
Pool& ThePool(size_t nBytes) {
    static Pool* pools[kMaxBytes / sizeof(void*) + 1] = {};
    static std::once_flag once[kMaxBytes / sizeof(void*) + 1];
    const size_t i = nBytes / sizeof(void*);
    // never destroyed: objects may outlive static destruction
    std::call_once(once[i], [&] { pools[i] = new Pool(nBytes); });
    return *pools[i];
}

bool Pooled(size_t nClassBytes, size_t nBytes) {
    return nBytes == nClassBytes && nBytes <= kMaxBytes && nBytes % sizeof(void*) == 0;
}

} // namespace

void* Allocate(size_t nClassBytes, size_t nBytes) {
    if (!Pooled(nClassBytes, nBytes)) return ::operator new(nBytes);
    return ThePool(nBytes).Allocate();
}

void Deallocate(size_t nClassBytes, void* p, size_t nBytes) noexcept {
    if (!p) return;
    if (!Pooled(nClassBytes, nBytes)) {
        ::operator delete(p);
        return;
    }
    ThePool(nBytes).Deallocate(p);
}

} // namespace slotpool
} // namespace orv
