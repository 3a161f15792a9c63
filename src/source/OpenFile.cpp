#include "source/source.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "orv/StringTrans.h"

namespace {
FILE* Open(const std::wstring& strPath, bool bWrite) {
#if defined(_WIN32)
    return _wfopen(strPath.c_str(), bWrite ? L"wb" : L"rb");
#else
    const std::string path = orv::GStdStringTrans::WstringToString(strPath);
    if (bWrite) return std::fopen(path.c_str(), "wb");
    // A plain open of a FIFO waits until some process opens it for writing, and a model can name one as its
    // material library. Opened without waiting, then read as usual; its size is unknown, so nothing is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
#endif
}
} // namespace

FILE* OpenFileForReading(const std::wstring& strPath) { return Open(strPath, false); }
FILE* OpenFileForWriting(const std::wstring& strPath) { return Open(strPath, true); }

namespace {
bool IsDirectory(FILE* pFile) {
#if defined(_WIN32)
    struct _stat64 st;
    return _fstat64(_fileno(pFile), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat st;
    return fstat(fileno(pFile), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}
} // namespace

bool OpenSource(const std::wstring& strPath, SourceFile& source) {
    errno = 0;
    source.file.reset(OpenFileForReading(strPath));
    source.nOpenError = source.file ? 0 : errno;
    // a directory opens for reading on Linux, and then reads as nothing
    if (source.file && IsDirectory(source.file.get())) {
        source.file.reset();
        source.nOpenError = EISDIR;
    }
    source.head.clear();
    // only a regular file's size tells what it holds; a pipe has none, and a device may say 0 and go on forever
    source.nSize = source.file ? GetRegularFileSize(source.file.get()) : -1;
    return source.file != nullptr;
}

std::wstring SystemErrorText(int nError) {
    char text[256] = "";
#if defined(_WIN32)
    strerror_s(text, sizeof text, nError);
    const char* pText = text;
#else
    // the GNU strerror_r, which may give a text of its own rather than fill the buffer
    const char* pText = strerror_r(nError, text, sizeof text);
#endif
    return orv::GStdStringTrans::StringToWString(pText);
}

bool CloseFile(FileHandle& file) { return std::fclose(file.release()) == 0; }

int64_t GetOpenFileSize(FILE* pFile) {
    // long is 32 bits on Windows: the 64-bit seek functions keep files past 2 GiB readable
#if defined(_WIN32)
    if (_fseeki64(pFile, 0, SEEK_END) != 0) return -1;
    int64_t nSize = _ftelli64(pFile);
    if (_fseeki64(pFile, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(pFile, 0, SEEK_END) != 0) return -1;
    int64_t nSize = static_cast<int64_t>(ftello(pFile));
    if (fseeko(pFile, 0, SEEK_SET) != 0) return -1;
#endif
    return nSize;
}

int64_t GetRegularFileSize(FILE* pFile) {
#if defined(_WIN32)
    struct _stat64 st;
    if (_fstat64(_fileno(pFile), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
#else
    struct stat st;
    if (fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
    return GetOpenFileSize(pFile);
}

size_t ReadFileAt(FILE* pFile, void* p, size_t n, int64_t nOffset) {
    char* const pTo = static_cast<char*>(p);
    size_t nGot = 0;
#if defined(_WIN32)
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pFile)));
    while (nGot < n) {
        const uint64_t nAt = static_cast<uint64_t>(nOffset) + nGot;
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(nAt);
        at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
        const DWORD nWant = n - nGot > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - nGot);
        DWORD nRead = 0;
        if (!ReadFile(h, pTo + nGot, nWant, &nRead, &at) || nRead == 0) break;
        nGot += nRead;
    }
#else
    while (nGot < n) {
        const ssize_t nRead = pread(fileno(pFile), pTo + nGot, n - nGot, static_cast<off_t>(nOffset + int64_t(nGot)));
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead <= 0) break;
        nGot += static_cast<size_t>(nRead);
    }
#endif
    return nGot;
}
