// An allocator for the nodes of one ordered map or set: nodes are cut from blocks of the arena that its copies
// share, so that each costs its own size and no heap header, and a freed node is kept for the next. A model of a
// group per point has a table node and a name node per group, and the heap's header and rounding would be a fifth
// of them.
// The arena is the container's alone (a copied container gets one of its own) and is used by one thread at a
// time, as the container is. Its blocks go back when its last node does, or with the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace objImporter {

class NodeArenaState {
public:
    NodeArenaState() = default;
    NodeArenaState(const NodeArenaState&) = delete;
    NodeArenaState& operator=(const NodeArenaState&) = delete;
    ~NodeArenaState() { Release(); }

    // The first size asked for is the node's; any other goes to the heap.
    void* Allocate(size_t nBytes) {
        if (m_nSlot == 0) m_nSlot = RoundedUp(nBytes);
        if (RoundedUp(nBytes) != m_nSlot) return ::operator new(nBytes);
        ++m_nLive;
        if (m_pFree) {
            FreeSlot* p = m_pFree;
            m_pFree = p->pNext;
            return p;
        }
        if (m_nLeft == 0) {
            // small at first, so that a model of a few groups holds little
            const size_t nSlots = m_blocks.size() >= 6 ? kSlotsPerBlock : kSlotsPerBlock >> (6 - m_blocks.size());
            // the block first: an arena that holds no node must not keep a list's room when it fails
            void* pBlock = std::malloc(nSlots * m_nSlot);
            if (!pBlock) {
                --m_nLive;
                throw std::bad_alloc();
            }
            try {
                if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(m_blocks.size() * 2 + 8);
            } catch (...) {
                std::free(pBlock);
                --m_nLive;
                throw;
            }
            m_blocks.push_back(pBlock);
            m_nBlockBytes += nSlots * m_nSlot;
            m_pNext = static_cast<char*>(pBlock);
            m_nLeft = nSlots;
        }
        void* p = m_pNext;
        m_pNext += m_nSlot;
        --m_nLeft;
        return p;
    }

    void Deallocate(void* p, size_t nBytes) {
        if (RoundedUp(nBytes) != m_nSlot) {
            ::operator delete(p);
            return;
        }
        if (--m_nLive == 0) { // a cleared table gives all its memory back
            Release();
            return;
        }
        FreeSlot* pSlot = static_cast<FreeSlot*>(p);
        pSlot->pNext = m_pFree;
        m_pFree = pSlot;
    }

    // The blocks held, in bytes.
    size_t Bytes() const { return m_nBlockBytes; }

private:
    struct FreeSlot {
        FreeSlot* pNext;
    };
    static constexpr size_t kSlotsPerBlock = 1024;
    // Slots are aligned for a pointer or a 64-bit number, what a node holds (NodeArena checks).
    static constexpr size_t kAlign = 8;
    static size_t RoundedUp(size_t n) {
        return n < sizeof(FreeSlot) ? sizeof(FreeSlot) : (n + kAlign - 1) / kAlign * kAlign;
    }
    void Release() {
        for (void* p : m_blocks) std::free(p);
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        m_pFree = nullptr;
        m_pNext = nullptr;
        m_nLeft = 0;
        m_nBlockBytes = 0;
    }

    std::vector<void*> m_blocks;
    FreeSlot* m_pFree = nullptr;
    char* m_pNext = nullptr;
    size_t m_nLeft = 0;
    size_t m_nLive = 0;
    size_t m_nSlot = 0;
    size_t m_nBlockBytes = 0;
};

template <class T>
class NodeArena {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    NodeArena() = default;
    template <class U>
    NodeArena(const NodeArena<U>& o) noexcept : m_state(o.m_state) {}

    // a copied container takes an arena of its own
    NodeArena select_on_container_copy_construction() const { return NodeArena(); }

    T* allocate(size_t n) {
        static_assert(alignof(T) <= 8, "the arena's slots are aligned for eight bytes");
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(State().Allocate(sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n != 1 || !m_state) {
            ::operator delete(p);
            return;
        }
        m_state->Deallocate(p, sizeof(T));
    }

    template <class U>
    bool operator==(const NodeArena<U>& o) const noexcept {
        return m_state == o.m_state;
    }
    template <class U>
    bool operator!=(const NodeArena<U>& o) const noexcept {
        return m_state != o.m_state;
    }

private:
    template <class U>
    friend class NodeArena;
    NodeArenaState& State() {
        if (!m_state) m_state = std::make_shared<NodeArenaState>();
        return *m_state;
    }
    std::shared_ptr<NodeArenaState> m_state;
};

} // namespace objImporter
