// A load runs in a floating-point environment of its own: the host may have unmasked exceptions (so that ordinary
// input, a zero w or a value past the float range, would trap) or chosen another rounding mode (so that the
// triangles would depend on it). The guard saves the thread's environment, runs the load with every exception
// masked, rounding to nearest and no flush to zero, and puts the host's environment back as it found it,
// raised flags included, however the load ends.
#pragma once

#include <cfenv>
#include <cstdint>

class CFloatEnvironmentGuard {
public:
    CFloatEnvironmentGuard();
    ~CFloatEnvironmentGuard();
    CFloatEnvironmentGuard(const CFloatEnvironmentGuard&) = delete;
    CFloatEnvironmentGuard& operator=(const CFloatEnvironmentGuard&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    // the x87 environment as fnstenv stores it (control, status and tag words, the last instruction), and MXCSR
    uint8_t m_x87[28];
    uint32_t m_nMxcsr;
#else
    std::fenv_t m_host;
#endif
};
