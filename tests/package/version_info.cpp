// Reads a file's version resource the way file properties and installers do (GetFileVersionInfoW) and checks it
// against the version of the build:  version_info FILE X.Y.Z PRODUCT
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Failures are counted rather than ending the run, so one run prints the result of every
// comparison.
int g_nFailures = 0;

// The wanted value is printed only on a mismatch. The temporary string behind c_str() lives until
// the wprintf call has finished.
void Expect(bool bOk, const wchar_t* what, const std::wstring& got, const std::wstring& wanted) {
    std::wprintf(L"%ls: %ls%ls\n", what, got.c_str(), bOk ? L"" : (L"  (expected " + wanted + L")").c_str());
    if (!bOk) ++g_nFailures;
}

std::wstring Dotted(DWORD nMs, DWORD nLs) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%u.%u.%u.%u", unsigned(HIWORD(nMs)), unsigned(LOWORD(nMs)), unsigned(HIWORD(nLs)),
                  unsigned(LOWORD(nLs)));
    return text;
}

// A value of the string table that the Translation entry names; empty when there is none.
std::wstring StringValue(const std::vector<BYTE>& info, const wchar_t* name) {
    // Mirrors an entry of the Translation array, a language and a code page of 16 bits each. Only
    // the first entry is used.
    struct Translation {
        WORD nLanguage, nCodePage;
    }* pTranslation = nullptr;
    UINT nBytes = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation), &nBytes) ||
        nBytes < sizeof(Translation))
        return L"";
    // The table's name is both numbers as four hex digits each, so 0x0409 and 0x04b0 lead to
    // "040904b0".
    wchar_t key[128];
    std::swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", pTranslation->nLanguage, pTranslation->nCodePage, name);
    wchar_t* pValue = nullptr;
    UINT nChars = 0;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&pValue), &nChars) || !pValue) return L"";
    // The pointer leads into info; the returned string is a copy and does not depend on it.
    return pValue;
}

} // namespace

// Exits with 0 when all values match, 1 when the file lacks the information or a value differs,
// and 2 for bad arguments.
int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fwprintf(stderr, L"usage: version_info FILE X.Y.Z PRODUCT\n");
        return 2;
    }
    const wchar_t* path = argv[1];
    const std::wstring version = argv[2], product = argv[3];
    unsigned nMajor = 0, nMinor = 0, nPatch = 0;
    // The numbers serve only to test the format; the comparisons below use the text as given.
    if (std::swscanf(version.c_str(), L"%u.%u.%u", &nMajor, &nMinor, &nPatch) != 3) {
        std::fwprintf(stderr, L"version_info: '%ls' is not X.Y.Z\n", version.c_str());
        return 2;
    }

    DWORD nHandle = 0;
    DWORD nSize = GetFileVersionInfoSizeW(path, &nHandle);
    std::vector<BYTE> info(nSize);
    if (nSize == 0 || !GetFileVersionInfoW(path, 0, nSize, info.data())) {
        std::fwprintf(stderr, L"version_info: %ls has no version resource (error %lu)\n", path, GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nBytes = 0;
    // A backslash alone asks for the fixed block. pFixed points into info, which must stay alive
    // and unchanged while it is used.
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &nBytes) ||
        nBytes < sizeof(VS_FIXEDFILEINFO) || pFixed->dwSignature != 0xFEEF04BD) {
        std::fwprintf(stderr, L"version_info: %ls has no fixed file information\n", path);
        return 1;
    }
    const std::wstring dotted = version + L".0";
    Expect(Dotted(pFixed->dwFileVersionMS, pFixed->dwFileVersionLS) == dotted, L"file version (fixed)",
           Dotted(pFixed->dwFileVersionMS, pFixed->dwFileVersionLS), dotted);
    Expect(Dotted(pFixed->dwProductVersionMS, pFixed->dwProductVersionLS) == dotted, L"product version (fixed)",
           Dotted(pFixed->dwProductVersionMS, pFixed->dwProductVersionLS), dotted);
    Expect(pFixed->dwFileType == VFT_DLL, L"file type", pFixed->dwFileType == VFT_DLL ? L"DLL" : L"not a DLL", L"DLL");

    std::wstring name = path;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of(L"\\/:") + 1);
    Expect(StringValue(info, L"FileVersion") == version, L"FileVersion", StringValue(info, L"FileVersion"), version);
    Expect(StringValue(info, L"ProductVersion") == version, L"ProductVersion", StringValue(info, L"ProductVersion"),
           version);
    Expect(StringValue(info, L"ProductName") == product, L"ProductName", StringValue(info, L"ProductName"), product);
    Expect(!StringValue(info, L"FileDescription").empty(), L"FileDescription", StringValue(info, L"FileDescription"),
           L"a description");
    // Compares with the name the file has now, including its case, so a renamed copy fails.
    Expect(StringValue(info, L"OriginalFilename") == name, L"OriginalFilename", StringValue(info, L"OriginalFilename"),
           name);
    return g_nFailures == 0 ? 0 : 1;
}
