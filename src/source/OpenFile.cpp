#include "source/source.h"

#if !defined(_WIN32)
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
