// Token splitters and number scanners for OBJ statements: the splitters cut the caller's text in place.
#include <cstdint>

#include "obj/NumberScan.h"
#include "obj/obj.h"

using objsource::IsBlank;

namespace {

// Cuts the text in place at every character isSeparator accepts, keeping the non-empty parts; the number of such
// characters.
template <class Pred>
int32_t SplitAt(char* pText, std::vector<char*>& parts, Pred isSeparator) {
    int32_t nSeparators = 0;
    bool bPrevSeparator = true;
    char* pStart = nullptr;
    for (char* p = pText; *p; ++p) {
        if (isSeparator(*p)) {
            ++nSeparators;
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
    return nSeparators;
}

} // namespace

void SplitTokens(char* pText, std::vector<char*>& tokens) { SplitAt(pText, tokens, IsBlank); }

int32_t SplitByChar(char* pText, std::vector<char*>& parts, char separator) {
    return SplitAt(pText, parts, [separator](char c) { return c == separator; });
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
