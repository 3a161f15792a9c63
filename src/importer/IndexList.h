// A list of 32-bit indices that keeps a few entries inline: an ordinary face (three or four corners) then
// costs no heap allocation for its lists.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace objImporter {

// 20 bytes, 4-byte aligned: a face's three lists stay small for models of tens of millions of faces. A list
// that outgrows its inline room keeps its heap array's address and capacity in that room instead, and says so
// with the top bit of the size word.
class IndexList {
public:
    static constexpr uint32_t kInline = 4;

    IndexList() {}
    IndexList(const IndexList& o) { assign(o.begin(), o.end()); }
    IndexList(IndexList&& o) noexcept { steal(o); }
    IndexList& operator=(const IndexList& o) {
        if (this != &o) {
            clear();
            assign(o.begin(), o.end());
        }
        return *this;
    }
    IndexList& operator=(IndexList&& o) noexcept {
        if (this != &o) {
            release();
            steal(o);
        }
        return *this;
    }
    ~IndexList() { release(); }

    uint32_t size() const { return m_nWord & kSizeMask; }
    bool empty() const { return size() == 0; }
    uint32_t capacity() const { return isInline() ? kInline : heapCapacity(); }
    int32_t* data() { return isInline() ? m_inline : heapData(); }
    const int32_t* data() const { return isInline() ? m_inline : heapData(); }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + size(); }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size(); }
    int32_t& operator[](uint32_t i) { return data()[i]; }
    const int32_t& operator[](uint32_t i) const { return data()[i]; }
    int32_t& back() { return data()[size() - 1]; }

    void clear() { m_nWord &= kHeapFlag; }
    void reserve(uint32_t n) {
        if (n > capacity()) grow(n);
    }
    void push_back(int32_t v) {
        const uint32_t n = size();
        if (n == capacity()) grow(uint64_t(n) * 2);
        data()[n] = v;
        ++m_nWord;
    }
    // New entries are zero.
    void resize(uint32_t n) {
        reserve(n);
        const uint32_t nOld = size();
        if (n > nOld) std::memset(data() + nOld, 0, (n - nOld) * sizeof(int32_t));
        m_nWord = (m_nWord & kHeapFlag) | n;
    }
    void assign(const int32_t* first, const int32_t* last) {
        const uint32_t n = static_cast<uint32_t>(last - first);
        reserve(n);
        if (n) std::memmove(data(), first, n * sizeof(int32_t));
        m_nWord = (m_nWord & kHeapFlag) | n;
    }

private:
    static constexpr uint32_t kHeapFlag = 0x80000000u;
    static constexpr uint32_t kSizeMask = ~kHeapFlag;

    bool isInline() const { return (m_nWord & kHeapFlag) == 0; }
    // The heap array's address in the first two inline words, its capacity in the third; memcpy because the
    // room is only 4-byte aligned.
    int32_t* heapData() const {
        int32_t* p;
        std::memcpy(&p, m_inline, sizeof p);
        return p;
    }
    uint32_t heapCapacity() const {
        uint32_t n;
        std::memcpy(&n, m_inline + 2, sizeof n);
        return n;
    }
    void grow(uint64_t n) {
        if (n > kSizeMask) throw std::length_error("index list too long"); // the size word keeps 31 bits
        auto* p = static_cast<int32_t*>(std::malloc(size_t(n) * sizeof(int32_t)));
        if (!p) throw std::bad_alloc();
        const uint32_t nSize = size();
        if (nSize) std::memcpy(p, data(), nSize * sizeof(int32_t));
        if (!isInline()) std::free(heapData());
        std::memcpy(m_inline, &p, sizeof p);
        const uint32_t nCapacity = static_cast<uint32_t>(n);
        std::memcpy(m_inline + 2, &nCapacity, sizeof nCapacity);
        m_nWord = kHeapFlag | nSize;
    }
    void release() {
        if (!isInline()) std::free(heapData());
        m_nWord = 0;
    }
    // Inline entries and a heap array's address alike move with the room's bytes.
    void steal(IndexList& o) {
        std::memcpy(m_inline, o.m_inline, sizeof m_inline);
        m_nWord = o.m_nWord;
        o.m_nWord = 0;
    }

    uint32_t m_nWord = 0; // size, and kHeapFlag once the entries live on the heap
    int32_t m_inline[kInline];
};

static_assert(sizeof(IndexList) == 20, "three lists and the element header make 80 bytes");

} // namespace objImporter
