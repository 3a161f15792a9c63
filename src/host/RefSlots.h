// A node's references to its children or renderables, as a count and one pointer: the only one itself, or an
// array grown with realloc. A node of one renderable (one per group) then takes the allocator's minimum, and a
// root of a million children costs eight bytes each, with no copy of the array left behind as it grows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace orv {
namespace refslots {

template <class T>
T* At(uint32_t n, void* p, size_t i) {
    return n == 1 ? static_cast<T*>(p) : static_cast<T**>(p)[i];
}

// Takes a reference to the item.
template <class T>
void Append(uint32_t& n, void*& p, T* pItem) {
    if (n == UINT32_MAX) throw std::length_error("too many references in one node");
    if (n == 0) {
        p = pItem;
    } else if (n == 1) {
        void* pArray = std::malloc(2 * sizeof(T*));
        if (!pArray) throw std::bad_alloc();
        static_cast<T**>(pArray)[0] = static_cast<T*>(p);
        p = pArray;
    } else if ((n & (n - 1)) == 0) { // full: the capacity is the count rounded up to a power of two
        void* pArray = std::realloc(p, size_t(n) * 2 * sizeof(T*));
        if (!pArray) throw std::bad_alloc();
        p = pArray;
    }
    if (n >= 1) static_cast<T**>(p)[n] = pItem;
    ++n;
    pItem->Ref();
}

template <class T>
void Release(uint32_t& n, void*& p) {
    for (uint32_t i = 0; i < n; ++i) At<T>(n, p, i)->Unref();
    if (n > 1) std::free(p);
    n = 0;
    p = nullptr;
}

} // namespace refslots
} // namespace orv
