// Sources that cannot seek, for the reader tests on Linux: a FIFO in a directory of the test's choosing and an
// anonymous pipe named through /proc, each fed by a writer thread.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "orv/StringTrans.h"
#include "../test_process.h"

namespace sourcetest {

class Fifo {
public:
    explicit Fifo(const std::filesystem::path& dir = std::filesystem::temp_directory_path()) {
        m_path =
            (dir / ("objimporter-fifo-" + std::to_string(testprocess::ProcessId()) + "-" + std::to_string(ms_nCount++)))
                .string();
        std::remove(m_path.c_str());
        m_bMade = mkfifo(m_path.c_str(), 0600) == 0;
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    ~Fifo() {
        DropStandIn();
        std::remove(m_path.c_str());
    }
    bool Made() const { return m_bMade; }
    std::wstring Path() const { return orv::GStdStringTrans::StringToWString(m_path); }
    // A write end that is open before the reader comes, so that the reader never finds a pipe without writer.
    // A stand-in reader keeps the first writes from failing until the real reader is there.
    int OpenWriteEnd() {
        m_nStandIn = open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
        return open(m_path.c_str(), O_WRONLY);
    }
    // After the first nWritten bytes: waits until the real reader has taken some, then drops the stand-in, so
    // that the writer learns when the reader goes.
    void AwaitReader(int fd, size_t nWritten) {
        for (int i = 0; i < 10000; ++i) {
            int nQueued = 0;
            if (ioctl(fd, FIONREAD, &nQueued) != 0 || size_t(nQueued) < nWritten) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DropStandIn();
    }
    // Once the reader is done: a writer still blocked on a full pipe then fails instead of waiting for ever.
    void DropStandIn() {
        if (m_nStandIn >= 0) close(m_nStandIn);
        m_nStandIn = -1;
    }

private:
    static inline int ms_nCount = 0;
    std::string m_path;
    bool m_bMade = false;
    int m_nStandIn = -1;
};

// Writes bytes to a write end on a thread of its own and closes it; a reader that leaves early ends the write
// with an error, not a signal.
class Feeder {
public:
    Feeder(int fd, std::string bytes) : m_previous(std::signal(SIGPIPE, SIG_IGN)), m_bytes(std::move(bytes)) {
        m_thread = std::thread([this, fd] {
            size_t n = 0;
            for (ssize_t w; n < m_bytes.size() && (w = write(fd, m_bytes.data() + n, m_bytes.size() - n)) > 0;)
                n += size_t(w);
            close(fd);
        });
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    ~Feeder() {
        m_thread.join();
        std::signal(SIGPIPE, m_previous);
    }

private:
    void (*m_previous)(int);
    std::string m_bytes;
    std::thread m_thread;
};

// An anonymous pipe whose read end a reader opens by name, as /dev/stdin names a shell's pipe.
class Pipe {
public:
    Pipe() { m_bMade = pipe2(m_fd, O_CLOEXEC) == 0; }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() { CloseReadEnd(), CloseWriteEnd(); }
    bool Made() const { return m_bMade; }
    std::wstring Path() const { return L"/proc/self/fd/" + std::to_wstring(m_fd[0]); }
    // The write end, now the caller's to close.
    int TakeWriteEnd() {
        const int fd = m_fd[1];
        m_fd[1] = -1;
        return fd;
    }
    // Once the reader is done, as Fifo::DropStandIn.
    void CloseReadEnd() { Close(m_fd[0]); }

private:
    void CloseWriteEnd() { Close(m_fd[1]); }
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int m_fd[2] = {-1, -1};
    bool m_bMade = false;
};

} // namespace sourcetest
#endif
