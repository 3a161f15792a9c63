// Files the tool makes for itself beside the user's (an output's temporary, the copy or link of standard input):
// made under names nobody can guess, never in place of something already there, and removed when a signal ends
// the tool while they exist.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "objimport.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#endif

namespace objimport {

namespace {

std::string RandomText() {
    uint64_t n = 0;
    try {
        std::random_device device;
        n = (uint64_t(device()) << 32) ^ device();
    } catch (...) {}
    // without a source of randomness the name still differs between calls, though it can then be guessed
    static std::atomic<uint64_t> s_nCalls{0};
    n ^= uint64_t(reinterpret_cast<uintptr_t>(&n)) * 0x9E3779B97F4A7C15ull ^ ++s_nCalls;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string text;
    for (int i = 0; i < 13; ++i, n >>= 5) text += kDigits[n & 31];
    return text;
}

#if !defined(_WIN32)
// One slot per file that exists now: a signal handler reads the slots, so they are plain memory with an atomic
// state each, never moved or freed while armed. A batch writes one output per worker at a time.
constexpr size_t kSlots = 2048;
enum : int { kFree = 0, kBusy = 1, kArmed = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char* pPath = nullptr;
    size_t nCapacity = 0;
};
Slot g_slots[kSlots];

// Every signal whose default ends the process and that a handler can catch. Only those left at their default
// are taken: an ignored one stays ignored, and one that someone else handles (a sanitizer) stays theirs.
const int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
                        SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];

extern "C" void RemoveAndRaise(int nSignal) {
    const int nSaved = errno;
    for (Slot& slot : g_slots)
        if (slot.state.load() == kArmed) unlink(slot.pPath);
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == nSignal) sigaction(nSignal, &g_previous[i], nullptr);
    // delivered once the handler returns, with the default action: the tool still dies of the signal
    raise(nSignal);
    errno = nSaved;
}

void InstallHandlers() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        for (size_t i = 0; i < kSignalCount; ++i) {
            if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
            if ((g_previous[i].sa_flags & SA_SIGINFO) || g_previous[i].sa_handler != SIG_DFL) continue;
            struct sigaction action = {};
            action.sa_handler = RemoveAndRaise;
            sigemptyset(&action.sa_mask);
            sigaction(kSignals[i], &action, nullptr);
        }
    });
}

// Between making a file and arming its slot, no handled signal may end the thread unnoticed.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int n : kSignals)
            if (n != SIGILL && n != SIGBUS && n != SIGFPE && n != SIGSEGV && n != SIGTRAP && n != SIGSYS)
                sigaddset(&set, n);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_previous;
};
#endif

} // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& strPath) {
#if defined(_WIN32)
    (void)strPath;
#else
    InstallHandlers();
    for (size_t i = 0; i < kSlots; ++i) {
        int nFree = kFree;
        if (!g_slots[i].state.compare_exchange_strong(nFree, kBusy)) continue;
        Slot& slot = g_slots[i];
        if (slot.nCapacity < strPath.size() + 1) {
            delete[] slot.pPath; // not armed: no handler reads it
            slot.pPath = new char[strPath.size() + 1];
            slot.nCapacity = strPath.size() + 1;
        }
        std::memcpy(slot.pPath, strPath.c_str(), strPath.size() + 1);
        slot.state.store(kArmed);
        m_nSlot = i;
        return;
    }
#endif
}

RemoveOnSignal::~RemoveOnSignal() { Release(); }

void RemoveOnSignal::Release() {
#if !defined(_WIN32)
    if (m_nSlot == kNoSlot) return;
    g_slots[m_nSlot].state.store(kFree);
    m_nSlot = kNoSlot;
#endif
}

FILE* CreateScratchFile(const std::string& strPrefix, const std::string& strSuffix, std::string& strName,
                        std::unique_ptr<RemoveOnSignal>& guard, std::string& strError) {
    // a name taken (by chance or by a file planted there) is passed over, a few times at most
    for (int nTry = 0; nTry < 16; ++nTry) {
        const std::string strTry = strPrefix + RandomText() + strSuffix;
#if defined(_WIN32)
        // CREATE_NEW never opens what exists, and with OPEN_REPARSE_POINT a link counts as existing
        HANDLE h = CreateFileW(Utf8ToWide(strTry).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD nError = GetLastError();
            if (nError == ERROR_FILE_EXISTS || nError == ERROR_ALREADY_EXISTS) continue;
            strError = "error " + std::to_string(nError);
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(Utf8ToWide(strTry).c_str());
            strError = "no descriptor for the file";
            return nullptr;
        }
        FILE* f = _fdopen(fd, "wb");
        if (!f) {
            _close(fd);
            DeleteFileW(Utf8ToWide(strTry).c_str());
            strError = "no stream for the file";
            return nullptr;
        }
        strName = strTry;
        guard = std::make_unique<RemoveOnSignal>(strTry);
        return f;
#else
        SignalsHeld held;
        const int fd = open(strTry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            strError = std::strerror(errno);
            return nullptr;
        }
        auto armed = std::make_unique<RemoveOnSignal>(strTry);
        FILE* f = fdopen(fd, "wb");
        if (!f) {
            strError = std::strerror(errno);
            close(fd);
            unlink(strTry.c_str());
            return nullptr;
        }
        strName = strTry;
        guard = std::move(armed);
        return f;
#endif
    }
    strError = "every name tried is taken";
    return nullptr;
}

} // namespace objimport
