// A load runs in a floating-point environment of its own: the host may have unmasked exceptions (so that ordinary
// input, a zero w or a value past the float range, would trap) or chosen another rounding mode (so that the
// triangles would depend on it). The guard saves the thread's environment, runs the load with every exception
// masked, rounding to nearest and no flush to zero, and puts the host's environment back as it found it,
// raised flags included, however the load ends.
#pragma once

#include <cfenv>

class CFloatEnvironmentGuard {
public:
    // The default environment is the one every result is made for; mingw's covers x87 and SSE, as glibc's does.
    CFloatEnvironmentGuard() {
        std::fegetenv(&m_host);
        std::fesetenv(FE_DFL_ENV);
    }
    ~CFloatEnvironmentGuard() { std::fesetenv(&m_host); }
    CFloatEnvironmentGuard(const CFloatEnvironmentGuard&) = delete;
    CFloatEnvironmentGuard& operator=(const CFloatEnvironmentGuard&) = delete;

private:
    std::fenv_t m_host;
};
