// Blanks, trims and keyword tests as the text readers see them, shared by the OBJ and MTL readers and the line
// splitter: here, since every one of them already reads its text through this folder.
#pragma once

#include <cstddef>
#include <string_view>

namespace objsource {

// The blanks that separate tokens in a statement line.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsSpace(char c) { return c == ' '; }

// The text without the leading and trailing characters that pred accepts.
template <class Pred>
std::string_view TrimIf(std::string_view text, Pred pred) {
    while (!text.empty() && pred(text.front())) text.remove_prefix(1);
    while (!text.empty() && pred(text.back())) text.remove_suffix(1);
    return text;
}

// Whether the text begins with the keyword: the one test of every statement and option name.
inline bool StartsWith(std::string_view text, std::string_view keyword) {
    return text.size() >= keyword.size() && text.compare(0, keyword.size(), keyword) == 0;
}
// The same on a zero-terminated text, read no further than its end or the keyword's length.
inline bool StartsWith(const char* pText, std::string_view keyword) {
    for (size_t i = 0; i < keyword.size(); ++i)
        if (pText[i] != keyword[i]) return false;
    return true;
}

// Without outer spaces and tabs.
inline std::string_view TrimBlanks(std::string_view text) { return TrimIf(text, IsBlank); }
// Without outer spaces only, as the MTL reader trims: its lines have had their tabs made spaces.
inline std::string_view TrimSpaces(std::string_view text) { return TrimIf(text, IsSpace); }

} // namespace objsource
