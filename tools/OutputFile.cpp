// Outputs appear whole or not at all: written under a temporary name in the destination directory, then renamed
// over the destination, so that a failed write, a full disk or a killed process never leaves half a file.
#include <cerrno>
#include <cstring>

#include "objimport.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace objimport {

namespace {

std::string ErrnoText() { return errno ? std::strerror(errno) : "unknown reason"; }

bool MoveOverDestination(const std::string& strFrom, const std::string& strTo, std::string& strError) {
#if defined(_WIN32)
    // rename refuses an existing destination on Windows
    if (MoveFileExW(Utf8ToWide(strFrom).c_str(), Utf8ToWide(strTo).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    strError = "cannot be replaced: error " + std::to_string(GetLastError());
    return false;
#else
    errno = 0;
    if (std::rename(strFrom.c_str(), strTo.c_str()) == 0) return true;
    strError = "cannot be replaced: " + ErrnoText();
    return false;
#endif
}

} // namespace

void RemoveFile(const std::string& strPath) {
#if defined(_WIN32)
    _wremove(Utf8ToWide(strPath).c_str());
#else
    std::remove(strPath.c_str());
#endif
}

bool WriteWholeFile(const std::string& strPath, const std::vector<unsigned char>& data, std::string& strError) {
    std::string strTemp;
    std::unique_ptr<RemoveOnSignal> guard;
    errno = 0;
    FILE* f = CreateScratchFile(strPath + ".tmp", "", strTemp, guard, strError);
    if (!f) {
        strError = "cannot be written: " + strError;
        return false;
    }
    errno = 0;
    bool bOk = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (!bOk) strError = "write failed: " + ErrnoText();
    if (std::fclose(f) != 0 && bOk) {
        strError = "write failed: " + ErrnoText();
        bOk = false;
    }
    if (bOk) bOk = MoveOverDestination(strTemp, strPath, strError);
    if (!bOk) RemoveFile(strTemp);
    return bOk;
}

} // namespace objimport
