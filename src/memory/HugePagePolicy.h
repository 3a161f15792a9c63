// Whether asking for huge pages pays, decided from what a fault costs in this process. A huge page is one fault
// instead of 512 while the system has free 2 MiB blocks at hand; on a virtual machine whose host takes back
// freed memory, a huge fault after idle can cost several times the 512 small faults it saves. So the first
// fault of every large advised range is timed (two clock reads, never in a loop that fills memory) against the
// small-page cost measured once, and the advice stops while huge faults are dear, probing again now and then. A
// dear probe is confirmed on the range's next page before the advice stops.
#pragma once

#include <cstddef>
#include <mutex>

namespace objsource {

class HugePagePolicy {
public:
    using Clock = double (*)(); // seconds, monotonic

    // kProbe: advise, and time the range's first fault where it can be found untouched.
    enum class Step { kSkip, kProbe };

    // bEnabled: the system grants huge pages on request at all.
    HugePagePolicy(Clock clock, bool bEnabled) : m_clock(clock), m_bEnabled(bEnabled) {}

    // What to do for the next large range.
    Step Next();
    // A probe's result: the first touch of a huge page took this long. Returns whether advising goes on.
    bool Record(double dHugeFaultSeconds);
    // The cost of 2 MiB in small pages, measured once (on the first call) with the clock.
    double SmallPagesSeconds();
    // Advises [p, p + nBytes), a range of whole huge pages (or, with bWholeMapping, a whole mapping), following
    // Next(); a probe touches the first huge page from pFresh on that nothing has touched yet. Returns whether
    // the range is left advised. A whole mapping that is skipped is told no huge pages, since it may have been
    // advised before and grown since.
    bool Advise(void* p, size_t nBytes, const void* pFresh, bool bWholeMapping);

    bool Advising() const;

    // A huge fault dearer than this share of the same bytes in small pages stops the advice: at a tie the huge
    // page still wins, by the TLB misses it saves later.
    static constexpr double kDearFactor = 1.25;
    // Skips after a dear probe: doubled after each further dear one, since a probe then costs a dear fault.
    static constexpr unsigned kFirstBackoff = 8;
    static constexpr unsigned kMaxBackoff = 128;

private:
    // The first touch of the untouched huge page at pPage, timed.
    double TimeFault(char* pPage);

    mutable std::mutex m_mutex; // the process's loads may run on several threads
    Clock m_clock;
    bool m_bEnabled;
    unsigned m_nSkip = 0;    // ranges left to skip before the next probe
    unsigned m_nBackoff = 0; // the last skip count, 0 while huge faults are cheap
    double m_dSmallSeconds = -1;
};

// The process's policy, on the steady clock and the kernel's setting.
HugePagePolicy& ProcessHugePagePolicy();

} // namespace objsource
