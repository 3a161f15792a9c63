#include "source/source.h"

#if !defined(_WIN32)
#include <sys/types.h>

#include "orv/StringTrans.h"
#endif

namespace {
FILE* Open(const std::wstring& strPath, bool bWrite) {
#if defined(_WIN32)
    return _wfopen(strPath.c_str(), bWrite ? L"wb" : L"rb");
#else
    return std::fopen(orv::GStdStringTrans::WstringToString(strPath).c_str(), bWrite ? "wb" : "rb");
#endif
}
} // namespace

FILE* OpenFileForReading(const std::wstring& strPath) { return Open(strPath, false); }
FILE* OpenFileForWriting(const std::wstring& strPath) { return Open(strPath, true); }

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
