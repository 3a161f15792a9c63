// What every measuring program shares: a clock, the process's peak resident memory, and the one result line
// that the runner reads ("RESULT key=value ...").
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A moment of the timed phase: the wall clock and this process's own CPU seconds, so that the phase's user and
// system time leave out what comes before it and the teardown after it, as its wall time does.
struct Mark {
    Clock::time_point t;
    double user = 0, sys = 0;
    static Mark Now() {
        Mark m;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        m.t = Clock::now();
        m.user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) * 1e-6;
        m.sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) * 1e-6;
        return m;
    }
};

// VmHWM of this process in KiB; the runner takes the child's ru_maxrss too, this is for running a child by hand.
inline long PeakRssKib() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

inline int64_t FileBytes(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const int64_t n = ftello(f);
    std::fclose(f);
    return n;
}

class Result {
public:
    Result& Add(const char* key, double v) {
        char b[64];
        std::snprintf(b, sizeof b, " %s=%.9g", key, v);
        m_line += b;
        return *this;
    }
    // seconds, user_seconds and sys_seconds of the phase from a to b
    Result& Phase(const Mark& a, const Mark& b) {
        return Add("seconds", Seconds(a.t, b.t)).Add("user_seconds", b.user - a.user).Add("sys_seconds", b.sys - a.sys);
    }
    Result& Add(const char* key, const std::string& v) {
        m_line += ' ';
        m_line += key;
        m_line += '=';
        m_line += v;
        return *this;
    }
    void Print() const { std::printf("RESULT%s peak_kib=%ld\n", m_line.c_str(), PeakRssKib()); }

private:
    std::string m_line;
};

} // namespace bench
