// The OBJ statements of a piece parsed where they lie, as ParseState.cpp parses them in the reader's buffer, into
// a record instead of the model. A reference counted back from the end is resolved against the piece's entries
// and noted, and the model's count before the piece is added when the record is taken in; every other line that
// is not a comment or blank is kept whole and handed to the parse state in its place.
#include <cstring>
#include <utility>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "obj/NumberScan.h"
#include "obj/ObjPieces.h"
#include "obj/obj.h"
#include "source/Text.h"
#include "source/source.h"

using objImporter::CElement;
using objsource::IsBlank;

namespace {

inline bool EndsLine(char c) {
    return static_cast<unsigned char>(c) <= '\r' && ((1u << '\0' | 1u << '\n' | 1u << '\r') >> c & 1u);
}
inline bool EndsToken(char c) { return IsBlank(c) || EndsLine(c); }
inline bool StartsPart(const char* p) { return p[0] == '/' && p[1] != '/' && !EndsToken(p[1]); }

int ScanValues(const char* p, float values[4], const char*& pStop) {
    int nTokens = 0;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (EndsLine(*p)) {
            pStop = p;
            return nTokens;
        }
        if (nTokens < 4) p = objscan::ScanFloatPadded(p, values[nTokens]);
        ++nTokens;
        while (!EndsToken(*p)) ++p;
    }
}

uint32_t CountTokens(const char* p) {
    uint32_t nTokens = 0;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (EndsLine(*p)) return nTokens;
        ++nTokens;
        while (!EndsToken(*p)) ++p;
    }
}

// Null when the line needs the parse state (ParseVertexData's in-buffer rule); the line's end otherwise.
template <class V, class Make>
const char* RecordVertex(std::vector<V>& array, const char* p, int (*taken)(int), bool bLogsOtherCounts, Make make) {
    float v[4];
    const char* pStop;
    const int nValues = ScanValues(p, v, pStop);
    const int nTaken = taken(nValues);
    if (nTaken == 0) return nValues == 0 || bLogsOtherCounts ? nullptr : pStop;
    for (int i = nTaken; i < 3; ++i) v[i] = 0.0f;
    array.push_back(make(v, nTaken));
    return pStop;
}

int PositionValuesTaken(int n) { return n == 6 ? 3 : n >= 1 && n <= 4 ? n : 0; }
int NormalValuesTaken(int n) { return n >= 1 && n <= 3 ? n : 0; }
int TexCoordValuesTaken(int n) { return n == 3 ? 2 : n >= 1 && n <= 2 ? n : 0; }

struct PendingRelative {
    uint8_t nList;
    uint32_t nEntry;
};

struct ElementRefs {
    int32_t* list[3];
    uint32_t n[3];
    uint32_t nCapacity;
    uint32_t nTokens;
};

class PieceRecorder {
public:
    explicit PieceRecorder(ObjPieceRecord& r) : m_r(r) {}

    const char* Line(const char* l) {
        switch (l[0]) {
        case 'v':
            if (l[1] == ' ')
                return RecordVertex(m_r.positions, l + 2, PositionValuesTaken, true, [](const float* v, int n) {
                    return n == 4 ? orv::CVec3<float>{v[0] / v[3], v[1] / v[3], v[2] / v[3]}
                                  : orv::CVec3<float>{v[0], v[1], v[2]};
                });
            if (l[1] == 'n' && l[2] == ' ')
                return RecordVertex(m_r.normals, l + 3, NormalValuesTaken, false, [](const float* v, int) {
                    return orv::CVec3<float>{v[0], v[1], v[2]};
                });
            if (l[1] == 't' && l[2] == ' ')
                return RecordVertex(m_r.texCoords, l + 3, TexCoordValuesTaken, false, [](const float* v, int) {
                    return orv::CVec2<float>{v[0], v[1]};
                });
            return nullptr;
        case 'f': return l[1] == ' ' ? Element(l, objImporter::ELEMENT_FACE) : nullptr;
        case 'l': return l[1] == ' ' ? Element(l, objImporter::ELEMENT_LINE) : nullptr;
        case 'p': return l[1] == ' ' ? Element(l, objImporter::ELEMENT_POINT) : nullptr;
        default: return nullptr;
        }
    }

    void KeepLine(const char* p, const char* pEnd) {
        m_r.steps.push_back({-1, static_cast<uint32_t>(m_r.lines.size())});
        m_r.lines.insert(m_r.lines.end(), p, pEnd);
        m_r.lines.push_back('\0');
    }

private:
    int32_t Resolve(int32_t n, size_t nLength, uint8_t nList, uint32_t nEntry) {
        if (n >= 0) return n - 1;
        m_pending.push_back({nList, nEntry});
        return static_cast<int32_t>(static_cast<int64_t>(n) + static_cast<int64_t>(nLength));
    }

    bool ScanReferences(const char* p, ElementRefs& r, const char*& pStop) {
        const size_t nPositions = m_r.positions.size();
        const size_t nNormals = m_r.normals.size();
        const size_t nTexCoords = m_r.texCoords.size();
        for (;;) {
            while (IsBlank(*p)) ++p;
            if (EndsLine(*p)) {
                pStop = p;
                return true;
            }
            if (r.n[0] == r.nCapacity) return false;
            ++r.nTokens;
            // a and a/b/c straight through, as ParseState.cpp walks them
            int32_t refs[3] = {0, 0, 0};
            int nParts = 0;
            int nSlashes = 0;
            if (*p != '/') {
                p = objscan::ScanSignedDigits<true>(p, refs[0]);
                nParts = 1;
                if (EndsToken(*p)) {
                    r.list[0][r.n[0]] = Resolve(refs[0], nPositions, 0, r.n[0]);
                    ++r.n[0];
                    continue;
                }
                if (StartsPart(p)) {
                    p = objscan::ScanSignedDigits<true>(p + 1, refs[1]);
                    nParts = 2, nSlashes = 1;
                    if (StartsPart(p)) {
                        p = objscan::ScanSignedDigits<true>(p + 1, refs[2]);
                        nParts = 3, nSlashes = 2;
                        if (EndsToken(*p)) {
                            r.list[0][r.n[0]] = Resolve(refs[0], nPositions, 0, r.n[0]);
                            ++r.n[0];
                            r.list[1][r.n[1]] = Resolve(refs[2], nNormals, 1, r.n[1]);
                            ++r.n[1];
                            r.list[2][r.n[2]] = Resolve(refs[1], nTexCoords, 2, r.n[2]);
                            ++r.n[2];
                            continue;
                        }
                    }
                }
                while (!EndsToken(*p) && *p != '/') ++p;
            }
            for (;;) {
                if (*p == '/') {
                    ++nSlashes, ++p;
                    continue;
                }
                if (EndsToken(*p)) break;
                int32_t v;
                p = objscan::ScanSignedDigits<true>(p, v);
                if (nParts < 3) refs[nParts] = v;
                ++nParts;
                while (!EndsToken(*p) && *p != '/') ++p;
            }
            if (nParts < 1 || nParts > 3) continue;
            r.list[0][r.n[0]] = Resolve(refs[0], nPositions, 0, r.n[0]);
            ++r.n[0];
            if (nParts == 2 && nSlashes == 1) {
                r.list[2][r.n[2]] = Resolve(refs[1], nTexCoords, 2, r.n[2]);
                ++r.n[2];
            } else if (nParts == 2) {
                r.list[1][r.n[1]] = Resolve(refs[1], nNormals, 1, r.n[1]);
                ++r.n[1];
            } else if (nParts == 3) {
                r.list[1][r.n[1]] = Resolve(refs[2], nNormals, 1, r.n[1]);
                ++r.n[1];
                r.list[2][r.n[2]] = Resolve(refs[1], nTexCoords, 2, r.n[2]);
                ++r.n[2];
            }
        }
    }

    const char* Element(const char* pLine, int32_t nKind) {
        constexpr uint32_t kLocal = 64;
        int32_t local[3][kLocal];
        ElementRefs r = {{local[0], local[1], local[2]}, {0, 0, 0}, kLocal, 0};
        std::vector<int32_t> longer;
        const char* pStop = nullptr;
        m_pending.clear();
        if (!ScanReferences(pLine + 2, r, pStop)) {
            const uint32_t nTokens = CountTokens(pLine + 2);
            longer.resize(size_t(nTokens) * 3);
            r = {{longer.data(), longer.data() + nTokens, longer.data() + 2 * size_t(nTokens)}, {0, 0, 0}, nTokens, 0};
            m_pending.clear();
            ScanReferences(pLine + 2, r, pStop);
        }
        if (r.nTokens == 0) return nullptr;
        const uint32_t nPos = r.n[0];
        if (!nPos) return pStop;
        const uint32_t nNrm = r.n[1] == nPos ? nPos : 0;
        const uint32_t nTex = r.n[2] == nPos ? nPos : 0;
        const uint32_t nElement = static_cast<uint32_t>(m_r.elements.size());
        // held before the record grows, so that a failed growth releases it
        orv::CRefPtr<CElement> element(CElement::Make(nKind, r.list[0], nPos, r.list[1], nNrm, r.list[2], nTex));
        m_r.elements.push_back(std::move(element));
        for (const PendingRelative& rel : m_pending)
            if (rel.nList == 0 || (rel.nList == 1 ? nNrm : nTex))
                m_r.relatives.push_back({nElement, rel.nEntry, rel.nList});

        const int32_t nMask = (nNrm ? 1 : 0) + (nTex ? 2 : 0);
        if (m_r.steps.empty() || m_r.steps.back().nMask != nMask) m_r.steps.push_back({nMask, 0});
        ++m_r.steps.back().nValue;
        return pStop;
    }

    ObjPieceRecord& m_r;
    std::vector<PendingRelative> m_pending;
};

// The room faulted in ahead of the copies: up to the end of the huge page after the one being filled, so that an
// array holds at most that page more than it would on one thread. Below the size at which arrays are mappings of
// their own, the room is not worth a task.
constexpr size_t kAheadPage = objsource::kHugePageBytes;
constexpr size_t kAheadMinBytes = objsource::kAdviseMinBytes;

// Where an array starts to grow to its projected size: a vertex array from a few pages on; a group's elements only
// once they are many, since a model may have groups by the thousand, most of which stay small.
template <class T>
constexpr size_t ProjectedMinBytes(const objImporter::GrowableArray<T>&) {
    return 64 << 10;
}
constexpr size_t ProjectedMinBytes(const ObjElementArray&) { return kAheadMinBytes; }

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
void FaultIn(void* pAhead, size_t) {
    const auto& a = *static_cast<const ObjPieceIntake::Ahead*>(pAhead);
    madvise(a.pRange, a.nRange, MADV_POPULATE_WRITE); // a kernel without it faults the pages in as they are touched
}
#endif

} // namespace

void ObjPieceRecord::Clear() {
    positions.clear();
    normals.clear();
    texCoords.clear();
    elements.clear();
    relatives.clear();
    steps.clear();
    lines.clear();
}

void RecordObjPiece(ObjPieceRecord& record, const char* p, size_t n) {
    record.Clear();
    record.nTextBytes = n;
    PieceRecorder recorder(record);
    const char* const pEnd = p + n;
    while (p < pEnd) {
        while (IsBlank(*p)) ++p;
        const char* pTerm = recorder.Line(p);
        if (!pTerm) {
            pTerm = FindLineEnd(const_cast<char*>(p), pEnd);
            const char* pCut = pTerm;
            while (pCut > p && IsBlank(pCut[-1])) --pCut;
            // a blank line or a comment does nothing
            if (pCut > p && *p != '#' && *p != '$') recorder.KeepLine(p, pCut);
        }
        p = pTerm + 1;
        if (*pTerm == '\r' && p < pEnd && *p == '\n') ++p;
    }
}

void ObjPieceIntake::Ahead::Advance(CWorkerPool& pool, const void* pData, size_t nUsed, size_t nCapacity) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (nCapacity < kAheadMinBytes) return;
    const uintptr_t block = reinterpret_cast<uintptr_t>(pData);
    if (block != base) { // the block moved, after Settle
        base = block;
        nAsked = 0;
    }
    const uintptr_t end = block + nCapacity;
    uintptr_t want = ((block + nUsed) & ~uintptr_t(kAheadPage - 1)) + 2 * kAheadPage;
    if (want > end) want = end;
    constexpr uintptr_t kSmallPage = 4096;
    uintptr_t from = block + nAsked > block + nUsed ? block + nAsked : block + nUsed;
    from &= ~(kSmallPage - 1);
    want &= ~(kSmallPage - 1);
    // a page's worth at least, so that a task is not posted for every record
    if (want <= from || (want - from < kAheadPage && want != (end & ~(kSmallPage - 1)))) return;
    Settle();
    pRange = reinterpret_cast<char*>(from);
    nRange = want - from;
    nAsked = want - block;
    job = std::make_unique<CPoolJob>(pool, FaultIn, this, 1, true);
#else
    (void)pool, (void)pData, (void)nUsed, (void)nCapacity;
#endif
}

namespace {

void CopyRecord(const ObjPieceIntake::Copies& c) {
    const ObjPieceRecord& r = c.record;
    if (c.pTo[0]) std::memcpy(c.pTo[0], r.positions.data(), r.positions.size() * sizeof(r.positions[0]));
    if (c.pTo[1]) std::memcpy(c.pTo[1], r.normals.data(), r.normals.size() * sizeof(r.normals[0]));
    if (c.pTo[2]) std::memcpy(c.pTo[2], r.texCoords.data(), r.texCoords.size() * sizeof(r.texCoords[0]));
}
void CopyTask(void* pJob, size_t i) { CopyRecord(*static_cast<ObjPieceIntake::CopyJob*>(pJob)->records[i]); }

} // namespace

ObjPieceIntake::ObjPieceIntake(const ObjParseState& state, CWorkerPool& pool, size_t nRecords, int64_t nTextBytes)
    : m_state(state),
      m_pool(pool),
      m_records(nRecords),
      m_nTextBytes(nTextBytes),
      m_nCopiesPerJob(pool.ThreadLimit()) {}

ObjPieceIntake::~ObjPieceIntake() { Settle(); }

void ObjPieceIntake::PostCopies() {
    if (m_unposted.empty()) return;
    try {
        m_copyJobs.emplace_back();
    } catch (...) {
        for (Copies* c : m_unposted) CopyRecord(*c), c->nJob = 0;
        m_unposted.clear();
        return;
    }
    CopyJob& j = m_copyJobs.back();
    j.records.swap(m_unposted);
    try {
        j.job = std::make_unique<CPoolJob>(m_pool, CopyTask, &j, j.records.size(), true);
    } catch (...) {
        for (const Copies* c : j.records) CopyRecord(*c);
    }
}

// A copy is finished, not dropped, however the intake ends: entries counted in an array are written.
void ObjPieceIntake::FinishCopies(size_t nJob) {
    for (; m_nFirstCopyJob <= nJob && !m_copyJobs.empty(); ++m_nFirstCopyJob) {
        CopyJob& j = m_copyJobs.front();
        if (j.job) j.job->WaitAll();
        for (Copies* c : j.records) c->nJob = 0;
        m_copyJobs.pop_front();
    }
}

void ObjPieceIntake::Settle() {
    PostCopies();
    FinishCopies(m_nFirstCopyJob + m_copyJobs.size());
    m_elementsAhead.Settle();
}

void ObjPieceIntake::Reuse(size_t nRecord) {
    const size_t nJob = m_records[nRecord].nJob;
    if (!nJob) return;
    if (nJob == m_nFirstCopyJob + m_copyJobs.size()) PostCopies(); // its copy is not posted yet
    FinishCopies(nJob);
}

void ObjPieceIntake::Line(char* pLine) {
    Settle();
    m_state(pLine);
}

template <class A>
size_t ObjPieceIntake::GrownCapacity(const A& array, size_t nNeeded) const {
    size_t nCapacity = array.capacity();
    while (nCapacity < nNeeded) nCapacity = A::GrownCapacity(nCapacity);
    // Each growth of a large array costs the caller a move and a fault or two, and waits for the copies: the
    // entries so far in proportion to the text so far, for the whole text and a tenth more. Room beyond what
    // is filled is never touched.
    if (nCapacity * sizeof(typename A::value_type) >= ProjectedMinBytes(array) && m_nTextTaken > 0 &&
        m_nTextBytes > m_nTextTaken) {
        const double dWhole = double(nNeeded) * double(m_nTextBytes) / double(m_nTextTaken) * 1.1;
        if (dWhole > double(nCapacity)) nCapacity = static_cast<size_t>(dWhole);
    }
    return nCapacity;
}

template <class V, class A>
void ObjPieceIntake::Size(A& array, const std::vector<V>& from, void*& pTo) {
    pTo = nullptr;
    if (from.empty()) return;
    const size_t nBefore = array.size();
    const size_t nNeeded = nBefore + from.size();
    if (nNeeded > array.capacity()) {
        Settle();
        array.reserve(GrownCapacity(array, nNeeded)); // a block large enough for advice is advised as it is made
    }
    array.resize_for_overwrite(nNeeded);
    pTo = array.data() + nBefore;
}

void ObjPieceIntake::Commit(size_t nRecord) {
    Copies& c = m_records[nRecord];
    ObjPieceRecord& r = c.record;
    CObjImporterImpler& m = *m_state.impler;
    m_nTextTaken += static_cast<int64_t>(r.nTextBytes);
    const size_t nBase[3] = {m.m_positions.size(), m.m_normals.size(), m.m_texCoords.size()};
    try {
        Size(m.m_positions, r.positions, c.pTo[0]);
        Size(m.m_normals, r.normals, c.pTo[1]);
        Size(m.m_texCoords, r.texCoords, c.pTo[2]);
        if (c.pTo[0] || c.pTo[1] || c.pTo[2]) {
            m_unposted.push_back(&c);
            c.nJob = m_nFirstCopyJob + m_copyJobs.size();
        }
    } catch (...) { // no entry stays counted that nothing will write
        m.m_positions.resize(nBase[0]);
        m.m_normals.resize(nBase[1]);
        m.m_texCoords.resize(nBase[2]);
        throw;
    }
    for (const ObjPieceRecord::Relative& rel : r.relatives) {
        CElement& e = *r.elements[rel.nElement];
        objImporter::IndexList& list = rel.nList == 0   ? e.m_posIndices
                                       : rel.nList == 1 ? e.m_nrmIndices
                                                        : e.m_texIndices;
        int32_t& n = list.data()[rel.nEntry];
        n = static_cast<int32_t>(static_cast<int64_t>(n) + static_cast<int64_t>(nBase[rel.nList]));
    }
    if (m_unposted.size() >= m_nCopiesPerJob) PostCopies();
    Ahead& elementsAhead = m_elementsAhead;
    size_t nElement = 0;
    for (const ObjPieceRecord::Step& step : r.steps) {
        if (step.nMask < 0) {
            char* const pLine = r.lines.data() + step.nValue;
            // a vertex statement makes room in its array before it knows whether it adds an entry
            if (pLine[0] == 'v') Settle();
            m_state(pLine);
            continue;
        }
        if (step.nMask != m.m_curKey.m_nAttribMask) {
            m.m_curKey.m_nAttribMask = step.nMask;
            m.m_pCurGroup = nullptr;
        }
        if (!m.m_pCurGroup) m.m_pCurGroup = &m.m_groups[m.m_curKey];
        auto& elements = m.m_pCurGroup->m_elements;
        if (&elements != m_pAheadGroup) {
            elementsAhead.Settle();
            m_pAheadGroup = &elements;
        }
        using Entry = ObjElementArray::value_type;
        const size_t nNeeded = elements.size() + step.nValue;
        if (nNeeded > elements.capacity() && nNeeded > 1) {
            elementsAhead.Settle();
            const size_t nCapacity = GrownCapacity(elements, nNeeded);
            elements.reserve(nCapacity);
            if (nCapacity * sizeof(Entry) >= objsource::kAdviseMinBytes)
                objsource::AdviseHugePages(elements.data() + elements.size(), elements.data() + elements.capacity());
        }
        elements.move_back(r.elements.data() + nElement, step.nValue);
        nElement += step.nValue;
        elementsAhead.Advance(m_pool, elements.data(), elements.size() * sizeof(Entry),
                              elements.capacity() * sizeof(Entry));
    }
}
