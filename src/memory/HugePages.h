// Large arrays that the readers fill front to back: asking for huge pages on the part not yet touched turns
// 512 page faults into one, while the system has huge pages at hand (HugePagePolicy). Only Linux grants them on
// request; elsewhere this does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/HugePagePolicy.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace objsource {

constexpr size_t kHugePageBytes = 2 * 1024 * 1024;
// Room worth advising: below two pages, the whole pages inside an unaligned range may be none.
constexpr size_t kAdviseMinBytes = 2 * kHugePageBytes;

// Advises the whole 2 MiB pages inside [pBegin, pEnd), as far as the process's huge-page policy finds them worth
// it; a range smaller than one page is left alone. Returns whether the range is advised.
inline bool AdviseHugePages(const void* pBegin, const void* pEnd) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(pBegin) + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(pEnd) & ~uintptr_t(kHugePageBytes - 1);
    if (end <= begin) return false;
    void* p = reinterpret_cast<void*>(begin);
    return ProcessHugePagePolicy().Advise(p, end - begin, p, false);
#else
    (void)pBegin, (void)pEnd;
    return false;
#endif
}

// Gives the whole pages inside [pBegin, pEnd) back to the system, to come back zero when touched: for an array
// whose consumed entries are all zero bytes already, so that what it reads there later is what it held.
inline void ReleaseZeroPages(const void* pBegin, const void* pEnd) {
#if defined(__linux__)
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(pBegin) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(pEnd) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)pBegin, (void)pEnd;
#endif
}

// Advises a whole mapping, its unaligned ends included (advice for part of a mapping splits it in two), when the
// policy finds huge pages worth it; the bytes from pFresh on have not been touched.
inline void AdviseHugePagesWholeMapping(void* p, size_t nBytes, const void* pFresh) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    ProcessHugePagePolicy().Advise(p, nBytes, pFresh, true);
#else
    (void)p, (void)nBytes, (void)pFresh;
#endif
}

// Makes room for one more entry of a GrowableArray (memory/GrowableArray.h), grown as it grows itself, and
// advises the new room.
template <class V>
inline void GrowForOneMore(V& v) {
    if (v.size() < v.capacity()) return;
    const size_t nNew = V::GrownCapacity(v.capacity());
    v.reserve(nNew);
    if (nNew * sizeof(typename V::value_type) >= kAdviseMinBytes)
        AdviseHugePages(v.data() + v.size(), v.data() + v.capacity());
}

// The room behind the entries after a reserve, for a reader that then fills it.
template <class V>
inline void AdviseFreeRoom(V& v) {
    if ((v.capacity() - v.size()) * sizeof(typename V::value_type) >= kAdviseMinBytes)
        AdviseHugePages(v.data() + v.size(), v.data() + v.capacity());
}

} // namespace objsource
