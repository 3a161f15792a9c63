// "-" as a file name: standard input for a model, standard output for the one file a command writes.
// A model's relative names (libraries, textures) resolve from the folder of the path it is loaded by, and for
// standard input the one folder that means anything is the current directory. Linux names standard input by
// path, so a symbolic link to it in the current directory is loaded, and the importer reads the stream behind it
// as it reads any pipe. Windows has no path for a pipe: standard input is copied to a file there instead. Either
// is removed afterwards.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "objimport.h"
#include "source/source.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace objimport {

namespace {

std::string ErrnoText() { return errno ? std::strerror(errno) : "unknown reason"; }

#if defined(_WIN32)
// The copy is made exclusively, so that a file planted at its name is neither written over nor removed after.
bool SpoolStandardInput(std::string& strSpool, std::string& strError) {
    _setmode(_fileno(stdin), _O_BINARY);
    std::unique_ptr<RemoveOnSignal> guard;
    std::string strWhy;
    FILE* out =
        CreateScratchFile(".objimport-stdin-" + std::to_string(long(_getpid())) + "-", ".tmp", strSpool, guard, strWhy);
    if (!out) {
        strError = "cannot copy standard input to the current directory: " + strWhy;
        return false;
    }
    std::vector<unsigned char> block(size_t(1) << 20);
    bool bOk = true;
    errno = 0;
    for (size_t n; bOk && (n = std::fread(block.data(), 1, block.size(), stdin)) > 0;)
        bOk = std::fwrite(block.data(), 1, n, out) == n;
    if (std::ferror(stdin)) {
        strError = "standard input cannot be read: " + ErrnoText();
        bOk = false;
    } else if (!bOk) {
        strError = "cannot copy standard input to " + strSpool + ": " + ErrnoText();
    }
    if (std::fclose(out) != 0 && bOk) {
        strError = "cannot copy standard input to " + strSpool + ": " + ErrnoText();
        bOk = false;
    }
    if (!bOk) RemoveFile(strSpool);
    return bOk;
}
#endif

} // namespace

InputFile::InputFile(const std::string& strName) : m_strName(strName), m_strLoadPath(strName) {}

InputFile::~InputFile() {
    if (!m_strSpool.empty()) RemoveFile(m_strSpool);
}

bool InputFile::IsStandardInput() const { return m_strName == kStandardStream; }

std::string InputFile::DisplayName() const { return IsStandardInput() ? "standard input" : m_strName; }

bool InputFile::Prepare(std::string& strError) {
    if (!IsStandardInput()) return true;
#if defined(_WIN32)
    std::string strSpool;
    if (!SpoolStandardInput(strSpool, strError)) return false;
    m_strSpool = strSpool;
    m_strLoadPath = strSpool;
#else
    (void)strError;
    static std::atomic<unsigned> s_nNext{0};
    const std::string strLink = ".objimport-stdin-" + std::to_string(long(getpid())) + "-" + std::to_string(s_nNext++);
    if (symlink("/proc/self/fd/0", strLink.c_str()) == 0) {
        // a load from a slow pipe is often ended by a signal: the link goes with it
        m_guard = std::make_unique<RemoveOnSignal>(strLink);
        m_strSpool = strLink;
        m_strLoadPath = strLink;
    } else {
        // a directory the tool cannot write to: the stream still loads, its names resolve from /dev/
        m_strLoadPath = "/dev/stdin";
    }
#endif
    return true;
}

int FinishStandardOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "objimport: standard output: write failed: %s\n", ErrnoText().c_str());
    return 1;
}

std::string OutputDisplayName(const std::string& strPath) {
    return strPath == kStandardStream ? "standard output" : strPath;
}

bool WriteOutput(const std::string& strPath, const std::vector<unsigned char>& data, std::string& strError) {
    if (strPath != kStandardStream) return WriteWholeFile(strPath, data, strError);
    if (IsTerminal(stdout)) {
        strError = "is a terminal; redirect it or name a file";
        return false;
    }
#if defined(_WIN32)
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    errno = 0;
    bool bOk = data.empty() || std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
    if (std::fflush(stdout) != 0) bOk = false;
    if (!bOk) strError = "write to standard output failed: " + ErrnoText();
    return bOk;
}

} // namespace objimport
