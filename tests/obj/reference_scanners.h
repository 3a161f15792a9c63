// The token lists and number reading of an OBJ statement done literally, for the references that the parser's
// in-place walk is held against. The parser itself cuts no tokens.
#pragma once

#include <cstdint>
#include <vector>

#include "obj/NumberScan.h"
#include "source/Text.h"

namespace objtest {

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

inline void SplitTokens(char* pText, std::vector<char*>& tokens) { SplitAt(pText, tokens, objsource::IsBlank); }

inline int32_t SplitByChar(char* pText, std::vector<char*>& parts, char separator) {
    return SplitAt(pText, parts, [separator](char c) { return c == separator; });
}

inline float ParseFloat(const char* pText) {
    float f;
    objscan::ScanFloat(pText, f);
    return f;
}

} // namespace objtest
