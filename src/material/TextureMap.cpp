// Texture statement options: scale, offset and clamp are kept; -mm and -bm are read and dropped; whatever
// the options leave is the file name. An option that is unknown or cannot be read ends the options and
// becomes part of the file name. Options are read as the "C" locale's formatted input reads them.
#include <cstring>

#include "material/material.h"
#include "source/Text.h"

namespace {

// -s and -o: the option word, then one to three values, each read as "%f" reads it: the number at the start of
// the text, so "-s 1 2 3x f.png" takes 3 and leaves "x f.png", as "-bm 0.5x f.png" leaves "x f.png". Exporters often
// write fewer than three. Returns the count read; consumed ends after the last value.
int ScanUpToThreeValues(const char* w, float values[3], size_t& consumed) {
    const char* p = SkipCWord(w);
    int count = 0;
    while (count < 3) {
        const char* pEnd = ScanCFloat(p, values[count]);
        if (!pEnd) break;
        ++count;
        p = pEnd;
    }
    consumed = static_cast<size_t>(p - w);
    return count;
}

// "%*s %f ...": the option word and nValues values after it; the end of the last, or null.
const char* SkipWordAndValues(const char* s, int nValues) {
    const char* p = SkipCWord(s);
    float unused = 0.0f;
    for (int i = 0; p && i < nValues; ++i) p = ScanCFloat(p, unused);
    return p;
}

// Reads the option at the start of w into map; false when it is not one that is known or cannot be read.
bool ReadOption(const std::string& w, ObjTextureMap& map, size_t& consumed) {
    const char* s = w.c_str();
    if (s[1] == 's' || s[1] == 'o') { // only the one letter is tested: "-sx" counts as "-s"
        float v[3];
        int count = ScanUpToThreeValues(s, v, consumed);
        if (count == 0) return false;
        float& u = s[1] == 's' ? map.m_fScaleU : map.m_fOffsetU;
        float& vv = s[1] == 's' ? map.m_fScaleV : map.m_fOffsetV;
        u = v[0];
        if (count >= 2) vv = v[1];
        return true;
    }
    const char* end = nullptr;
    if (objsource::StartsWith(s + 1, "mm")) {
        end = SkipWordAndValues(s, 2);
    } else if (objsource::StartsWith(s + 1, "bm")) {
        end = SkipWordAndValues(s, 1);
    } else if (objsource::StartsWith(s + 1, "clamp")) {
        char word[4] = {};
        end = SkipCWord(s);
        if (end) end = ScanCWord(end, word, 3);
        if (end) map.m_bClamp = objsource::StartsWith(word, "on");
    }
    if (!end) return false;
    consumed = static_cast<size_t>(end - s);
    return true;
}

} // namespace

ObjTextureMap ParseTextureMap(const std::string& text, int32_t nKind) {
    ObjTextureMap map;
    std::string w = text;
    size_t consumed = 0;
    while (!w.empty() && w[0] == '-' && ReadOption(w, map, consumed))
        w = std::string(objsource::TrimSpaces(std::string_view(w).substr(consumed)));
    map.m_strFile = w;
    map.m_nKind = nKind;
    return map;
}
