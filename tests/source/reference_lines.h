// The line rules, a byte at a time: the reference that the OBJ parser's own line walk (and its line-end scan) is
// held against. No gtest here, so that the fuzz targets can take it too.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "source/Text.h"
#include "source/source.h"

namespace sourcetest {

// Cuts buffer[0, length) into lines in place and hands each, trimmed, to the sink; buffer[length] must be 0. A line
// feed, a carriage return, a carriage return and line feed, or a zero byte ends a line; the unterminated tail is
// left in carry. The sink may write into its own line.
inline void SplitLines(char* pBuffer, size_t nLength, std::vector<char>& carry, LineSink sink, void* pContext) {
    char* const pEnd = pBuffer + nLength;
    char* pLine = pBuffer;
    for (char* p = pBuffer; p < pEnd;) {
        const char c = *p;
        if (c != '\n' && c != '\r' && c != '\0') {
            ++p;
            continue;
        }
        const std::string_view line = objsource::TrimBlanks(std::string_view(pLine, size_t(p - pLine)));
        char* const pFirst = pLine + (line.data() - pLine);
        pFirst[line.size()] = '\0';
        sink(pContext, pFirst);
        pLine = p + 1;
        if (c == '\r' && pLine < pEnd && *pLine == '\n') ++pLine;
        p = pLine;
    }
    carry.assign(pLine, pEnd);
}

} // namespace sourcetest
