// The material library files one load has met, so that none is read twice and a missing one is not looked for
// again: a model may repeat "mtllib" as often as it likes.
#pragma once

#include <set>
#include <string>

struct MtlFilesSeen {
    std::set<std::wstring> read;    // file identities (FileIdentity), not names
    std::set<std::wstring> missing; // paths that opened no file
    void clear() {
        read.clear();
        missing.clear();
    }
};
