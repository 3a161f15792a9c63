// A buffer the text readers read into: on Linux aligned to huge pages and advised, since its pages are reused for
// every read of a load and are worth the fewest faults (and one grown for a very long line faults 2 MiB at a time).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "memory/HugePages.h"

namespace objsource {

#if defined(__linux__)
struct ReadBufferFree {
    void operator()(char* p) const { std::free(p); }
};
using ReadBuffer = std::unique_ptr<char[], ReadBufferFree>;
inline ReadBuffer MakeReadBuffer(size_t nBytes) {
    const size_t nRounded = (nBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = nullptr;
    if (posix_memalign(&p, kHugePageBytes, nRounded) != 0) throw std::bad_alloc();
    AdviseHugePages(p, static_cast<char*>(p) + nRounded);
    return ReadBuffer(static_cast<char*>(p));
}
#else
using ReadBuffer = std::unique_ptr<char[]>;
inline ReadBuffer MakeReadBuffer(size_t nBytes) { return ReadBuffer(new char[nBytes]); }
#endif

} // namespace objsource
