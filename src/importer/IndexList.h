// A list of 32-bit indices that keeps a few entries inline: an ordinary face (three or four corners) then
// costs no heap allocation for its lists.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace objImporter {

class IndexList {
public:
    static constexpr uint32_t kInline = 4;

    IndexList() {}
    IndexList(const IndexList& o) { assign(o.begin(), o.end()); }
    IndexList(IndexList&& o) noexcept { steal(o); }
    IndexList& operator=(const IndexList& o) {
        if (this != &o) {
            m_nSize = 0;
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

    uint32_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    uint32_t capacity() const { return m_nCapacity; }
    int32_t* data() { return isInline() ? m_inline : m_pHeap; }
    const int32_t* data() const { return isInline() ? m_inline : m_pHeap; }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + m_nSize; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + m_nSize; }
    int32_t& operator[](uint32_t i) { return data()[i]; }
    const int32_t& operator[](uint32_t i) const { return data()[i]; }
    int32_t& back() { return data()[m_nSize - 1]; }

    void clear() { m_nSize = 0; }
    void reserve(uint32_t n) {
        if (n > m_nCapacity) grow(n);
    }
    void push_back(int32_t v) {
        if (m_nSize == m_nCapacity) grow(m_nCapacity * 2);
        data()[m_nSize++] = v;
    }
    // New entries are zero.
    void resize(uint32_t n) {
        reserve(n);
        if (n > m_nSize) std::memset(data() + m_nSize, 0, (n - m_nSize) * sizeof(int32_t));
        m_nSize = n;
    }
    void assign(const int32_t* first, const int32_t* last) {
        uint32_t n = static_cast<uint32_t>(last - first);
        reserve(n);
        if (n) std::memmove(data(), first, n * sizeof(int32_t));
        m_nSize = n;
    }

private:
    // A heap array is always larger than the inline room, so the capacity tells which one holds the entries.
    bool isInline() const { return m_nCapacity == kInline; }
    void grow(uint32_t n) {
        auto* p = static_cast<int32_t*>(std::malloc(size_t(n) * sizeof(int32_t)));
        if (!p) throw std::bad_alloc();
        if (m_nSize) std::memcpy(p, data(), m_nSize * sizeof(int32_t));
        if (!isInline()) std::free(m_pHeap);
        m_pHeap = p;
        m_nCapacity = n;
    }
    void release() {
        if (!isInline()) std::free(m_pHeap);
        m_nSize = 0;
        m_nCapacity = kInline;
    }
    // Inline entries and a heap pointer alike move with the union's bytes.
    void steal(IndexList& o) {
        std::memcpy(&m_inline, &o.m_inline, sizeof(m_inline));
        m_nSize = o.m_nSize;
        m_nCapacity = o.m_nCapacity;
        o.m_nSize = 0;
        o.m_nCapacity = kInline;
    }

    // 24 bytes: a face's three lists stay small enough for tens of millions of faces.
    union {
        int32_t m_inline[kInline];
        int32_t* m_pHeap;
    };
    uint32_t m_nSize = 0;
    uint32_t m_nCapacity = kInline;
};

} // namespace objImporter
