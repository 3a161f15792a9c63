// The huge-page advice follows what a probed fault costs: the clock is scripted, so the figures are the test's,
// while the advice itself goes to a real mapping and is read back from the kernel's view of it.
#include <gtest/gtest.h>

#include "memory/HugePagePolicy.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using objsource::HugePagePolicy;
using Step = HugePagePolicy::Step;

// The times the clock gives, in turn: the small-page timing's start and end come first, then each huge fault's.
std::vector<double> g_times;
size_t g_nCalls = 0;
double ScriptedClock() { return g_nCalls < g_times.size() ? g_times[g_nCalls++] : 1e6; }
void Script(std::vector<double> times) {
    g_times = std::move(times);
    g_nCalls = 0;
}

// 32 small pages in 32 us: 2 MiB of small pages cost 512 us.
constexpr double kSmallStart = 0, kSmallEnd = 32e-6;

// The VmFlags line of the mapping that holds p: "hg" is advised, "nh" told no huge pages.
std::string VmFlags(const void* p) {
    std::ifstream in("/proc/self/smaps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    bool bInside = false;
    for (std::string line; std::getline(in, line);) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.find(':') > line.find('-') && head >> std::hex >> lo >> dash >> hi && dash == '-') {
            bInside = lo <= a && a < hi;
        } else if (bInside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}
bool Has(const std::string& flags, const char* flag) {
    return flags.find(std::string(" ") + flag) != std::string::npos;
}

class Mapping {
public:
    explicit Mapping(size_t nBytes) : m_nBytes(nBytes) {
        // twice the size, so that an aligned run of whole huge pages is inside
        m_pRaw = mmap(nullptr, 2 * nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pRaw);
        m_p = reinterpret_cast<char*>((raw + kHuge - 1) & ~uintptr_t(kHuge - 1));
    }
    ~Mapping() { munmap(m_pRaw, 2 * m_nBytes); }
    char* p() const { return m_p; }
    static constexpr size_t kHuge = 2 * 1024 * 1024;

private:
    size_t m_nBytes;
    void* m_pRaw;
    char* m_p;
};

TEST(HugePagePolicy, DearFaultsTurnTheAdviceOffUntilAProbeFindsThemCheap) {
    HugePagePolicy policy(ScriptedClock, true);
    // 8 ms for the first huge fault and for the next page's, against 512 us in small pages
    Script({kSmallStart, kSmallEnd, 1.0, 1.008, 2.0, 2.008});
    Mapping a(4 * Mapping::kHuge);
    EXPECT_FALSE(policy.Advise(a.p(), 4 * Mapping::kHuge, a.p(), false));
    EXPECT_EQ(g_nCalls, 6u);
    EXPECT_FALSE(policy.Advising());
    const std::string flags = VmFlags(a.p());
    EXPECT_TRUE(Has(flags, "nh")) << flags;
    EXPECT_FALSE(Has(flags, "hg")) << flags;

    // the skipped ranges are not advised and cost no clock call
    for (unsigned i = 0; i < HugePagePolicy::kFirstBackoff; ++i) EXPECT_EQ(policy.Next(), Step::kSkip) << i;
    EXPECT_EQ(g_nCalls, 6u);

    // the next probe: 0.1 ms, cheap again, and no second one
    Script({3.0, 3.0001});
    Mapping b(4 * Mapping::kHuge);
    EXPECT_TRUE(policy.Advise(b.p(), 4 * Mapping::kHuge, b.p(), false));
    EXPECT_EQ(g_nCalls, 2u);
    EXPECT_TRUE(policy.Advising());
    EXPECT_TRUE(Has(VmFlags(b.p()), "hg")) << VmFlags(b.p());
}

// A dear first fault followed by a cheap one is the process paying once: the advice goes on. Where the range
// has no second untouched page, the first fault decides.
TEST(HugePagePolicy, ASecondProbeTellsOneDearFaultFromDearFaults) {
    struct Case {
        const char* what;
        size_t nPages;
        bool bTouchSecond;
        bool bAdvised;
        size_t nClockCalls;
    };
    const Case cases[] = {
        {"second page cheap", 4, false, true, 6},
        {"second page touched", 4, true, false, 4},
        {"a range of one page", 1, false, false, 4},
    };
    for (const Case& c : cases) {
        HugePagePolicy policy(ScriptedClock, true);
        Script({kSmallStart, kSmallEnd, 1.0, 1.008, 2.0, 2.0001});
        Mapping a(4 * Mapping::kHuge);
        if (c.bTouchSecond) a.p()[Mapping::kHuge] = 1;
        EXPECT_EQ(policy.Advise(a.p(), c.nPages * Mapping::kHuge, a.p(), false), c.bAdvised) << c.what;
        EXPECT_EQ(policy.Advising(), c.bAdvised) << c.what;
        EXPECT_EQ(g_nCalls, c.nClockCalls) << c.what;
        EXPECT_TRUE(Has(VmFlags(a.p()), c.bAdvised ? "hg" : "nh")) << c.what << ": " << VmFlags(a.p());
    }
}

TEST(HugePagePolicy, DearProbesBackOffAndACheapOneEndsTheBackoff) {
    HugePagePolicy policy(ScriptedClock, true);
    Script({kSmallStart, kSmallEnd});
    policy.SmallPagesSeconds();
    // a fault a little dearer than 1.25 x the small pages is dear; one at that figure is not
    EXPECT_TRUE(policy.Record(HugePagePolicy::kDearFactor * 512e-6));
    EXPECT_FALSE(policy.Record(1.5 * 512e-6));
    auto skips = [&] {
        unsigned n = 0;
        while (policy.Next() == Step::kSkip) ++n;
        return n;
    };
    EXPECT_EQ(skips(), HugePagePolicy::kFirstBackoff);
    EXPECT_FALSE(policy.Record(5e-3));
    EXPECT_EQ(skips(), 2 * HugePagePolicy::kFirstBackoff);
    for (int i = 0; i < 10; ++i) policy.Record(5e-3);
    EXPECT_EQ(skips(), HugePagePolicy::kMaxBackoff);
    EXPECT_TRUE(policy.Record(1e-4));
    EXPECT_EQ(policy.Next(), Step::kProbe);
    EXPECT_FALSE(policy.Record(5e-3));
    EXPECT_EQ(skips(), HugePagePolicy::kFirstBackoff);
}

TEST(HugePagePolicy, ProbesOnlyAnUntouchedPageAndTellsASkippedWholeMappingNoHugePages) {
    HugePagePolicy policy(ScriptedClock, true);
    Script({kSmallStart, kSmallEnd});
    policy.SmallPagesSeconds();
    Mapping a(4 * Mapping::kHuge);
    a.p()[Mapping::kHuge + 4096] = 1; // the second huge page is no longer untouched
    // fresh from inside the first page: the first whole page from there on is the touched one, so no probe
    Script({});
    EXPECT_TRUE(policy.Advise(a.p(), 4 * Mapping::kHuge, a.p() + 1, false));
    EXPECT_EQ(g_nCalls, 0u);
    // fresh from the third page on: probed there
    Script({1.0, 1.0001});
    EXPECT_TRUE(policy.Advise(a.p(), 4 * Mapping::kHuge, a.p() + 2 * Mapping::kHuge, false));
    EXPECT_EQ(g_nCalls, 2u);

    // a whole mapping skipped while huge faults are dear
    EXPECT_FALSE(policy.Record(5e-3));
    Mapping b(4 * Mapping::kHuge);
    EXPECT_FALSE(policy.Advise(b.p(), 4 * Mapping::kHuge, b.p(), true));
    EXPECT_TRUE(Has(VmFlags(b.p()), "nh")) << VmFlags(b.p());
}

TEST(HugePagePolicy, WithoutHugePagesOnRequestNothingIsAdvisedOrTimed) {
    HugePagePolicy policy(ScriptedClock, false);
    Script({});
    Mapping a(4 * Mapping::kHuge);
    EXPECT_FALSE(policy.Advise(a.p(), 4 * Mapping::kHuge, a.p(), true));
    EXPECT_EQ(policy.Next(), Step::kSkip);
    EXPECT_EQ(g_nCalls, 0u);
    const std::string flags = VmFlags(a.p());
    EXPECT_FALSE(Has(flags, "hg") || Has(flags, "nh")) << flags;
}

} // namespace

#endif
