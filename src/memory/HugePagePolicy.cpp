#include "memory/HugePagePolicy.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <time.h>
#endif

#include "memory/HugePages.h"

namespace objsource {

namespace {

#if defined(__linux__)
constexpr size_t kSmallPage = 4096;
// Enough small faults to see past the clock's own cost, few enough to cost nothing.
constexpr size_t kSmallPagesTimed = 32;

double SteadySeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The kernel's setting, "always [madvise] never": huge pages come on request unless it is "never".
bool HugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    if (!std::getline(in, s)) return false;
    return s.find("[always]") != std::string::npos || s.find("[madvise]") != std::string::npos;
}

// No page of the huge page at p is present yet, so that touching it makes the one fault to be timed.
bool Untouched(char* p) {
    unsigned char resident[kHugePageBytes / kSmallPage];
    if (mincore(p, kHugePageBytes, resident) != 0) return false;
    return std::all_of(std::begin(resident), std::end(resident), [](unsigned char c) { return (c & 1) == 0; });
}
#endif

} // namespace

HugePagePolicy::Step HugePagePolicy::Next() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bEnabled) return Step::kSkip;
    if (m_nSkip) {
        --m_nSkip;
        return Step::kSkip;
    }
    return Step::kProbe;
}

bool HugePagePolicy::Advising() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bEnabled && m_nSkip == 0;
}

double HugePagePolicy::SmallPagesSeconds() {
    std::lock_guard<std::mutex> lock(m_mutex);
#if defined(__linux__)
    if (m_dSmallSeconds < 0) {
        const size_t nBytes = kSmallPagesTimed * kSmallPage;
        void* pMap = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pMap == MAP_FAILED) return m_dSmallSeconds = 1e9; // no figure: huge pages stay advised, as before
#if defined(MADV_NOHUGEPAGE)
        madvise(pMap, nBytes, MADV_NOHUGEPAGE);
#endif
        volatile char* p = static_cast<char*>(pMap);
        const double t0 = m_clock();
        for (size_t i = 0; i < nBytes; i += kSmallPage) p[i] = 0;
        const double t1 = m_clock();
        munmap(pMap, nBytes);
        m_dSmallSeconds = (t1 - t0) * double(kHugePageBytes / nBytes);
    }
#endif
    return m_dSmallSeconds < 0 ? 1e9 : m_dSmallSeconds;
}

bool HugePagePolicy::Record(double dHugeFaultSeconds) {
    const double dSmall = SmallPagesSeconds();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (dHugeFaultSeconds <= kDearFactor * dSmall) {
        m_nBackoff = m_nSkip = 0;
        return true;
    }
    m_nBackoff = m_nBackoff ? std::min(2 * m_nBackoff, kMaxBackoff) : kFirstBackoff;
    m_nSkip = m_nBackoff;
    return false;
}

double HugePagePolicy::TimeFault(char* pPage) {
    const double t0 = m_clock();
    *reinterpret_cast<volatile char*>(pPage) = 0;
    return m_clock() - t0;
}

bool HugePagePolicy::Advise(void* p, size_t nBytes, const void* pFresh, bool bWholeMapping) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (Next() == Step::kSkip) {
        if (bWholeMapping && m_bEnabled) madvise(p, nBytes, MADV_NOHUGEPAGE);
        return false;
    }
    madvise(p, nBytes, MADV_HUGEPAGE);
    const uintptr_t fresh = reinterpret_cast<uintptr_t>(pFresh);
    const uintptr_t page = (fresh + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    char* pPage = reinterpret_cast<char*>(page);
    if (page < fresh || pPage + kHugePageBytes > static_cast<char*>(p) + nBytes || !Untouched(pPage)) return true;
    const double dSmall = SmallPagesSeconds(); // measured before the clock runs for the huge fault
    double dFault = TimeFault(pPage);
    // A process's first huge faults may pay once for what later ones find ready: a dear probe is told from dear
    // faults by the next untouched page of the range.
    char* pNext = pPage + kHugePageBytes;
    if (dFault > kDearFactor * dSmall && pNext + kHugePageBytes <= static_cast<char*>(p) + nBytes && Untouched(pNext))
        dFault = TimeFault(pNext);
    if (Record(dFault)) return true;
    madvise(p, nBytes, MADV_NOHUGEPAGE); // the rest of the range in small pages
    return false;
#else
    (void)p, (void)nBytes, (void)pFresh, (void)bWholeMapping;
    return false;
#endif
}

HugePagePolicy& ProcessHugePagePolicy() {
#if defined(__linux__)
    static HugePagePolicy policy(SteadySeconds, HugePagesOnRequest());
#else
    static HugePagePolicy policy(nullptr, false);
#endif
    return policy;
}

} // namespace objsource
