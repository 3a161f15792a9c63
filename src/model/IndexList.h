// An element's three index lists. Their entries live in the element's own allocation, right behind the three
// lists, one list's after the other's and the slot's spare room behind the last: an ordinary face then costs one
// small block and no other allocation. A list that outgrows the slot moves all three lists of its element to the
// heap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

// The accessors run once per corner in the reader and the builder: inlined, whatever a whole-program
// optimiser would weigh.
#if defined(__GNUC__)
#define OBJ_INDEX_INLINE inline __attribute__((always_inline))
#else
#define OBJ_INDEX_INLINE inline
#endif

namespace objImporter {

class CElement;
class IndexList;

// The entries an element's slot has room for behind its lists (the element pool knows the slot's size).
uint32_t ElementEntryRoom(const IndexList* pLists);

// The lists' entries once they have left the element.
struct IndexSpill {
    int32_t* p[3] = {};
    uint32_t n[3] = {};
    uint32_t cap[3] = {};
    ~IndexSpill() {
        for (int32_t* q : p) std::free(q);
    }
};

// One byte: which of the three lists this is, and its size, or the mark that the entries have gone to the
// element's IndexSpill. A list's entries start where the lists before it end, so a list that grows or shrinks in
// place moves the entries of the lists behind it. One byte a list, not a place word besides, saves a triangle 8
// bytes of its slot.
class IndexList {
public:
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;

    OBJ_INDEX_INLINE uint32_t size() const { return spilled() ? spill()->n[which()] : inPlaceSize(); }
    bool empty() const { return size() == 0; }
    uint32_t capacity() const { return spilled() ? spill()->cap[which()] : inPlaceSize() + spareRoom(); }
    OBJ_INDEX_INLINE int32_t* data() { return spilled() ? spill()->p[which()] : area() + start(); }
    OBJ_INDEX_INLINE const int32_t* data() const { return const_cast<IndexList*>(this)->data(); }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + size(); }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size(); }
    int32_t& operator[](uint32_t i) { return data()[i]; }
    const int32_t& operator[](uint32_t i) const { return data()[i]; }
    int32_t& back() { return data()[size() - 1]; }

    void clear() { setSize(0); }
    void reserve(uint32_t n) {
        if (n > capacity()) grow(n);
    }
    void push_back(int32_t v) {
        const uint32_t n = size();
        if (n == capacity()) grow(uint64_t(n) * 2 + 4);
        setSize(n + 1);
        data()[n] = v;
    }
    // New entries are zero.
    void resize(uint32_t n) {
        reserve(n);
        const uint32_t nOld = size();
        setSize(n);
        if (n > nOld) std::memset(data() + nOld, 0, (n - nOld) * sizeof(int32_t));
    }
    void assign(const int32_t* first, const int32_t* last) {
        const uint32_t n = static_cast<uint32_t>(last - first);
        if (n > capacity()) {
            // growing moves or overwrites the entries, and the source may be among them
            std::vector<int32_t> copy(first, last);
            reserve(n);
            std::memcpy(data(), copy.data(), n * sizeof(int32_t));
        } else if (spilled()) {
            if (n) std::memmove(data(), first, n * sizeof(int32_t));
        } else {
            // resizing in place moves the lists behind this one, and the source may be among them
            int32_t copy[kSpilled];
            if (n) std::memcpy(copy, first, n * sizeof(int32_t));
            setSize(n);
            if (n) std::memcpy(data(), copy, n * sizeof(int32_t));
            return;
        }
        setSize(n);
    }

    // The most entries a list's byte can count in its element's area.
    static constexpr uint32_t kMaxRoom = 62;

private:
    friend class CElement;

    static constexpr uint32_t kField = 0x3F;
    static constexpr uint32_t kSpilled = 0x3F; // in the size field: the entries are in the spill record
    static constexpr int kWhichShift = 6;
    static constexpr uint32_t kMaxSize = 0x7FFFFFFFu;
    // The three bytes and a spare one, to the entries' alignment.
    static constexpr size_t kAreaOffset = 4;

    IndexList(uint32_t nWhich, uint32_t nSize) : m_nByte(static_cast<uint8_t>(nWhich << kWhichShift | nSize)) {}

    OBJ_INDEX_INLINE bool spilled() const { return (m_nByte & kField) == kSpilled; }
    OBJ_INDEX_INLINE uint32_t which() const { return m_nByte >> kWhichShift; }
    OBJ_INDEX_INLINE uint32_t inPlaceSize() const { return m_nByte & kField; }
    OBJ_INDEX_INLINE const IndexList* first() const { return this - which(); }
    IndexList* first() { return this - which(); }
    // Behind the entries of the lists before this one.
    OBJ_INDEX_INLINE uint32_t start() const {
        const uint32_t w = which();
        const IndexList* f = this - w;
        return (w > 0 ? f[0].inPlaceSize() : 0) + (w > 1 ? f[1].inPlaceSize() : 0);
    }
    uint32_t spareRoom() const {
        const IndexList* f = first();
        return ElementEntryRoom(f) - f[0].inPlaceSize() - f[1].inPlaceSize() - f[2].inPlaceSize();
    }
    // The entry area begins right behind the three lists, inside the element's slot but outside the object the
    // compiler knows of: the empty asm hides where the address came from, so no object-size reasoning applies.
    OBJ_INDEX_INLINE int32_t* area() {
        uintptr_t a = reinterpret_cast<uintptr_t>(first()) + kAreaOffset;
#if defined(__GNUC__)
        asm("" : "+r"(a));
#endif
        return reinterpret_cast<int32_t*>(a);
    }
    OBJ_INDEX_INLINE IndexSpill* spill() const {
        IndexSpill* p;
        std::memcpy(&p, const_cast<IndexList*>(this)->area(), sizeof p);
        return p;
    }
    // In place, n is at most the size and the spare room.
    void setSize(uint32_t n) {
        if (spilled()) {
            spill()->n[which()] = n;
            return;
        }
        const uint32_t nOld = inPlaceSize();
        if (n == nOld) return;
        const IndexList* f = first();
        const uint32_t nFrom = start() + nOld;
        const uint32_t nBehind = f[0].inPlaceSize() + f[1].inPlaceSize() + f[2].inPlaceSize() - nFrom;
        int32_t* a = area();
        if (nBehind) std::memmove(a + (nFrom - nOld + n), a + nFrom, nBehind * sizeof(int32_t));
        m_nByte = static_cast<uint8_t>((m_nByte & ~kField) | n);
    }

    // Moves every list of the element to the heap, this one with room for n entries, then grows it to n.
    void grow(uint64_t n) {
        if (n > kMaxSize) throw std::length_error("index list too long");
        if (!spilled()) Spill(first());
        IndexSpill& s = *spill();
        const uint32_t w = which();
        auto* p = static_cast<int32_t*>(std::realloc(s.p[w], size_t(n) * sizeof(int32_t)));
        if (!p) throw std::bad_alloc();
        s.p[w] = p;
        s.cap[w] = static_cast<uint32_t>(n);
    }

    // The spill record's address takes the place of the entries, so an element's area holds at least 8 bytes.
    static void Spill(IndexList* pLists) {
        IndexSpill* s = new IndexSpill;
        try {
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t n = pLists[i].size();
                if (!n) continue;
                s->p[i] = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
                if (!s->p[i]) throw std::bad_alloc();
                std::memcpy(s->p[i], pLists[i].data(), n * sizeof(int32_t));
                s->n[i] = s->cap[i] = n;
            }
        } catch (...) {
            delete s;
            throw;
        }
        for (uint32_t i = 0; i < 3; ++i) pLists[i].m_nByte = static_cast<uint8_t>(i << kWhichShift | kSpilled);
        std::memcpy(pLists[0].area(), &s, sizeof s);
    }

    uint8_t m_nByte;
};

static_assert(sizeof(IndexList) == 1, "three lists make 3 bytes of an element");

} // namespace objImporter
