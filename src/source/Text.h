// Blanks and trims as the text readers see them, shared by the OBJ and MTL readers and the line splitter: here,
// since every one of them already reads its text through this folder.
#pragma once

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

// Without outer spaces and tabs.
inline std::string_view TrimBlanks(std::string_view text) { return TrimIf(text, IsBlank); }
// Without outer spaces only, as the MTL reader trims: its lines have had their tabs made spaces.
inline std::string_view TrimSpaces(std::string_view text) { return TrimIf(text, IsSpace); }

} // namespace objsource
