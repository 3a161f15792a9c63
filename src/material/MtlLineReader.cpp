// The MTL reader's own line rules, which differ from the OBJ splitter's: continuation lines, a length limit,
// and blanks treated apart (leading spaces and tabs skipped, trailing spaces cut, inner tabs made spaces).
#include <cassert>
#include <cstring>

#include "material/material.h"
#include "source/Text.h"

size_t ReadMtlLine(const char*& p, const char* end, char* line) {
    while (p < end && objsource::IsBlank(*p)) ++p;
    size_t n = 0;
    // A line at the limit ends there; the rest of the physical line is read as the next one.
    while (p < end && n < kMtlLineMax) {
        char c = *p++;
        if (c == '\r') {
            if (p < end && *p == '\n') ++p;
            break;
        }
        if (c == '\n') break;
        if (c == '\\' && p < end && (*p == '\r' || *p == '\n')) {
            if (*p++ == '\r' && p < end && *p == '\n') ++p;
            line[n++] = ' ';
            continue;
        }
        line[n++] = c;
    }
    line[n] = '\0';
    assert(n <= kMtlLineMax);
    // The statements read the line as C text: a NUL byte in the file ends it there.
    n = std::strlen(line);
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n] = '\0';
    // Only now: a tab before the line's end survives as a trailing space.
    for (size_t i = 0; i < n; ++i)
        if (line[i] == '\t') line[i] = ' ';
    return n;
}
