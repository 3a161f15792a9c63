// The floating-point environment of a load. On x86 both units are set by hand, the same on Linux and Windows:
// under wine, mingw's fesetenv(FE_DFL_ENV) left MXCSR's rounding mode as the host had it, and setting the saved
// environment back left the load's SSE flags raised. The two units' registers are all there is to save.
#include "importer/FloatEnvironment.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {

// x87: all exceptions masked, rounding to nearest, the platform's default precision (53 bits on Windows, 64
// elsewhere). SSE: all exceptions masked, rounding to nearest, no flush to zero or denormals as zero, no flags.
#if defined(_WIN32)
constexpr uint16_t kX87Control = 0x027F;
#else
constexpr uint16_t kX87Control = 0x037F;
#endif
constexpr uint32_t kMxcsr = 0x1F80;

} // namespace

CFloatEnvironmentGuard::CFloatEnvironmentGuard() {
    // fnstenv masks the x87 exceptions as it stores; the control word is set just after
    __asm__ __volatile__("fnstenv %0" : "=m"(m_x87) : : "memory");
    __asm__ __volatile__("stmxcsr %0" : "=m"(m_nMxcsr) : : "memory");
    const uint16_t x87 = kX87Control;
    const uint32_t sse = kMxcsr;
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(sse) : "memory");
}

CFloatEnvironmentGuard::~CFloatEnvironmentGuard() {
    __asm__ __volatile__("fldenv %0" : : "m"(m_x87) : "memory");
    __asm__ __volatile__("ldmxcsr %0" : : "m"(m_nMxcsr) : "memory");
}

#else

CFloatEnvironmentGuard::CFloatEnvironmentGuard() {
    std::fegetenv(&m_host);
    std::fesetenv(FE_DFL_ENV);
}

CFloatEnvironmentGuard::~CFloatEnvironmentGuard() { std::fesetenv(&m_host); }

#endif
