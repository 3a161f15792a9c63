// OBJ statements, one line at a time, into the parsed model. The first byte picks the statement and each
// handler walks the rest of the line in place: no token is copied and the line is left as it came.
#include <cstring>
#include <utility>

#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "obj/NumberScan.h"
#include "obj/obj.h"
#include "memory/HugePages.h"
#include "source/Text.h"
#include "source/source.h"

using objImporter::CElement;
using objsource::IsBlank;

namespace {

static_assert(kTextPadding >= objscan::kScanPadding, "the reader's padding covers the scanners' loads");

// Two ways to read a line. Exact: a zero-terminated line as the splitter cut it, trimmed. In the buffer: a line
// inside the reader's padded buffer, ending at its terminator (a line feed, carriage return or zero), untrimmed
// at its end; indices and fractions are then read a word at a time.
enum LineForm { kExact, kInBuffer };

template <LineForm F>
inline bool EndsLine(char c) {
    if (F == kExact) return c == '\0';
    return static_cast<unsigned char>(c) <= '\r' && ((1u << '\0' | 1u << '\n' | 1u << '\r') >> c & 1u);
}
template <LineForm F>
inline bool EndsToken(char c) {
    return IsBlank(c) || EndsLine<F>(c);
}
template <LineForm F>
inline const char* ScanFloat(const char* p, float& f) {
    return F == kExact ? objscan::ScanFloat(p, f) : objscan::ScanFloatPadded(p, f);
}
// A part of a vertex reference, p at its first character (no blank).
template <LineForm F>
inline const char* ScanPart(const char* p, int32_t& n) {
    return objscan::ScanSignedDigits<F == kInBuffer>(p, n);
}
// Whether a slash at p is followed by a part.
template <LineForm F>
inline bool StartsPart(const char* p) {
    return p[0] == '/' && p[1] != '/' && !EndsToken<F>(p[1]);
}

// Counted against its cap; the text is quoted only when the message is logged.
void LogMessage(CObjImporterImpler& m, MessageId id, const char* pText, size_t nText) {
    m.Context().log.Report(id, pText, nText);
}

// Counts the blank-separated tokens of a text and scans the first four as floats; pStop is where the line ends.
// A number never runs past its token, since no scanner step after the leading blanks accepts a blank.
template <LineForm F>
int ScanValues(const char* p, float values[4], const char*& pStop) {
    int nTokens = 0;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (EndsLine<F>(*p)) {
            pStop = p;
            return nTokens;
        }
        if (nTokens < 4) p = ScanFloat<F>(p, values[nTokens]);
        ++nTokens;
        while (!EndsToken<F>(*p)) ++p;
    }
}

template <LineForm F>
uint32_t CountTokens(const char* p) {
    uint32_t nTokens = 0;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (EndsLine<F>(*p)) return nTokens;
        ++nTokens;
        while (!EndsToken<F>(*p)) ++p;
    }
}

// A reference n against an array of nLength entries: negative counts back from the end, positive is one-based.
// No range test: out-of-range indices are the mesh builder's to reject.
inline int32_t ToIndex(int32_t n, size_t nLength) {
    return n < 0 ? static_cast<int32_t>(static_cast<int64_t>(n) + static_cast<int64_t>(nLength)) : n - 1;
}

// What the v, vn and vt statements differ in: their keyword (with the space that must follow it), which value
// counts make an entry and from how many of the values, and whether a line with any other count is an error to log.
struct PositionStatement {
    static constexpr char kKeyword[] = "v ";
    static constexpr bool kLogsOtherCounts = true;
    // six: x y z followed by a vertex colour, which is not kept
    static int ValuesTaken(int n) { return n == 6 ? 3 : n >= 1 && n <= 4 ? n : 0; }
    static auto& Array(CObjImporterImpler& m) { return m.m_positions; }
    static orv::CVec3<float> Make(const float v[4], int nTaken) {
        if (nTaken == 4) return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
        return {v[0], v[1], v[2]};
    }
};
// Lines with other counts are ignored without a message, so relative normal references count only stored normals.
struct NormalStatement {
    static constexpr char kKeyword[] = "vn ";
    static constexpr bool kLogsOtherCounts = false;
    static int ValuesTaken(int n) { return n >= 1 && n <= 3 ? n : 0; }
    static auto& Array(CObjImporterImpler& m) { return m.m_normals; }
    static orv::CVec3<float> Make(const float v[4], int) { return {v[0], v[1], v[2]}; }
};
struct TexCoordStatement {
    static constexpr char kKeyword[] = "vt ";
    static constexpr bool kLogsOtherCounts = false;
    // the third (w) coordinate is not kept
    static int ValuesTaken(int n) { return n == 3 ? 2 : n >= 1 && n <= 2 ? n : 0; }
    static auto& Array(CObjImporterImpler& m) { return m.m_texCoords; }
    static orv::CVec2<float> Make(const float v[4], int) { return {v[0], v[1]}; }
};

template <class Statement>
constexpr size_t KeywordLength() {
    return sizeof(Statement::kKeyword) - 1;
}

// The handlers give where their line ends, or null when a line in the buffer needs its exact form: one whose
// statement has nothing after the keyword (the trimmed line is then the bare keyword, which is not handled) or
// that is logged.
template <LineForm F, class Statement>
const char* ParseVertexData(CObjImporterImpler& m, const char* pLine) {
    auto& array = Statement::Array(m);
    objsource::GrowForOneMore(array);
    float v[4];
    const char* pStop;
    const int nValues = ScanValues<F>(pLine + KeywordLength<Statement>(), v, pStop);
    const int nTaken = Statement::ValuesTaken(nValues);
    if (nTaken == 0) {
        if (F == kInBuffer && (nValues == 0 || Statement::kLogsOtherCounts)) return nullptr;
        if (Statement::kLogsOtherCounts) LogMessage(m, MSG_VERTEX_ERROR, pLine, std::strlen(pLine));
        return pStop;
    }
    for (int i = nTaken; i < 3; ++i) v[i] = 0.0f; // coordinates a line leaves out are 0
    array.push_back(Statement::Make(v, nTaken));
    return pStop;
}

// One element's references as the line gives them, gathered before the element is made, so that it is made
// with room for exactly these lists.
struct ElementRefs {
    int32_t* list[3]; // positions, normals, texture coordinates
    uint32_t n[3];
    uint32_t nCapacity;
    uint32_t nTokens;
};

// The vertex references of an element line into refs; false, with refs incomplete, when a list runs out of room.
template <LineForm F>
bool ScanReferences(const char* p, ElementRefs& r, size_t nPositions, size_t nNormals, size_t nTexCoords,
                    const char*& pStop) {
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (EndsLine<F>(*p)) {
            pStop = p;
            return true;
        }
        if (r.n[0] == r.nCapacity) return false; // each list takes at most one entry per reference
        ++r.nTokens;
        // One vertex reference: the non-empty parts between slashes, and the number of slashes. The forms a and
        // a/b/c are walked straight through and stored; any other goes on in the general walk from where they
        // stopped, with what they found.
        int32_t refs[3] = {0, 0, 0};
        int nParts = 0;
        int nSlashes = 0;
        if (*p != '/') {
            p = ScanPart<F>(p, refs[0]);
            nParts = 1;
            if (EndsToken<F>(*p)) {
                r.list[0][r.n[0]++] = ToIndex(refs[0], nPositions);
                continue;
            }
            if (StartsPart<F>(p)) {
                p = ScanPart<F>(p + 1, refs[1]);
                nParts = 2, nSlashes = 1;
                if (StartsPart<F>(p)) {
                    p = ScanPart<F>(p + 1, refs[2]);
                    nParts = 3, nSlashes = 2;
                    if (EndsToken<F>(*p)) {
                        r.list[0][r.n[0]++] = ToIndex(refs[0], nPositions);
                        r.list[1][r.n[1]++] = ToIndex(refs[2], nNormals);
                        r.list[2][r.n[2]++] = ToIndex(refs[1], nTexCoords);
                        continue;
                    }
                }
            }
            while (!EndsToken<F>(*p) && *p != '/') ++p;
        }
        for (;;) {
            if (*p == '/') {
                ++nSlashes, ++p;
                continue;
            }
            if (EndsToken<F>(*p)) break;
            int32_t v;
            p = ScanPart<F>(p, v);
            if (nParts < 3) refs[nParts] = v;
            ++nParts;
            while (!EndsToken<F>(*p) && *p != '/') ++p;
        }
        switch (nParts) {
        case 1: r.list[0][r.n[0]++] = ToIndex(refs[0], nPositions); break;
        case 2:
            r.list[0][r.n[0]++] = ToIndex(refs[0], nPositions);
            if (nSlashes == 1)
                r.list[2][r.n[2]++] = ToIndex(refs[1], nTexCoords);
            else
                r.list[1][r.n[1]++] = ToIndex(refs[1], nNormals);
            break;
        case 3:
            r.list[0][r.n[0]++] = ToIndex(refs[0], nPositions);
            r.list[1][r.n[1]++] = ToIndex(refs[2], nNormals);
            r.list[2][r.n[2]++] = ToIndex(refs[1], nTexCoords);
            break;
        default: // no part, or more than three: the reference is skipped
            break;
        }
    }
}

// p, l and f: one element of position, normal and texture indices, filed under the current key.
template <LineForm F>
const char* ParseElement(const ObjParseState& s, const char* pLine, int32_t nKind) {
    CObjImporterImpler& m = *s.impler;
    const size_t nPositions = m.m_positions.size();
    const size_t nNormals = m.m_normals.size();
    const size_t nTexCoords = m.m_texCoords.size();

    constexpr uint32_t kLocal = 64; // on the stack for any ordinary polygon; a longer one counts and takes the heap
    int32_t local[3][kLocal];
    ElementRefs r = {{local[0], local[1], local[2]}, {0, 0, 0}, kLocal, 0};
    std::vector<int32_t> longer;
    const char* pStop = nullptr;
    if (!ScanReferences<F>(pLine + 2, r, nPositions, nNormals, nTexCoords, pStop)) {
        // a long polygon: room for every token, and the line once more
        const uint32_t nTokens = CountTokens<F>(pLine + 2);
        longer.resize(size_t(nTokens) * 3);
        r = {{longer.data(), longer.data() + nTokens, longer.data() + 2 * size_t(nTokens)}, {0, 0, 0}, nTokens, 0};
        ScanReferences<F>(pLine + 2, r, nPositions, nNormals, nTexCoords, pStop);
    }
    if (F == kInBuffer && r.nTokens == 0) return nullptr;

    // attributes given for only some vertices are dropped for the whole element
    const uint32_t nPos = r.n[0];
    if (!nPos) return pStop;
    const uint32_t nNrm = r.n[1] == nPos ? nPos : 0;
    const uint32_t nTex = r.n[2] == nPos ? nPos : 0;
    orv::CRefPtr<CElement> element(CElement::Make(nKind, r.list[0], nPos, r.list[1], nNrm, r.list[2], nTex));

    const int32_t nMask = (nNrm ? 1 : 0) + (nTex ? 2 : 0);
    if (nMask != m.m_curKey.m_nAttribMask) {
        m.m_curKey.m_nAttribMask = nMask;
        m.m_pCurGroup = nullptr;
    }
    // one search per change of key; the map keeps its values in place, so the pointer stays good
    if (!m.m_pCurGroup) m.m_pCurGroup = &m.m_groups[m.m_curKey];
    objsource::GrowForOneMore(m.m_pCurGroup->m_elements);
    m.m_pCurGroup->m_elements.push_back(std::move(element));
    return pStop;
}

// The rows of the statement table: a keyword, and the handler of the lines it begins.
template <class Statement>
struct VertexRow : Statement {
    template <LineForm F>
    static const char* Parse(const ObjParseState& s, const char* pLine) {
        return ParseVertexData<F, Statement>(*s.impler, pLine);
    }
};
template <char C, int32_t Kind>
struct ElementRow {
    static constexpr char kKeyword[] = {C, ' ', '\0'};
    template <LineForm F>
    static const char* Parse(const ObjParseState& s, const char* pLine) {
        return ParseElement<F>(s, pLine, Kind);
    }
};

template <class Row, size_t... I>
inline bool StartsWithKeyword(const char* pLine, std::index_sequence<I...>) {
    return ((pLine[I] == Row::kKeyword[I]) && ...);
}

// The first row whose keyword begins the line parses it, into pEnd; false when none does. The table is unrolled
// at compile time into the byte tests a hand-written switch would make.
template <class... Rows>
struct StatementTable {
    template <LineForm F>
    static bool Parse(const ObjParseState& s, const char* pLine, const char*& pEnd) {
        return ((StartsWithKeyword<Rows>(pLine, std::make_index_sequence<KeywordLength<Rows>()>()) &&
                 (pEnd = Rows::template Parse<F>(s, pLine), true)) ||
                ...);
    }
};

// The statements that are most of a model's lines: the ones the reader parses where they lie in its buffer, and
// the same statements of an exact line.
using Statements =
    StatementTable<VertexRow<PositionStatement>, VertexRow<NormalStatement>, VertexRow<TexCoordStatement>,
                   ElementRow<'f', objImporter::ELEMENT_FACE>, ElementRow<'l', objImporter::ELEMENT_LINE>,
                   ElementRow<'p', objImporter::ELEMENT_POINT>>;

// o, g and usemtl: the rest of the line, untrimmed, names the object, group or material.
// The name is interned: the keys share its one copy, and the current name is compared once, with the line.
void SetKeyName(CObjImporterImpler& m, ObjName& current, const char* pName) {
    const size_t nName = std::strlen(pName);
    if (current.size() == nName && std::memcmp(current.data(), pName, nName) == 0) return;
    current = m.m_names.Intern(pName, nName);
    m.m_pCurGroup = nullptr;
}

void SetSmoothing(CObjImporterImpler& m, const char* pRest) {
    const int32_t n = objsource::StartsWith(pRest, "off") ? 0 : ParseInt(pRest);
    if (n == m.m_curKey.m_nSmoothing) return;
    m.m_curKey.m_nSmoothing = n;
    m.m_pCurGroup = nullptr;
}

// The whole trimmed rest names one library, taken relative to the OBJ file's directory.
void ReadMaterialLibrary(CObjImporterImpler& m, const char* pRest) {
    const std::string strName(objsource::TrimBlanks(pRest));
    if (strName.empty()) {
        LogMessage(m, MSG_MTLLIB_EMPTY, "", 0);
        return;
    }
    if (!ReadNamedMtlLibrary(m, strName)) LogMessage(m, MSG_MTLLIB_UNREADABLE, strName.data(), strName.size());
}

} // namespace

// A keyword counts only when one space follows it; "o" and "g" may also stand alone.
void ObjParseState::operator()(char* pLine) const {
    CObjImporterImpler& m = *impler;
    const char* l = pLine;
    const char* pEnd;
    if (Statements::Parse<kExact>(*this, l, pEnd)) return;
    switch (l[0]) {
    case '\0':
    case '#':
    case '$': return;
    case 'u':
        if (objsource::StartsWith(l, "usemtl ")) return SetKeyName(m, m.m_curKey.m_strMaterial, l + 7);
        break;
    case 'm':
        if (objsource::StartsWith(l, "mtllib ")) return ReadMaterialLibrary(m, l + 7);
        break;
    case 'o':
        if (l[1] == ' ' || l[1] == '\0') return SetKeyName(m, m.m_curKey.m_strObject, l[1] ? l + 2 : l + 1);
        break;
    case 'g':
        if (l[1] == ' ' || l[1] == '\0') return SetKeyName(m, m.m_curKey.m_strGroup, l[1] ? l + 2 : l + 1);
        break;
    case 's':
        if (l[1] == ' ') return SetSmoothing(m, l + 2);
        break;
    default: break;
    }
    LogMessage(m, MSG_OBJ_LINE_NOT_HANDLED, l, std::strlen(l));
}

namespace {

// A line parsed where it lies; null for a line of no statement in the table, or one that needs its exact form.
const char* ParseInBuffer(const ObjParseState& s, const char* l) {
    const char* pEnd = nullptr;
    Statements::Parse<kInBuffer>(s, l, pEnd);
    return pEnd;
}

} // namespace

// Each line is parsed in the pass that finds its end: a handler stops at the terminator, and the loop goes on
// behind it. Other lines are found, trimmed and cut as the line splitter would, and handed to the state.
void ParseObjLines(const ObjParseState& state, char* pBuffer, size_t nLength, std::vector<char>& carry) {
    char* const pEnd = pBuffer + nLength;
    char* pWhole = pEnd; // behind the last terminator: the lines before it are whole
    while (pWhole > pBuffer && !EndsLine<kInBuffer>(pWhole[-1])) --pWhole;
    char* p = pBuffer;
    while (p < pWhole) {
        while (IsBlank(*p)) ++p;
        char* pTerm = const_cast<char*>(ParseInBuffer(state, p));
        if (!pTerm) {
            pTerm = FindLineEnd(p, pWhole);
            char* pCut = pTerm;
            while (pCut > p && IsBlank(pCut[-1])) --pCut;
            const char cTerm = *pTerm;
            *pCut = '\0';
            state(p);
            *pTerm = cTerm;
        }
        p = pTerm + 1;
        if (*pTerm == '\r' && p < pEnd && *p == '\n') ++p;
    }
    carry.assign(p, pEnd);
}
