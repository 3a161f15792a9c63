// Token splitters and number scanners for OBJ statements: the splitters cut the caller's text in place.
#include <cstdint>

#include "obj/NumberScan.h"
#include "obj/obj.h"

using objsource::IsBlank;

void SplitTokens(char* pText, std::vector<char*>& tokens) {
    bool bPrevBlank = true;
    char* pStart = nullptr;
    for (char* p = pText; *p; ++p) {
        if (IsBlank(*p)) {
            if (!bPrevBlank) {
                tokens.push_back(pStart);
                *p = '\0';
            }
            bPrevBlank = true;
        } else {
            if (bPrevBlank) pStart = p;
            bPrevBlank = false;
        }
    }
    if (!bPrevBlank) tokens.push_back(pStart);
}

int32_t SplitByChar(char* pText, std::vector<char*>& parts, char separator) {
    int32_t nCount = 0;
    bool bPrevSeparator = true;
    char* pStart = nullptr;
    for (char* p = pText; *p; ++p) {
        if (*p == separator) {
            ++nCount;
            if (!bPrevSeparator) {
                parts.push_back(pStart);
                *p = '\0';
            }
            bPrevSeparator = true;
        } else {
            if (bPrevSeparator) pStart = p;
            bPrevSeparator = false;
        }
    }
    if (!bPrevSeparator) parts.push_back(pStart);
    return nCount;
}

float ParseFloat(const char* pText) {
    float f;
    objscan::ScanFloat(pText, f);
    return f;
}

int32_t ParseInt(const char* pText) {
    int32_t n;
    objscan::ScanInt(pText, n);
    return n;
}
