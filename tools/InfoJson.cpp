// The scene description as one JSON object, for scripts.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "objimport.h"
#include "orv/StringTrans.h"

namespace objimport {

namespace {

// Length of the valid UTF-8 sequence at s (n bytes left), 0 when there is none.
size_t Utf8Length(const unsigned char* s, size_t n) {
    unsigned char c = s[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong two-byte forms, so they fall through to the final return
    // 0. That is why the overlong test below looks at lengths 3 and 4 only.
    if (c >= 0xC2 && c < 0xE0)
        len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c < 0xF0)
        len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c < 0xF5)
        len = 4, cp = c & 0x07;
    else
        return 0;
    // Checked before the loop so that a sequence cut off by the end of the text is refused instead
    // of read past its last byte.
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // overlong forms, surrogates and values past U+10FFFF are not UTF-8
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp < 0xE000) return 0;
    return len;
}

// Tries rising precisions and stops at the first text that parses back to the same number. With
// bFloat the comparison is made as float: 0.1f widened to double is 0.10000000149..., yet "0.1"
// already reads back as the same float, so one digit is enough. If no precision matches, the text
// at nMaxDigits stands. The caller must pass a finite d, since infinity and NaN have no JSON
// spelling.
std::string Shortest(double d, int nMinDigits, int nMaxDigits, bool bFloat) {
    char buf[40];
    // %g would write 1280 as 1.28e+03 at three digits
    if (std::fabs(d) < 1e15 && d == std::floor(d)) {
        // Below 1e15 a whole number has at most 15 digits, so it prints exactly and fits buf with
        // its sign.
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    for (int p = nMinDigits; p <= nMaxDigits; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, d);
        double back = std::strtod(buf, nullptr);
        if (bFloat ? float(back) == float(d) : back == d) break;
    }
    return buf;
}

// Bounds hold float coordinates: printed as floats, they read as the file wrote them.
void Vec(std::string& out, double x, double y, double z) {
    out += "[" + JsonFloat(float(x)) + ", " + JsonFloat(float(y)) + ", " + JsonFloat(float(z)) + "]";
}

// c must point at four floats. The separator goes before each component but the first.
void Colour(std::string& out, const float* c) {
    out += "[";
    for (int i = 0; i < 4; ++i) out += (i ? ", " : "") + JsonFloat(c[i]);
    out += "]";
}

// An empty box becomes null, so a script can tell it from a box of zero size.
void Bounds(std::string& out, const Box& b) {
    if (b.bEmpty) {
        out += "null";
        return;
    }
    out += "{\"min\": ";
    Vec(out, b.min.x, b.min.y, b.min.z);
    out += ", \"max\": ";
    Vec(out, b.max.x, b.max.y, b.max.z);
    out += "}";
}

// A renderable without a state gives null rather than made-up defaults. Within a state, face_mode
// is left out when negative, while textures is written even when it is an empty array.
void State(std::string& out, const StateInfo& s) {
    if (!s.bPresent) {
        out += "null";
        return;
    }
    out += "{\"ambient\": ";
    Colour(out, s.ambient);
    out += ", \"diffuse\": ";
    Colour(out, s.diffuse);
    out += ", \"specular\": ";
    Colour(out, s.specular);
    out += ", \"shininess\": " + JsonFloat(s.fShininess);
    if (s.nFaceMode >= 0) out += ", \"face_mode\": " + std::to_string(s.nFaceMode);
    out += ", \"textures\": [";
    for (size_t i = 0; i < s.textures.size(); ++i) {
        out += i ? ", " : "";
        out += "{\"file\": " + JsonString(s.textures[i].strFile) +
               ", \"clamp\": " + (s.textures[i].bClamp ? "true" : "false") + "}";
    }
    out += "]}";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

} // namespace

// Returns the text with its quotes, ready to be placed in the document. A bad byte is replaced
// alone and the scan resumes at the next one, so a broken lead byte does not swallow what follows:
// C3 41 becomes U+FFFD and then A.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        size_t len = Utf8Length(s + i, n - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD"; // a byte that is not UTF-8 would make the whole document invalid
            ++i;
            continue;
        }
        // Multi-byte characters are copied as they are: JSON takes raw UTF-8, and only ASCII
        // characters need escapes.
        if (len > 1) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// 17 significant digits are enough for a double to read back unchanged.
std::string JsonNumber(double d) {
    if (!std::isfinite(d)) return "null";
    return Shortest(d, 1, 17, false);
}

// 9 significant digits are enough for a float to read back unchanged.
std::string JsonFloat(float f) {
    if (!std::isfinite(f)) return "null";
    return Shortest(f, 1, 9, true);
}

// The text is assembled by hand, so each list writes its comma before an element from the second
// on and none trails. Free text goes through JsonString; the primitive and level names are quoted
// without escaping and must stay free of quotes, backslashes and control characters.
std::string InfoJson(const std::string& strFile, const SceneStats& stats,
                     const std::vector<orv::CLogManager::Message>& messages) {
    std::string out = "{\n  \"file\": " + JsonString(strFile) + ",\n";
    out += std::string("  \"mode\": \"") + (stats.bGroupRoot ? "group" : "flat") + "\",\n";
    out += "  \"renderables\": [";
    for (size_t i = 0; i < stats.renderables.size(); ++i) {
        const RenderableStats& r = stats.renderables[i];
        out += i ? ",\n    {" : "\n    {";
        // Flat mode has no nodes to number, so the key is absent there.
        if (stats.bGroupRoot) out += "\"node\": " + std::to_string(r.nNode) + ", ";
        out += std::string("\"primitive\": \"") + PrimitiveName(r.nPrimitive) + "\"";
        out += ", \"vertices\": " + std::to_string(r.nVertices);
        out += ", \"indices\": " + std::to_string(r.nIndices);
        out += ", \"triangles\": " + std::to_string(r.nTriangles);
        out += std::string(", \"normals\": ") + Bool(r.bNormals);
        out += std::string(", \"texcoords\": ") + Bool(r.bTexCoords);
        out += ", \"bounds\": ";
        Bounds(out, r.bounds);
        out += ", \"area\": " + JsonNumber(r.dArea);
        out += ", \"state\": ";
        State(out, r.state);
        out += "}";
    }
    // An empty list closes on its own line as [], a filled one on a new line at the list's
    // indentation.
    out += stats.renderables.empty() ? "],\n" : "\n  ],\n";
    out += "  \"totals\": {\"renderables\": " + std::to_string(stats.renderables.size());
    out += ", \"nodes\": " + std::to_string(stats.nNodes);
    out += ", \"vertices\": " + std::to_string(stats.nVertices);
    out += ", \"triangles\": " + std::to_string(stats.nTriangles);
    out += ", \"area\": " + JsonNumber(stats.dArea);
    out += ", \"bounds\": ";
    Bounds(out, stats.bounds);
    out += "},\n  \"messages\": [";
    for (size_t i = 0; i < messages.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += "{\"level\": \"" + std::string(LogLevelName(messages[i].level)) +
               "\", \"level_number\": " + std::to_string(int(messages[i].level)) +
               ", \"text\": " + JsonString(orv::GStdStringTrans::WstringToString(messages[i].text)) + "}";
    }
    out += messages.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace objimport
