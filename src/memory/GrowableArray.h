// The parsed model's large arrays: a vector that grows with realloc, and on Linux maps its large blocks itself and
// grows them with mremap, which moves the pages instead of copying them. Growing by doubling then neither copies
// the entries nor leaves the old buffer's pages behind for the kernel to have cleared for nothing. (The C
// library maps a block of its own only above a threshold that rises, up to 32 MiB, as mapped blocks are freed;
// below it realloc copies.)
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "orv/Referenced.h"
#include "memory/HugePages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace objImporter {

#if defined(__linux__)
constexpr size_t kMappedArrayBytes = size_t(4) << 20; // blocks from this size up are the array's own mappings
constexpr size_t kArrayPageBytes = 4096;              // the system's page, the unit of a mapping

inline size_t MappedBytesFor(size_t nBytes) {
    return (nBytes + kArrayPageBytes - 1) / kArrayPageBytes * kArrayPageBytes;
}

// A block of nUsed bytes moved to a mapping of nNewMapped bytes, by mremap when it is a mapping of nOldMapped
// bytes already, else copied (and its heap block freed); null for none, and nothing changed.
inline void* GrowIntoMapping(void* pOld, size_t nOldMapped, size_t nUsed, size_t nNewMapped) {
    void* p = MAP_FAILED;
    if (nOldMapped) p = mremap(pOld, nOldMapped, nNewMapped, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) { // not mapped yet, or split into mappings that mremap cannot move together
        p = mmap(nullptr, nNewMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        if (pOld) {
            std::memcpy(p, pOld, nUsed);
            if (nOldMapped)
                munmap(pOld, nOldMapped);
            else
                std::free(pOld);
        }
    }
    // The whole mapping at once: advice for part of it would split it in two, and mremap moves only a single
    // mapping.
    objsource::AdviseHugePagesWholeMapping(p, nNewMapped, static_cast<char*>(p) + nUsed);
    return p;
}
#endif

// Types whose objects may be moved to another address byte for byte, leaving nothing behind to destroy.
template <class T>
struct IsRelocatable : std::is_trivially_copyable<T> {};
// A reference-counting pointer is one address: its count lives in the object it points to.
template <class T>
struct IsRelocatable<orv::CRefPtr<T>> : std::true_type {};

template <class T>
class GrowableArray {
    static_assert(IsRelocatable<T>::value, "entries are moved with realloc");

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    GrowableArray() = default;
    GrowableArray(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    GrowableArray(const GrowableArray& o) { assign(o.begin(), o.end()); }
    GrowableArray(GrowableArray&& o) noexcept { steal(o); }
    GrowableArray& operator=(const GrowableArray& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    GrowableArray& operator=(GrowableArray&& o) noexcept {
        if (this != &o) {
            release();
            steal(o);
        }
        return *this;
    }
    GrowableArray& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~GrowableArray() { release(); }

    // The capacity a full array grows to: doubling keeps n appends to O(n) entry moves. The first entry gets a
    // slot of its own: a model of a group per point holds one element array per group.
    static constexpr size_t GrownCapacity(size_t nCapacity) {
        return nCapacity == 0 ? 1 : nCapacity < 4 ? 4 : nCapacity * 2;
    }

    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    size_t capacity() const { return m_nCapacity; }
    T* data() { return m_p; }
    const T* data() const { return m_p; }
    T* begin() { return m_p; }
    T* end() { return m_p + m_nSize; }
    const T* begin() const { return m_p; }
    const T* end() const { return m_p + m_nSize; }
    T& operator[](size_t i) { return m_p[i]; }
    const T& operator[](size_t i) const { return m_p[i]; }
    T& front() { return m_p[0]; }
    const T& front() const { return m_p[0]; }
    T& back() { return m_p[m_nSize - 1]; }
    const T& back() const { return m_p[m_nSize - 1]; }
    T& at(size_t i) {
        if (i >= m_nSize) throw std::out_of_range("GrowableArray::at");
        return m_p[i];
    }
    const T& at(size_t i) const { return const_cast<GrowableArray*>(this)->at(i); }

    void reserve(size_t n) {
        if (n > m_nCapacity) reallocate(n);
    }
    void clear() {
        destroy(m_p, m_p + m_nSize);
        m_nSize = 0;
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    template <class... A>
    T& emplace_back(A&&... args) {
        if (m_nSize == m_nCapacity) {
            // the arguments may refer to an entry that the growth moves
            T value(std::forward<A>(args)...);
            reallocate(GrownCapacity(m_nCapacity));
            return *new (m_p + m_nSize++) T(std::move(value));
        }
        return *new (m_p + m_nSize++) T(std::forward<A>(args)...);
    }
    void pop_back() {
        --m_nSize;
        m_p[m_nSize].~T();
    }
    // New entries are value-initialised, as std::vector's are.
    void resize(size_t n) {
        if (n < m_nSize) {
            destroy(m_p + n, m_p + m_nSize);
        } else {
            reserve(n);
            for (size_t i = m_nSize; i < n; ++i) new (m_p + i) T();
        }
        m_nSize = n;
    }
    // The size n, the entries from the old size on not written: for entries that the caller writes, byte for
    // byte, before any is read.
    void resize_for_overwrite(size_t n) {
        static_assert(std::is_trivially_copyable<T>::value, "entries are written as bytes");
        reserve(n);
        m_nSize = n;
    }
    void assign(const T* first, const T* last) {
        const size_t n = static_cast<size_t>(last - first);
        if (n > m_nCapacity) {
            // a fresh block, so that a source inside this array stays readable while it is copied
            GrowableArray fresh;
            fresh.reallocate(n);
            for (size_t i = 0; i < n; ++i) new (fresh.m_p + i) T(first[i]);
            fresh.m_nSize = n;
            *this = std::move(fresh);
            return;
        }
        clear();
        for (size_t i = 0; i < n; ++i) new (m_p + i) T(first[i]);
        m_nSize = n;
    }
    void swap(GrowableArray& o) noexcept {
        std::swap(m_p, o.m_p);
        std::swap(m_nSize, o.m_nSize);
        std::swap(m_nCapacity, o.m_nCapacity);
    }

    bool operator==(const GrowableArray& o) const { return Equal(*this, o); }
    bool operator!=(const GrowableArray& o) const { return !Equal(*this, o); }
    friend bool operator==(const GrowableArray& a, const std::vector<T>& b) { return Equal(a, b); }
    friend bool operator==(const std::vector<T>& a, const GrowableArray& b) { return Equal(b, a); }
    friend bool operator!=(const GrowableArray& a, const std::vector<T>& b) { return !Equal(a, b); }
    friend bool operator!=(const std::vector<T>& a, const GrowableArray& b) { return !Equal(b, a); }

private:
    template <class B>
    static bool Equal(const GrowableArray& a, const B& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }
    static void destroy(T* first, T* last) {
        if (!std::is_trivially_destructible<T>::value)
            for (; first != last; ++first) first->~T();
    }
    void reallocate(size_t n) {
        if (n > size_t(-1) / sizeof(T) - kSlackEntries) throw std::length_error("GrowableArray too long");
#if defined(__linux__)
        if (IsMapped(n)) {
            void* p = GrowIntoMapping(static_cast<void*>(m_p), IsMapped(m_nCapacity) ? MappedBytes(m_nCapacity) : 0,
                                      m_nSize * sizeof(T), MappedBytes(n));
            if (!p) throw std::bad_alloc();
            m_p = static_cast<T*>(p);
            m_nCapacity = n;
            return;
        }
#endif
        void* p = std::realloc(static_cast<void*>(m_p), n * sizeof(T));
        if (!p) throw std::bad_alloc();
        m_p = static_cast<T*>(p);
        m_nCapacity = n;
    }
    void release() {
        destroy(m_p, m_p + m_nSize);
#if defined(__linux__)
        if (IsMapped(m_nCapacity)) {
            munmap(static_cast<void*>(m_p), MappedBytes(m_nCapacity));
            m_p = nullptr;
        }
#endif
        std::free(static_cast<void*>(m_p));
        m_p = nullptr;
        m_nSize = m_nCapacity = 0;
    }
    // A block is mapped exactly when its capacity is large, so the capacity alone says how to free it.
    static constexpr size_t kSlackEntries = 4096; // room for rounding a mapping up to whole pages
#if defined(__linux__)
    static bool IsMapped(size_t nCapacity) { return nCapacity * sizeof(T) >= kMappedArrayBytes; }
    static size_t MappedBytes(size_t nCapacity) { return MappedBytesFor(nCapacity * sizeof(T)); }
#endif
    void steal(GrowableArray& o) {
        m_p = o.m_p;
        m_nSize = o.m_nSize;
        m_nCapacity = o.m_nCapacity;
        o.m_p = nullptr;
        o.m_nSize = o.m_nCapacity = 0;
    }

    T* m_p = nullptr;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};

} // namespace objImporter
