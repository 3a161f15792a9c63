#include "source/FileIdentity.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

std::wstring FileIdentity(FILE* pFile, const std::wstring& strFallback) {
#if defined(_WIN32)
    // The path as written is no key here: case, "." and "..", both slashes, trailing dots and spaces all name
    // the same file.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pFile)));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info))
        return std::to_wstring(info.dwVolumeSerialNumber) + L":" +
               std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
#else
    struct stat st;
    if (fstat(fileno(pFile), &st) == 0)
        return std::to_wstring(static_cast<unsigned long long>(st.st_dev)) + L":" +
               std::to_wstring(static_cast<unsigned long long>(st.st_ino));
#endif
    return strFallback;
}
