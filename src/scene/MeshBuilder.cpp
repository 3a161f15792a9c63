// One group of the parsed model becomes one renderable: normals generated where the file gave none, attributes
// kept only when every corner has them, points and lines as plain vertex runs, faces merged on their index
// triples and triangulated.
//
// An element that would make the build read outside the importer's arrays or its own lists (an index out of
// range, an unknown kind, attribute lists of another length than its positions: only damaged input holds them)
// is left out as a whole; the rest of the group builds as if it were not there. In a group that mixes kinds,
// the face vertices are numbered after the point and line vertices, so the triangles index the face vertices.
//
// The output arrays are allocated once, at their final size: fresh memory is what a large build mostly pays
// for. A group whose faces all got their normals here knows its vertex count from the survey; one whose
// corners merge across faces numbers them first, noting each new vertex's index triple, and copies the
// vertices once the count is known.
//
// A build uses its group's elements up: each goes as soon as the last pass that reads it is done with it, so
// that the pool's blocks go back while the output grows. Generated normals live in the output only; the
// importer's normal array keeps the file's, which every normal index is checked against.
//
// Given the load's pool, a large group goes through its passes in chunks on the pool's threads: the survey's
// sums of the chunks before each one place its output, and merged corners take their group-wide numbers in
// chunk order, so that the result is the one-thread build's, bit for bit.
#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "orv/Renderable.h"
#include "scene/scene.h"
#include "memory/HugePages.h"

namespace {

using objImporter::CElement;
using V3 = orv::CVec3<float>;
using V2 = orv::CVec2<float>;

// An element's lists, located once: an IndexList works out where its entries live on every access. Inlined
// into the passes, which run it once per element.
struct Lists {
    int32_t* pos;
    int32_t* nrm; // null when empty
    const int32_t* tex;
    uint32_t n, nNrm, nTex;
};

#if defined(__GNUC__)
#define OBJ_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define OBJ_ALWAYS_INLINE inline
#endif

OBJ_ALWAYS_INLINE Lists ListsOf(CElement& e) {
    Lists l;
    l.n = e.m_posIndices.size();
    l.nNrm = e.m_nrmIndices.size();
    l.nTex = e.m_texIndices.size();
    l.pos = e.m_posIndices.data();
    l.nrm = l.nNrm ? e.m_nrmIndices.data() : nullptr;
    l.tex = l.nTex ? e.m_texIndices.data() : nullptr;
    return l;
}

// For each corner of a face, the first corner with the same key (its position, and its texture index when
// tex is given): the corners of a face whose normal is its own merge only with each other.
class FaceKeys {
public:
    // Returns the number of distinct keys; First(i) then holds corner i's first corner (i itself when new).
    OBJ_ALWAYS_INLINE uint32_t Find(const int32_t* pos, const int32_t* tex, uint32_t n) {
        if (n == 3 && pos[0] != pos[1] && pos[0] != pos[2] && pos[1] != pos[2]) {
            // the common triangle: three positions, three keys
            m_pFirst = kIdentity;
            return 3;
        }
        if (n <= kScanCorners) return Scan(pos, tex, n);
        return Sort(pos, tex, n);
    }
    uint32_t First(uint32_t i) const { return m_pFirst[i]; }

private:
    // Up to this many corners a face scans its own, cheaper than sorting them.
    static constexpr uint32_t kScanCorners = 16;

    uint32_t Scan(const int32_t* pos, const int32_t* tex, uint32_t n) {
        m_pFirst = m_small;
        uint32_t nDistinct = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t j = 0;
            while (j < i && !(pos[j] == pos[i] && (!tex || tex[j] == tex[i]))) ++j;
            m_small[i] = j;
            nDistinct += j == i;
        }
        return nDistinct;
    }

    uint32_t Sort(const int32_t* pos, const int32_t* tex, uint32_t n) {
        m_sorted.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            m_sorted[i] = {uint64_t(uint32_t(pos[i])) << 32 | (tex ? uint32_t(tex[i]) : 0u), i};
        std::sort(m_sorted.begin(), m_sorted.end());
        m_large.resize(n);
        m_pFirst = m_large.data();
        uint32_t nDistinct = 0;
        for (size_t k = 0; k < n;) {
            size_t e = k + 1;
            while (e < n && m_sorted[e].first == m_sorted[k].first) ++e;
            for (size_t m = k; m < e; ++m) m_large[m_sorted[m].second] = m_sorted[k].second;
            ++nDistinct;
            k = e;
        }
        return nDistinct;
    }

    static constexpr uint32_t kIdentity[3] = {0, 1, 2};
    uint32_t m_small[kScanCorners];
    std::vector<uint32_t> m_large;
    std::vector<std::pair<uint64_t, uint32_t>> m_sorted;
    const uint32_t* m_pFirst = m_small;
};

struct Totals {
    size_t nCorners = 0, nNormals = 0, nTexCoords = 0;
    size_t nPoints = 0, nLines = 0, nFaces = 0;
    size_t nRunCorners = 0, nPointCorners = 0; // of points and lines, a vertex each; of points alone
    size_t nFaceCorners = 0, nIndices = 0;
    size_t nSharedFaces = 0; // faces with corners and normals from the file: their corners merge group-wide
    // Vertices of the faces given normals here, when those normals are kept: their distinct corners by
    // position, and by position and texture coordinate.
    size_t nOwnVertices = 0, nOwnVerticesTex = 0;
    uint32_t nMinPos = UINT32_MAX, nMaxPos = 0; // over face corners

    void Add(const Totals& o) {
        nCorners += o.nCorners, nNormals += o.nNormals, nTexCoords += o.nTexCoords;
        nPoints += o.nPoints, nLines += o.nLines, nFaces += o.nFaces;
        nRunCorners += o.nRunCorners, nPointCorners += o.nPointCorners;
        nFaceCorners += o.nFaceCorners, nIndices += o.nIndices, nSharedFaces += o.nSharedFaces;
        nOwnVertices += o.nOwnVertices, nOwnVerticesTex += o.nOwnVerticesTex;
        nMinPos = std::min(nMinPos, o.nMinPos);
        nMaxPos = std::max(nMaxPos, o.nMaxPos);
    }
};

constexpr size_t kChunkElements = kGroupChunkElements;

constexpr uint8_t kUsed = 1;
constexpr uint8_t kOwnNormals = 2; // a face that gets its normals from this build

// One pass over the group, reading each element's lists once: which elements the build can use, what they
// hold, and which faces need normals.
class Survey {
public:
    // With a pool, a large group is surveyed in chunks, whose sums the chunked face pass places its output by.
    Survey(const CObjImporterImpler& impler, const ElementList& elements, bool bSmooth, CWorkerPool* pPool)
        : m_nPosLimit(Limit(impler.m_positions.size())),
          m_nNrmLimit(Limit(impler.m_normals.size())),
          m_nTexLimit(Limit(impler.m_texCoords.size())),
          m_bSmooth(bSmooth) {
        const size_t n = elements.size();
        m_flags.assign(n, 0);
        // only the smooth recipe runs before the face pass, over these marks
        if (bSmooth) m_needNormals.m_marks.assign(n, 0);
        if (!pPool || pPool->Threads() < 2 || n < 2 * kChunkElements) {
            FaceKeys keys;
            Take(elements.data(), 0, n, m_totals, m_needNormals, keys);
            return;
        }
        m_chunks.resize((n + kChunkElements - 1) / kChunkElements);
        for (size_t c = 0; c < m_chunks.size(); ++c) {
            m_chunks[c].nBegin = c * kChunkElements;
            m_chunks[c].nEnd = std::min(n, (c + 1) * kChunkElements);
        }
        struct Context {
            Survey* pSurvey;
            const ElementList::value_type* pElements;
        } context{this, elements.data()};
        CPoolJob job(
            *pPool,
            [](void* p, size_t c) {
                Context& x = *static_cast<Context*>(p);
                Chunk& chunk = x.pSurvey->m_chunks[c];
                FaceKeys keys;
                x.pSurvey->Take(x.pElements, chunk.nBegin, chunk.nEnd, chunk.t, chunk.f, keys);
            },
            &context, m_chunks.size());
        job.WaitAll();
        for (const Chunk& chunk : m_chunks) {
            m_totals.Add(chunk.t);
            FacesWithoutNormals& f = m_needNormals;
            f.m_nFaces += chunk.f.m_nFaces;
            f.m_nCorners += chunk.f.m_nCorners;
            f.m_nMinPos = std::min(f.m_nMinPos, chunk.f.m_nMinPos);
            f.m_nMaxPos = std::max(f.m_nMaxPos, chunk.f.m_nMaxPos);
        }
    }

    struct Chunk {
        size_t nBegin, nEnd;
        Totals t;
        FacesWithoutNormals f; // its counts only
    };

    std::vector<uint8_t> m_flags; // one per element: kUsed, kOwnNormals
    FacesWithoutNormals m_needNormals;
    Totals m_totals;             // before normal generation
    std::vector<Chunk> m_chunks; // in list order; none when surveyed in one go

private:
    // An index is in range when below its array's size; a negative one, taken unsigned, is at least 2^31.
    static uint32_t Limit(size_t nSize) { return static_cast<uint32_t>(std::min<size_t>(nSize, size_t(1) << 31)); }
    static bool InRange(const int32_t* p, uint32_t n, uint32_t nLimit) {
        for (uint32_t i = 0; i < n; ++i)
            if (static_cast<uint32_t>(p[i]) >= nLimit) return false;
        return true;
    }

    // The sums are kept in locals: a store of a flag may alias any memory, a member's among it.
    void Take(const ElementList::value_type* pElements, size_t nBegin, size_t nEnd, Totals& t, FacesWithoutNormals& f,
              FaceKeys& keys) {
        Totals lt = t;
        FaceCounts lf{f.m_nFaces, f.m_nCorners, f.m_nMinPos, f.m_nMaxPos};
        uint8_t* const pFlags = m_flags.data();
        uint8_t* const pMarks = m_bSmooth ? m_needNormals.m_marks.data() : nullptr;
        // The common face, three positions apart and no other list, is only counted here; its sums follow.
        size_t nPlain = 0;
        uint32_t nPlainMin = UINT32_MAX, nPlainMax = 0;
        for (size_t i = nBegin; i < nEnd; ++i) {
            CElement* e = pElements[i].get();
            if (!e) continue;
            const Lists l = ListsOf(*e);
            if (e->m_nKind == objImporter::ELEMENT_FACE && l.n == 3 && !l.nNrm && !l.nTex) {
                const uint32_t a = static_cast<uint32_t>(l.pos[0]), b = static_cast<uint32_t>(l.pos[1]),
                               c = static_cast<uint32_t>(l.pos[2]);
                if (a < m_nPosLimit && b < m_nPosLimit && c < m_nPosLimit && a != b && a != c && b != c) {
                    ++nPlain;
                    nPlainMin = std::min(nPlainMin, std::min(a, std::min(b, c)));
                    nPlainMax = std::max(nPlainMax, std::max(a, std::max(b, c)));
                    pFlags[i] = kUsed | kOwnNormals;
                    if (pMarks) pMarks[i] = 1;
                    continue;
                }
            }
            pFlags[i] = TakeOne(*e, lt, lf, pMarks ? pMarks + i : nullptr, keys);
        }
        if (nPlain) {
            lt.nFaces += nPlain;
            lt.nFaceCorners += 3 * nPlain;
            lt.nIndices += 3 * nPlain;
            lt.nCorners += 3 * nPlain;
            lt.nOwnVertices += 3 * nPlain;
            lt.nOwnVerticesTex += 3 * nPlain;
            lt.nMinPos = std::min(lt.nMinPos, nPlainMin);
            lt.nMaxPos = std::max(lt.nMaxPos, nPlainMax);
            lf.nFaces += nPlain;
            lf.nCorners += static_cast<uint32_t>(3 * nPlain);
            lf.nMinPos = std::min(lf.nMinPos, nPlainMin);
            lf.nMaxPos = std::max(lf.nMaxPos, nPlainMax);
        }
        t = lt;
        f.m_nFaces = lf.nFaces;
        f.m_nCorners = lf.nCorners;
        f.m_nMinPos = lf.nMinPos;
        f.m_nMaxPos = lf.nMaxPos;
    }

    struct FaceCounts {
        size_t nFaces;
        uint32_t nCorners, nMinPos, nMaxPos;
    };

    OBJ_ALWAYS_INLINE uint8_t TakeOne(CElement& e, Totals& t, FaceCounts& f, uint8_t* pMark, FaceKeys& keys) {
        const Lists l = ListsOf(e);
        const uint32_t n = l.n;
        if ((l.nNrm && l.nNrm != n) || (l.nTex && l.nTex != n)) return 0;
        if (!InRange(l.nrm, l.nNrm, m_nNrmLimit) || !InRange(l.tex, l.nTex, m_nTexLimit)) return 0;
        uint8_t nFlags = kUsed;
        if (e.m_nKind == objImporter::ELEMENT_FACE) {
            uint32_t nMin = UINT32_MAX, nMax = 0;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t nPos = static_cast<uint32_t>(l.pos[k]);
                if (nPos >= m_nPosLimit) return 0;
                nMin = std::min(nMin, nPos);
                nMax = std::max(nMax, nPos);
            }
            ++t.nFaces;
            t.nFaceCorners += n;
            if (n >= 3) t.nIndices += 3 * size_t(n - 2);
            t.nMinPos = std::min(t.nMinPos, nMin);
            t.nMaxPos = std::max(t.nMaxPos, nMax);
            if (n && !l.nNrm) {
                nFlags |= kOwnNormals;
                TakeOwnNormals(l, nMin, nMax, t, f, pMark, keys);
            } else if (n) {
                ++t.nSharedFaces;
            }
        } else if (e.m_nKind == objImporter::ELEMENT_POINT || e.m_nKind == objImporter::ELEMENT_LINE) {
            if (!InRange(l.pos, n, m_nPosLimit)) return 0;
            if (e.m_nKind == objImporter::ELEMENT_POINT) {
                ++t.nPoints;
                t.nPointCorners += n;
            } else {
                ++t.nLines;
            }
            t.nRunCorners += n;
        } else {
            return 0;
        }
        t.nCorners += n;
        t.nNormals += l.nNrm;
        t.nTexCoords += l.nTex;
        return nFlags;
    }

    OBJ_ALWAYS_INLINE void TakeOwnNormals(const Lists& l, uint32_t nMin, uint32_t nMax, Totals& t, FaceCounts& f,
                                          uint8_t* pMark, FaceKeys& keys) {
        if (pMark) *pMark = 1;
        ++f.nFaces;
        f.nCorners += l.n;
        f.nMinPos = std::min(f.nMinPos, nMin);
        f.nMaxPos = std::max(f.nMaxPos, nMax);
        if (m_bSmooth) {
            // a normal per corner: no two corners share a key
            t.nOwnVertices += l.n;
            t.nOwnVerticesTex += l.n;
            return;
        }
        const uint32_t nDistinct = keys.Find(l.pos, nullptr, l.n);
        t.nOwnVertices += nDistinct;
        // corners apart by position are apart by position and texture coordinate too
        t.nOwnVerticesTex += l.nTex && nDistinct != l.n ? keys.Find(l.pos, l.tex, l.n) : nDistinct;
    }

    const uint32_t m_nPosLimit, m_nNrmLimit, m_nTexLimit;
    const bool m_bSmooth;
};

// Where the face pass puts a new vertex: straight into the output arrays, sized from the survey.
class DirectVertices {
public:
    DirectVertices(const CObjImporterImpler& impler, std::vector<V3>& positions, std::vector<V3>& normals,
                   std::vector<V2>& texCoords, bool bNormals, bool bTexCoords)
        : m_nNext(static_cast<int32_t>(positions.size())),
          m_P(impler.m_positions.data()),
          m_T(impler.m_texCoords.data()),
          m_positions(positions),
          m_normals(normals),
          m_texCoords(texCoords),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords) {}

    int32_t Add(int32_t nPos, int32_t, int32_t nTex, const V3& normal) {
        m_positions.push_back(m_P[nPos]);
        if (m_bNormals) m_normals.push_back(normal);
        if (m_bTexCoords) m_texCoords.push_back(m_T[nTex]);
        return m_nNext++;
    }
    // Three corners apart by position, with the face's normal: numbered in corner order.
    OBJ_ALWAYS_INLINE int32_t AddTriangle(const int32_t* pos, const int32_t* tex, const V3& normal, std::vector<V3>&) {
        for (int k = 0; k < 3; ++k) m_positions.push_back(m_P[pos[k]]);
        if (m_bNormals)
            for (int k = 0; k < 3; ++k) m_normals.push_back(normal);
        if (m_bTexCoords)
            for (int k = 0; k < 3; ++k) m_texCoords.push_back(m_T[tex[k]]);
        const int32_t nFirst = m_nNext;
        m_nNext += 3;
        return nFirst;
    }

private:
    int32_t m_nNext;
    const V3* m_P;
    const V2* m_T;
    std::vector<V3>& m_positions;
    std::vector<V3>& m_normals;
    std::vector<V2>& m_texCoords;
    const bool m_bNormals, m_bTexCoords;
};

// Where it goes when the count is not known yet: its index triple, for the copy once the pass is over. A
// normal generated here is noted as -1 - its place among the build's generated normals.
class NumberedVertices {
public:
    struct Source {
        int32_t nPos, nNrm, nTex;
    };

    NumberedVertices(size_t nFirst, size_t nMost) : m_nFirst(nFirst) {
        m_sources.reserve(nMost);
        objsource::AdviseFreeRoom(m_sources);
    }

    uint32_t Next() const { return static_cast<uint32_t>(m_nFirst + m_sources.size()); }
    int32_t Add(int32_t nPos, int32_t nNrm, int32_t nTex, const V3& = V3()) {
        m_sources.push_back(Source{nPos, nNrm, nTex});
        return static_cast<int32_t>(m_nFirst + m_sources.size() - 1);
    }
    // A flat normal kept by a merging build goes to the build's generated normals, noted as -1 - its place.
    int32_t AddTriangle(const int32_t* pos, const int32_t* tex, const V3& normal, std::vector<V3>& generated) {
        const int32_t nNrm = static_cast<int32_t>(-1 - int64_t(generated.size()));
        generated.push_back(normal);
        const int32_t nFirst = static_cast<int32_t>(Next());
        for (int k = 0; k < 3; ++k) Add(pos[k], nNrm, tex ? tex[k] : 0);
        return nFirst;
    }
    const std::vector<Source>& Sources() const { return m_sources; }

private:
    size_t m_nFirst;
    std::vector<Source> m_sources;
};

// A face's triangles, planned on the importer's positions before its corners are renumbered (a vertex's
// output position is its position there, bit for bit), and its flat corners: the scratch one builder thread
// needs for them.
class FacePlan {
public:
    OBJ_ALWAYS_INLINE void Plan(const V3* P, const Lists& l) {
        const uint32_t n = l.n;
        if (n == 4) {
            const V3 Q[4] = {P[l.pos[0]], P[l.pos[1]], P[l.pos[2]], P[l.pos[3]]};
            m_nQuadSplit = QuadSplitCorner(Q);
        } else if (n >= 5) {
            m_polygon.resize(n);
            for (uint32_t i = 0; i < n; ++i) m_polygon[i] = P[l.pos[i]];
            m_triCorners.clear();
            EarClip(m_polygon.data(), n, m_triCorners);
        }
    }

    // The planned face's triangles over its renumbered corners v.
    template <class Indices>
    OBJ_ALWAYS_INLINE void Emit(const int32_t* v, uint32_t n, Indices& out) const {
        if (n < 3) return;
        if (n == 3) {
            Emit(v[0], v[1], v[2], out);
        } else if (n == 4) {
            const uint32_t m = m_nQuadSplit;
            Emit(v[m], v[(m + 1) & 3], v[(m + 2) & 3], out);
            Emit(v[m], v[(m + 2) & 3], v[(m + 3) & 3], out);
        } else {
            for (uint32_t c : m_triCorners) out.push_back(static_cast<unsigned int>(v[c]));
        }
    }
    template <class Indices>
    static void Emit(int32_t a, int32_t b, int32_t c, Indices& out) {
        out.push_back(static_cast<unsigned int>(a));
        out.push_back(static_cast<unsigned int>(b));
        out.push_back(static_cast<unsigned int>(c));
    }

    // A face whose normals this build made has normals that no other face has, so none of its corner keys can
    // equal another face's: its corners merge only among themselves, where the face repeats a position (and
    // texture coordinate, tex when kept). A merging build notes the normal as nNrm, -1 - its place among the
    // build's generated ones.
    template <class Sink>
    void FlatCorners(const Lists& l, const int32_t* tex, int32_t nNrm, const V3& normal, Sink& sink) {
        m_keys.Find(l.pos, tex, l.n);
        for (uint32_t i = 0; i < l.n; ++i) {
            const uint32_t nFirst = m_keys.First(i);
            l.pos[i] = nFirst == i ? sink.Add(l.pos[i], nNrm, tex ? tex[i] : 0, normal) : l.pos[nFirst];
        }
    }

private:
    FaceKeys m_keys;
    uint32_t m_nQuadSplit = 0;
    std::vector<V3> m_polygon;
    std::vector<uint32_t> m_triCorners;
};

// Where a chunk built on a pool thread puts its vertices and indices: ranges of the output, already sized, that
// the sums of the chunks before it place, so that the result is the one-thread build's.
struct ChunkOutput {
    V3* positions;
    V3* normals;
    V2* texCoords;
    unsigned int* indices;
};

class RawVertices {
public:
    RawVertices(const CObjImporterImpler& impler, const ChunkOutput& out, size_t nFirst, bool bNormals, bool bTexCoords)
        : m_out(out),
          m_P(impler.m_positions.data()),
          m_T(impler.m_texCoords.data()),
          m_nNext(static_cast<int32_t>(nFirst)),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords) {}

    int32_t Add(int32_t nPos, int32_t, int32_t nTex, const V3& normal) {
        m_out.positions[m_nNext] = m_P[nPos];
        if (m_bNormals) m_out.normals[m_nNext] = normal;
        if (m_bTexCoords) m_out.texCoords[m_nNext] = m_T[nTex];
        return m_nNext++;
    }
    OBJ_ALWAYS_INLINE int32_t AddTriangle(const int32_t* pos, const int32_t* tex, const V3& normal, std::vector<V3>&) {
        const int32_t nFirst = m_nNext;
        for (int k = 0; k < 3; ++k) m_out.positions[nFirst + k] = m_P[pos[k]];
        if (m_bNormals)
            for (int k = 0; k < 3; ++k) m_out.normals[nFirst + k] = normal;
        if (m_bTexCoords)
            for (int k = 0; k < 3; ++k) m_out.texCoords[nFirst + k] = m_T[tex[k]];
        m_nNext += 3;
        return nFirst;
    }

private:
    const ChunkOutput m_out;
    const V3* m_P;
    const V2* m_T;
    int32_t m_nNext;
    const bool m_bNormals, m_bTexCoords;
};

struct IndexCursor {
    unsigned int* p;
    void push_back(unsigned int n) { *p++ = n; }
};

// The first vertex of a chunk's points, lines and faces, and its first index.
struct ChunkStart {
    size_t nPoint, nLine, nFace, nIndex;
    size_t nSlot; // its first face's first smooth normal, by slot
};

// The face pass of a group built directly (and the runs of its points and lines), over one chunk: what
// GroupBuild::AppendRuns and FacePass do for those elements, written in place. With smooth normals, slots are
// its faces' corners' normals in G.
void BuildChunk(const CObjImporterImpler& impler, ElementList::value_type* pElements, const uint8_t* pFlags,
                size_t nBegin, size_t nEnd, const ChunkOutput& out, ChunkStart start, bool bNormals, bool bTexCoords,
                const int32_t* slots, const V3* G, size_t nReleaseRun) {
    const V3* P = impler.m_positions.data();
    const V3* N = impler.m_normals.data();
    const V2* T = impler.m_texCoords.data();
    RawVertices faces(impler, out, start.nFace, bNormals, bTexCoords);
    IndexCursor indices{out.indices + start.nIndex};
    FacePlan plan;
    std::vector<V3> none; // a direct build keeps no generated normals of its own
    size_t nDone = nBegin;
    for (size_t i = nBegin; i < nEnd; ++i) {
        if (i - nDone == nReleaseRun) {
            CElement::ReleaseRun(pElements + nDone, i - nDone);
            nDone = i;
        }
        CElement* pe = pElements[i].get();
        if (!pe || !pFlags[i]) continue;
        const Lists l = ListsOf(*pe);
        if (pe->m_nKind != objImporter::ELEMENT_FACE) {
            size_t& v = pe->m_nKind == objImporter::ELEMENT_POINT ? start.nPoint : start.nLine;
            for (uint32_t k = 0; k < l.n; ++k) out.positions[v + k] = P[l.pos[k]];
            if (bNormals)
                for (uint32_t k = 0; k < l.n; ++k) out.normals[v + k] = N[l.nrm[k]];
            if (bTexCoords)
                for (uint32_t k = 0; k < l.n; ++k) out.texCoords[v + k] = T[l.tex[k]];
            v += l.n;
            continue;
        }
        if (!l.n) continue;
        const int32_t* tex = bTexCoords ? l.tex : nullptr;
        if (slots) {
            // a normal per corner: no two corners of the face merge
            plan.Plan(P, l);
            for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = faces.Add(l.pos[k], 0, tex ? tex[k] : 0, G[slots[k]]);
            slots += l.n;
            plan.Emit(l.pos, l.n, indices);
            continue;
        }
        if (l.n == 3 && l.pos[0] != l.pos[1] && l.pos[0] != l.pos[2] && l.pos[1] != l.pos[2]) {
            const V3 normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
            const int32_t nFirst = faces.AddTriangle(l.pos, tex, normal, none);
            for (int k = 0; k < 3; ++k) l.pos[k] = nFirst + k;
            FacePlan::Emit(nFirst, nFirst + 1, nFirst + 2, indices);
            continue;
        }
        plan.Plan(P, l);
        V3 normal;
        if (l.n >= 3) normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
        plan.FlatCorners(l, tex, 0, normal, faces);
        plan.Emit(l.pos, l.n, indices);
    }
    CElement::ReleaseRun(pElements + nDone, nEnd - nDone);
    objsource::ReleaseZeroPages(pElements + nBegin, pElements + nEnd);
}

// First touches of [nBegin, nEnd) of an array's room, one per page: fresh pages are what a large output mostly
// costs, and faulted here they are faulted on every thread at once.
template <class T>
void TouchRoom(T* pArray, size_t nBegin, size_t nEnd) {
    if (nEnd <= nBegin) return;
    volatile unsigned char* p = reinterpret_cast<unsigned char*>(pArray);
    constexpr size_t kPage = 4096;
    for (size_t n = nBegin * sizeof(T); n < nEnd * sizeof(T); n = (n / kPage + 1) * kPage) p[n] = 0;
}

// The elements of a chunk that a pass is done with, released a run at a time; those it keeps for a later step
// cut the runs.
class ChunkRelease {
public:
    ChunkRelease(ElementList::value_type* pElements, size_t nBegin, size_t nRun)
        : m_pElements(pElements), m_nDone(nBegin), m_nRun(nRun) {}
    void Step(size_t i) {
        if (i - m_nDone == m_nRun) Flush(i);
    }
    void Keep(size_t i) {
        Flush(i);
        m_nDone = i + 1;
    }
    void Flush(size_t i) {
        CElement::ReleaseRun(m_pElements + m_nDone, i - m_nDone);
        m_nDone = i;
    }

private:
    ElementList::value_type* const m_pElements;
    size_t m_nDone;
    const size_t m_nRun;
};

// A merging chunk's vertices, numbered among its own corners in the order they first come.
class LocalVertices {
public:
    explicit LocalVertices(std::vector<NumberedVertices::Source>& keys) : m_keys(keys) {}
    uint32_t Next() const { return static_cast<uint32_t>(m_keys.size()); }
    int32_t Add(int32_t nPos, int32_t nNrm, int32_t nTex, const V3& = V3()) {
        m_keys.push_back(NumberedVertices::Source{nPos, nNrm, nTex});
        return static_cast<int32_t>(m_keys.size() - 1);
    }

private:
    std::vector<NumberedVertices::Source>& m_keys;
};

class GroupBuild {
public:
    GroupBuild(CObjImporterImpler& impler, ElementList& elements, const Survey& survey, const Totals& t, bool bNormals,
               bool bTexCoords, bool bSmooth, SmoothNormals& smooth)
        : m_impler(impler),
          m_elements(elements),
          m_flags(survey.m_flags),
          m_t(t),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords),
          m_bSmooth(bSmooth),
          m_cornerSlots(smooth.m_cornerSlots.data()) {
        if (bSmooth) m_generated = std::move(smooth.m_normals);
    }

    // A group whose faces all have normals of their own (or that has no face with corners) knows its vertices.
    void BuildDirect(size_t nVertices) {
        Reserve(nVertices);
        AppendRuns(objImporter::ELEMENT_POINT);
        AppendRuns(objImporter::ELEMENT_LINE);
        DirectVertices sink(m_impler, m_positions, m_normals, m_texCoords, m_bNormals, m_bTexCoords);
        if (m_t.nFaces) FacePass(sink);
        assert(m_positions.size() == nVertices);
    }

    // The same, chunk by chunk on the pool, placed by the survey's sums of the chunks. The chunks go in waves,
    // and the output is sized a wave at a time as the elements before it go, so that memory peaks as on one
    // thread: while a wave builds, the caller sizes the next one, whose pages the wave before faulted in.
    void BuildDirectInChunks(size_t nVertices, const std::vector<Survey::Chunk>& chunks, CWorkerPool& pool) {
        Reserve(nVertices);
        const size_t nChunks = chunks.size();
        WaveContext x{this, &chunks, {}, {}, std::max<size_t>(2 * pool.Threads(), 1), 0, 0, 0, 0, 0};
        x.starts.resize(nChunks + 1);
        ChunkStart next{0, m_t.nPointCorners, m_t.nRunCorners, 0, 0};
        for (size_t c = 0; c < nChunks; ++c) {
            x.starts[c] = next;
            const Totals& t = chunks[c].t;
            next.nPoint += t.nPointCorners;
            next.nLine += t.nRunCorners - t.nPointCorners;
            next.nFace += m_bTexCoords ? t.nOwnVerticesTex : t.nOwnVertices;
            next.nIndex += t.nIndices;
            next.nSlot += chunks[c].f.m_nCorners;
        }
        assert(next.nFace == nVertices && next.nIndex == m_t.nIndices);
        x.starts[nChunks] = next;
        x.out = {m_positions.data(), m_normals.data(), m_texCoords.data(), m_indices.data()};
        const size_t nWave = x.nWave;
        // the first two waves' room, then the first wave's sizes; then a wave at a time
        RunWave(pool, x, 0, 0, 0, 0, std::min(nChunks, 2 * nWave));
        RunWave(pool, x, std::min(nChunks, nWave), 0, 0, 0, 0);
        m_bListDropped = true;
        for (size_t nFrom = 0; nFrom < nChunks; nFrom += nWave) {
            const size_t nEnd = std::min(nChunks, nFrom + nWave);
            const size_t nNextEnd = std::min(nChunks, nEnd + nWave);
            RunWave(pool, x, nNextEnd, nFrom, nEnd, nNextEnd, std::min(nChunks, nNextEnd + nWave));
        }
        assert(m_positions.size() == nVertices && m_indices.size() == m_t.nIndices);
    }

    // The merged build chunk by chunk on the pool. Each chunk numbers its corners' keys among themselves in the
    // order they first come there and writes its triangles over those numbers; the caller then gives the chunks'
    // keys their group-wide numbers chunk after chunk, which is the order in which they first come in the group,
    // and the chunks renumber their triangles. A face that another holder keeps stays until then, to get its
    // group-wide numbers as on one thread.
    void BuildMergedInChunks(const std::vector<Survey::Chunk>& chunks, CWorkerPool& pool) {
        const size_t nChunks = chunks.size();
        MergeContext x{this, &chunks, {}, {}, {}, {}, 0, 0};
        x.chunks.resize(nChunks + 1);
        // the points' vertices come first, then the lines', then the faces'
        MergeStart next{0, m_t.nPointCorners, 0, 0, 0};
        const bool bFlatKept = m_bNormals && !m_bSmooth;
        for (size_t c = 0; c <= nChunks; ++c) {
            x.chunks[c].start = next;
            if (c == nChunks) break;
            const Totals& t = chunks[c].t;
            next.nPoint += t.nPointCorners;
            next.nLine += t.nRunCorners - t.nPointCorners;
            next.nIndex += t.nIndices;
            next.nSlot += m_bSmooth ? chunks[c].f.m_nCorners : 0;
            next.nGenerated += bFlatKept ? chunks[c].f.m_nFaces : 0;
        }
        if (bFlatKept) m_generated.resize(next.nGenerated);
        RunMerge(pool, x, kNumberLocally, nChunks);
        // group-wide numbers, in the order of first occurrence
        {
            m_corners.Init(m_t.nMinPos, m_t.nMaxPos, static_cast<uint32_t>(m_t.nFaceCorners));
            uint32_t nNext = static_cast<uint32_t>(m_t.nRunCorners);
            for (MergeChunk& mc : x.chunks) {
                mc.numbers.resize(mc.keys.size());
                for (size_t v = 0; v < mc.keys.size(); ++v) {
                    const NumberedVertices::Source& k = mc.keys[v];
                    bool bNew = true;
                    // a normal made here belongs to its face alone: its corner merges with nothing
                    const uint32_t nVertex =
                        k.nNrm < 0 ? nNext : m_corners.FindOrAdd(k.nPos, k.nNrm, k.nTex, nNext, bNew);
                    if (bNew) {
                        x.sources.push_back(k);
                        ++nNext;
                    }
                    mc.numbers[v] = nVertex;
                }
                mc.keys = std::vector<NumberedVertices::Source>();
            }
            m_corners = CornerTable();
        }
        const size_t nVertices = m_t.nRunCorners + x.sources.size();
        Reserve(nVertices);
        x.out = {m_positions.data(), m_normals.data(), m_texCoords.data(), m_indices.data()};
        x.nVertices = nVertices;
        x.nRanges = nChunks;
        // the output's room, the indices' a chunk at a time beside the vertices' a range at a time
        RunMerge(pool, x, kTouch, x.nRanges + nChunks);
        RunMerge(pool, x, kSize, kArrays);
        RunMerge(pool, x, kRenumber, nChunks + x.nRanges);
        m_bListDropped = true;
        assert(m_positions.size() == nVertices);
    }

    void BuildMerged() {
        m_corners.Init(m_t.nMinPos, m_t.nMaxPos, static_cast<uint32_t>(m_t.nFaceCorners));
        ReserveOnce(m_indices, m_t.nIndices);
        NumberedVertices sink(m_t.nRunCorners, m_t.nFaceCorners);
        FacePass(sink);
        // the table's memory, already touched, can hold the output arrays
        m_corners = CornerTable();
        Reserve(sink.Next());
        AppendRuns(objImporter::ELEMENT_POINT);
        AppendRuns(objImporter::ELEMENT_LINE);
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V3* G = m_generated.data();
        const V2* T = m_impler.m_texCoords.data();
        for (const NumberedVertices::Source& s : sink.Sources()) {
            m_positions.push_back(P[s.nPos]);
            if (m_bNormals) m_normals.push_back(s.nNrm >= 0 ? N[s.nNrm] : G[-1 - int64_t(s.nNrm)]);
            if (m_bTexCoords) m_texCoords.push_back(T[s.nTex]);
        }
        assert(m_positions.size() == sink.Next());
    }

    // Whether pages of the list went back to the system, every entry being null by then.
    bool ListDropped() const { return m_bListDropped; }

    // Each array goes to its setter, which takes it over; nothing of it stays here.
    void HandOver(orv::CPrimitiveRenderable& r) {
#ifndef NDEBUG
        // what the survey planned, and what a host relies on: whole triangles, each naming a vertex here
        assert(m_indices.size() == m_t.nIndices);
        for (uint32_t n : m_indices) assert(n < m_positions.size());
        if (m_bNormals) assert(m_normals.size() == m_positions.size());
        if (m_bTexCoords) assert(m_texCoords.size() == m_positions.size());
#endif
        if (!m_indices.empty()) r.SetIndexArray(std::move(m_indices), true);
        if (!m_positions.empty()) r.SetVertexArray(std::move(m_positions), true);
        if (m_bNormals && !m_normals.empty()) r.SetNormalArray(std::move(m_normals));
        if (m_bTexCoords && !m_texCoords.empty()) r.SetTextureArray(0, std::move(m_texCoords));
    }

private:
    // What the tasks of a wave share: the chunks' starts (and the end, behind the last), and the current wave's
    // tasks: first the output arrays sized to the end of the next wave (a task each: sizing writes an array's
    // new part once more, on one thread), then the chunks it builds, then those whose room it faults in.
    struct WaveContext {
        GroupBuild* pBuild;
        const std::vector<Survey::Chunk>* pChunks;
        std::vector<ChunkStart> starts;
        ChunkOutput out;
        size_t nWave;
        size_t nSizeTo; // the chunks the arrays are sized to cover, 0 for none
        size_t nBuildFrom, nBuilds, nTouchFrom, nTouches;
    };
    static constexpr size_t kArrays = 4;

    // One job: the arrays sized to cover the first nSizeTo chunks (none for 0), whose room has been touched; the
    // chunks [nBuildFrom, nBuildEnd) built, inside the sized arrays; the room of [nTouchFrom, nTouchEnd) touched.
    static void RunWave(CWorkerPool& pool, WaveContext& x, size_t nSizeTo, size_t nBuildFrom, size_t nBuildEnd,
                        size_t nTouchFrom, size_t nTouchEnd) {
        x.nSizeTo = nSizeTo;
        x.nBuildFrom = nBuildFrom;
        x.nBuilds = nBuildEnd - nBuildFrom;
        x.nTouchFrom = nTouchFrom;
        x.nTouches = nTouchEnd - nTouchFrom;
        CPoolJob job(pool, WaveTask, &x, (nSizeTo ? kArrays : 0) + x.nBuilds + x.nTouches);
        job.WaitAll();
    }

    static void WaveTask(void* p, size_t nTask) {
        WaveContext& x = *static_cast<WaveContext*>(p);
        GroupBuild& b = *x.pBuild;
        if (x.nSizeTo) {
            if (nTask < kArrays) return b.SizeArray(nTask, x.starts[x.nSizeTo]);
            nTask -= kArrays;
        }
        if (nTask < x.nBuilds) {
            const size_t c = x.nBuildFrom + nTask;
            const Survey::Chunk& chunk = (*x.pChunks)[c];
            const bool bSmooth = b.m_bSmooth && b.m_bNormals;
            BuildChunk(b.m_impler, b.m_elements.data(), b.m_flags.data(), chunk.nBegin, chunk.nEnd, x.out, x.starts[c],
                       b.m_bNormals, b.m_bTexCoords, bSmooth ? b.m_cornerSlots + x.starts[c].nSlot : nullptr,
                       b.m_generated.data(), kReleaseRun);
            return;
        }
        const size_t c = x.nTouchFrom + (nTask - x.nBuilds);
        const ChunkStart& s = x.starts[c];
        const ChunkStart& e = x.starts[c + 1];
        // the first chunk's room takes the runs' vertices too
        const size_t nFrom = c == 0 ? 0 : s.nFace;
        TouchRoom(x.out.positions, nFrom, e.nFace);
        if (b.m_bNormals) TouchRoom(x.out.normals, nFrom, e.nFace);
        if (b.m_bTexCoords) TouchRoom(x.out.texCoords, nFrom, e.nFace);
        TouchRoom(x.out.indices, s.nIndex, e.nIndex);
    }

    // Sizes one output array (positions, normals, texture coordinates, indices) to end where e starts.
    void SizeArray(size_t nArray, const ChunkStart& e) {
        if (nArray == 0) m_positions.resize(e.nFace);
        if (nArray == 1 && m_bNormals) m_normals.resize(e.nFace);
        if (nArray == 2 && m_bTexCoords) m_texCoords.resize(e.nFace);
        if (nArray == 3) m_indices.resize(e.nIndex);
    }

    // The merged build in chunks: where each chunk starts in the output and in the made normals, its keys
    // numbered among themselves, and their group-wide numbers.
    struct MergeStart {
        size_t nPoint, nLine, nIndex, nSlot, nGenerated;
    };
    struct MergeChunk {
        MergeStart start;
        std::vector<NumberedVertices::Source> keys;
        std::vector<uint32_t> numbers;
        // Its triangles over its own numbers: the output's indices are made once the elements are gone, so that
        // memory peaks as on one thread.
        std::vector<unsigned int> indices;
    };
    struct MergeContext {
        GroupBuild* pBuild;
        const std::vector<Survey::Chunk>* pChunks;
        std::vector<MergeChunk> chunks;                // and one behind the last, where the output ends
        std::vector<NumberedVertices::Source> sources; // the face vertices' index triples, group-wide
        ChunkOutput out;
        int nStage;
        size_t nVertices, nRanges;
    };
    enum MergeStage { kNumberLocally, kTouch, kSize, kRenumber };

    static void RunMerge(CWorkerPool& pool, MergeContext& x, int nStage, size_t nTasks) {
        x.nStage = nStage;
        CPoolJob job(pool, MergeTask, &x, nTasks);
        job.WaitAll();
    }

    // The face vertices [nRange / nRanges of them) of range nRange.
    static size_t RangeStart(const MergeContext& x, size_t nRange) {
        return x.pBuild->m_t.nRunCorners + x.sources.size() * nRange / x.nRanges;
    }

    static void MergeTask(void* p, size_t nTask) {
        MergeContext& x = *static_cast<MergeContext*>(p);
        GroupBuild& b = *x.pBuild;
        switch (x.nStage) {
        case kNumberLocally: b.NumberLocally(x, nTask); return;
        case kTouch: {
            if (nTask >= x.nRanges) {
                const size_t c = nTask - x.nRanges;
                TouchRoom(x.out.indices, x.chunks[c].start.nIndex, x.chunks[c + 1].start.nIndex);
                return;
            }
            // the first range takes the runs' vertices too
            const size_t nFrom = nTask == 0 ? 0 : RangeStart(x, nTask), nEnd = RangeStart(x, nTask + 1);
            TouchRoom(x.out.positions, nFrom, nEnd);
            if (b.m_bNormals) TouchRoom(x.out.normals, nFrom, nEnd);
            if (b.m_bTexCoords) TouchRoom(x.out.texCoords, nFrom, nEnd);
            return;
        }
        case kSize: {
            const ChunkStart e{0, 0, x.nVertices, b.m_t.nIndices, 0};
            b.SizeArray(nTask, e);
            return;
        }
        default:
            if (nTask < x.pChunks->size())
                b.Renumber(x, nTask);
            else
                b.CopyVertices(x, nTask - x.pChunks->size());
            return;
        }
    }

    // The chunk's faces numbered among themselves, their triangles over those numbers.
    void NumberLocally(MergeContext& x, size_t c) {
        const Survey::Chunk& chunk = (*x.pChunks)[c];
        MergeChunk& mc = x.chunks[c];
        ElementList::value_type* const pElements = m_elements.data();
        const V3* P = m_impler.m_positions.data();
        CornerTable table;
        table.Init(chunk.t.nMinPos, chunk.t.nMaxPos, static_cast<uint32_t>(chunk.t.nFaceCorners));
        mc.keys.reserve(chunk.t.nFaceCorners);
        LocalVertices sink(mc.keys);
        mc.indices.reserve(chunk.t.nIndices);
        const int32_t* slots = m_cornerSlots + mc.start.nSlot;
        size_t nGenerated = mc.start.nGenerated;
        FacePlan plan;
        ChunkRelease release(pElements, chunk.nBegin, kReleaseRun);
        for (size_t i = chunk.nBegin; i < chunk.nEnd; ++i) {
            release.Step(i);
            CElement* pe = pElements[i].get();
            if (!pe) continue;
            const uint8_t nFlags = m_flags[i];
            if (nFlags && pe->m_nKind != objImporter::ELEMENT_FACE) {
                release.Keep(i); // a point or a line, for Renumber
                continue;
            }
            const Lists l = ListsOf(*pe);
            if (!nFlags || !l.n) continue;
            plan.Plan(P, l);
            const int32_t* tex = m_bTexCoords ? l.tex : nullptr;
            if ((nFlags & kOwnNormals) && m_bNormals) {
                if (m_bSmooth) {
                    for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = sink.Add(l.pos[k], -1 - slots[k], tex ? tex[k] : 0);
                    slots += l.n;
                } else {
                    V3 normal;
                    if (l.n >= 3) normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
                    m_generated[nGenerated] = normal;
                    plan.FlatCorners(l, tex, static_cast<int32_t>(-1 - int64_t(nGenerated)), normal, sink);
                    ++nGenerated;
                }
            } else {
                for (uint32_t k = 0; k < l.n; ++k) {
                    const int32_t nNrm = m_bNormals ? l.nrm[k] : 0;
                    bool bNew;
                    const uint32_t nVertex = table.FindOrAdd(l.pos[k], nNrm, tex ? tex[k] : 0, sink.Next(), bNew);
                    if (bNew) sink.Add(l.pos[k], nNrm, tex ? tex[k] : 0);
                    l.pos[k] = static_cast<int32_t>(nVertex);
                }
            }
            plan.Emit(l.pos, l.n, mc.indices);
            if (pe->GetRefCount() > 1) release.Keep(i); // its numbers become the group's in Renumber
        }
        release.Flush(chunk.nEnd);
    }

    // The chunk's triangles and kept faces over the group-wide numbers, and its points' and lines' vertices.
    void Renumber(MergeContext& x, size_t c) {
        const Survey::Chunk& chunk = (*x.pChunks)[c];
        MergeChunk& mc = x.chunks[c];
        const uint32_t* numbers = mc.numbers.data();
        unsigned int* const pOut = x.out.indices + mc.start.nIndex;
        for (size_t j = 0; j < mc.indices.size(); ++j) pOut[j] = numbers[mc.indices[j]];
        mc.indices = std::vector<unsigned int>();
        ElementList::value_type* const pElements = m_elements.data();
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V2* T = m_impler.m_texCoords.data();
        size_t nPoint = mc.start.nPoint, nLine = mc.start.nLine;
        for (size_t i = chunk.nBegin; i < chunk.nEnd; ++i) {
            CElement* pe = pElements[i].get();
            if (!pe) continue;
            const Lists l = ListsOf(*pe);
            if (pe->m_nKind == objImporter::ELEMENT_FACE) {
                for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = static_cast<int32_t>(numbers[l.pos[k]]);
                continue;
            }
            size_t& v = pe->m_nKind == objImporter::ELEMENT_POINT ? nPoint : nLine;
            for (uint32_t k = 0; k < l.n; ++k) x.out.positions[v + k] = P[l.pos[k]];
            if (m_bNormals)
                for (uint32_t k = 0; k < l.n; ++k) x.out.normals[v + k] = N[l.nrm[k]];
            if (m_bTexCoords)
                for (uint32_t k = 0; k < l.n; ++k) x.out.texCoords[v + k] = T[l.tex[k]];
            v += l.n;
        }
        CElement::ReleaseRun(pElements + chunk.nBegin, chunk.nEnd - chunk.nBegin);
        objsource::ReleaseZeroPages(pElements + chunk.nBegin, pElements + chunk.nEnd);
    }

    // The face vertices of one range, from their index triples.
    void CopyVertices(const MergeContext& x, size_t nRange) {
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V3* G = m_generated.data();
        const V2* T = m_impler.m_texCoords.data();
        const size_t nFirst = m_t.nRunCorners;
        for (size_t v = RangeStart(x, nRange), nEnd = RangeStart(x, nRange + 1); v < nEnd; ++v) {
            const NumberedVertices::Source& s = x.sources[v - nFirst];
            x.out.positions[v] = P[s.nPos];
            if (m_bNormals) x.out.normals[v] = s.nNrm >= 0 ? N[s.nNrm] : G[-1 - int64_t(s.nNrm)];
            if (m_bTexCoords) x.out.texCoords[v] = T[s.nTex];
        }
    }

    // Huge pages where the platform grants them: page faults, not arithmetic, dominate large groups.
    void Reserve(size_t nVertices) {
        ReserveOnce(m_positions, nVertices);
        if (m_bNormals) ReserveOnce(m_normals, nVertices);
        if (m_bTexCoords) ReserveOnce(m_texCoords, nVertices);
        ReserveOnce(m_indices, m_t.nIndices);
    }
    template <class T>
    static void ReserveOnce(std::vector<T>& v, size_t n) {
        if (v.capacity() >= n) return;
        v.reserve(n);
        objsource::AdviseFreeRoom(v);
    }

    // Points and lines: every corner a vertex of its own, no indices.
    void AppendRuns(int32_t nKind) {
        if (!(nKind == objImporter::ELEMENT_POINT ? m_t.nPoints : m_t.nLines)) return;
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V2* T = m_impler.m_texCoords.data();
        for (size_t i = 0; i < m_elements.size(); ++i) {
            CElement* e = m_elements[i].get();
            if (!m_flags[i] || !e || e->m_nKind != nKind) continue;
            const Lists l = ListsOf(*e);
            for (uint32_t k = 0; k < l.n; ++k) m_positions.push_back(P[l.pos[k]]);
            if (m_bNormals)
                for (uint32_t k = 0; k < l.n; ++k) m_normals.push_back(N[l.nrm[k]]);
            if (m_bTexCoords)
                for (uint32_t k = 0; k < l.n; ++k) m_texCoords.push_back(T[l.tex[k]]);
            m_elements[i] = nullptr;
        }
    }

    // Flat normals are made here, a face at a time, so that the faces are read once. A face's triangles are
    // planned on the importer's positions before its corners are renumbered: a vertex's output position is
    // its position there, bit for bit. Points and lines stay for AppendRuns; every other element goes here.
    template <class Sink>
    void FacePass(Sink& sink) {
        const V3* P = m_impler.m_positions.data();
        ElementList::value_type* const pElements = m_elements.data();
        const size_t nElements = m_elements.size();
        const uint8_t* const pFlags = m_flags.data();
        // Without points or lines still to come, the entries behind i are all null: the list's pages go too.
        const bool bDropList =
            (std::is_same<Sink, DirectVertices>::value || (!m_t.nPoints && !m_t.nLines)) && nElements >= kDropEntries;
        const bool bFlatKept = m_bNormals && !m_bSmooth;
        size_t nDropped = 0;
        // the elements from here to i are done with, and go a run at a time
        size_t nDone = 0;
        for (size_t i = 0; i < nElements; ++i) {
            if (i - nDone == kReleaseRun) {
                CElement::ReleaseRun(pElements + nDone, i - nDone);
                nDone = i;
            }
            if (bDropList && i - nDropped == kDropEntries) {
                CElement::ReleaseRun(pElements + nDone, i - nDone);
                nDone = i;
                objsource::ReleaseZeroPages(pElements + nDropped, pElements + i);
                nDropped = i;
                m_bListDropped = true;
            }
            CElement* pe = pElements[i].get();
            if (!pe) continue;
            const uint8_t nFlags = pFlags[i];
            if (nFlags && pe->m_nKind != objImporter::ELEMENT_FACE) {
                // a point or a line, for AppendRuns
                CElement::ReleaseRun(pElements + nDone, i - nDone);
                nDone = i + 1;
                continue;
            }
            const Lists l = ListsOf(*pe);
            // a face without corners yields nothing, and got no normal
            if (nFlags && l.n) {
                if ((nFlags & kOwnNormals) && bFlatKept && l.n == 3 && l.pos[0] != l.pos[1] && l.pos[0] != l.pos[2] &&
                    l.pos[1] != l.pos[2]) {
                    // the common face: three corners, three vertices, one normal
                    const V3 normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
                    const int32_t* tex = m_bTexCoords ? l.tex : nullptr;
                    const int32_t nFirst = sink.AddTriangle(l.pos, tex, normal, m_generated);
                    for (int k = 0; k < 3; ++k) l.pos[k] = nFirst + k;
                    Emit(nFirst, nFirst + 1, nFirst + 2);
                } else {
                    PlanTriangles(l);
                    if ((nFlags & kOwnNormals) && m_bNormals) {
                        if (m_bSmooth) {
                            SmoothCorners(l, m_cornerSlots, sink);
                            m_cornerSlots += l.n;
                        } else {
                            V3 normal;
                            if (l.n >= 3) normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
                            FlatCorners(l, normal, sink);
                        }
                    } else {
                        MergeCorners(l, sink);
                    }
                    EmitTriangles(l.pos, l.n);
                }
            }
        }
        CElement::ReleaseRun(pElements + nDone, nElements - nDone);
    }

    // Smooth normals differ per corner: no two corners of a face merge (FacePlan::FlatCorners).
    template <class Sink>
    void SmoothCorners(const Lists& l, const int32_t* slots, Sink& sink) {
        const int32_t* tex = m_bTexCoords ? l.tex : nullptr;
        const V3* G = m_generated.data();
        for (uint32_t i = 0; i < l.n; ++i) l.pos[i] = sink.Add(l.pos[i], -1 - slots[i], tex ? tex[i] : 0, G[slots[i]]);
    }

    template <class Sink>
    void FlatCorners(const Lists& l, const V3& normal, Sink& sink) {
        int32_t nNrm = 0;
        if (std::is_same<Sink, NumberedVertices>::value) {
            nNrm = static_cast<int32_t>(-1 - int64_t(m_generated.size()));
            m_generated.push_back(normal);
        }
        m_plan.FlatCorners(l, m_bTexCoords ? l.tex : nullptr, nNrm, normal, sink);
    }

    // Replaces each corner's position index by its output vertex number.
    void MergeCorners(const Lists&, DirectVertices&) { assert(!"a group built directly merges no corners"); }
    void MergeCorners(const Lists& l, NumberedVertices& sink) {
        for (uint32_t i = 0; i < l.n; ++i) {
            const int32_t nNrm = m_bNormals ? l.nrm[i] : 0;
            const int32_t nTex = m_bTexCoords ? l.tex[i] : 0;
            bool bNew;
            const uint32_t nVertex = m_corners.FindOrAdd(l.pos[i], nNrm, nTex, sink.Next(), bNew);
            if (bNew) sink.Add(l.pos[i], nNrm, nTex);
            l.pos[i] = static_cast<int32_t>(nVertex);
        }
    }

    void PlanTriangles(const Lists& l) { m_plan.Plan(m_impler.m_positions.data(), l); }
    void EmitTriangles(const int32_t* v, uint32_t n) { m_plan.Emit(v, n, m_indices); }
    void Emit(int32_t a, int32_t b, int32_t c) { FacePlan::Emit(a, b, c, m_indices); }

    // Entries of the list given back at a time (2 MiB of them), and elements released at a time.
    static constexpr size_t kDropEntries = (size_t(2) << 20) / sizeof(ElementList::value_type);
    static constexpr size_t kReleaseRun = 4096;

    CObjImporterImpler& m_impler;
    ElementList& m_elements;
    const std::vector<uint8_t>& m_flags;
    const Totals& m_t;
    const bool m_bNormals, m_bTexCoords, m_bSmooth;
    const int32_t* m_cornerSlots; // the next own face's smooth normals, by slot
    std::vector<V3> m_generated;  // smooth: by slot; flat, when merging: by face
    CornerTable m_corners;
    FacePlan m_plan;
    bool m_bListDropped = false;
    std::vector<V3> m_positions, m_normals;
    std::vector<V2> m_texCoords;
    std::vector<unsigned int> m_indices;
};

} // namespace

orv::CPrimitiveRenderable* CreateGroupRenderable(CObjImporterImpler& impler, ElementList& elements,
                                                 const ObjGroupKey& key, CWorkerPool* pPool) {
    const bool bSmooth = key.m_nSmoothing != 0;
    const Survey survey(impler, elements, bSmooth, pPool);
    Totals t = survey.m_totals;
    t.nNormals += survey.m_needNormals.m_nCorners;
    const bool bNormals = t.nNormals == t.nCorners;
    const bool bTexCoords = t.nTexCoords == t.nCorners;
    if (t.nCorners == 0) {
        elements = ElementList();
        return nullptr;
    }
    // smooth normals need every face's sums before the first corner; flat ones are made in the face pass
    SmoothNormals smooth;
    if (bSmooth && bNormals) GenerateSmoothNormals(impler, elements, survey.m_needNormals, smooth);

    // held until handed back, so that an exception on the way releases it
    orv::CRefPtr<orv::CPrimitiveRenderable> r(new orv::CPrimitiveRenderable(false));
    r->ModifyVertexDeclaration(bNormals ? 3 : 1, bTexCoords ? 1 : 0);
    if (t.nPoints) r->SetPrimitiveType(orv::PT_POINTS);
    if (t.nLines) r->SetPrimitiveType(orv::PT_LINES);
    if (t.nFaces) r->SetPrimitiveType(orv::PT_TRIANGLES);
    GroupBuild build(impler, elements, survey, t, bNormals, bTexCoords, bSmooth, smooth);
    // without kept normals, the faces that got theirs here merge like the others
    const size_t nMerging = t.nSharedFaces + (bNormals ? 0 : survey.m_needNormals.m_nFaces);
    const size_t nDirectVertices = t.nRunCorners + (bTexCoords ? t.nOwnVerticesTex : t.nOwnVertices);
    if (nMerging == 0 && !survey.m_chunks.empty())
        build.BuildDirectInChunks(nDirectVertices, survey.m_chunks, *pPool);
    else if (nMerging == 0)
        build.BuildDirect(nDirectVertices);
    else if (!survey.m_chunks.empty())
        build.BuildMergedInChunks(survey.m_chunks, *pPool);
    else
        build.BuildMerged();
    // the list itself, and the elements no pass took
    if (build.ListDropped()) {
#ifndef NDEBUG
        for (const ElementList::value_type& e : elements) assert(!e);
#endif
        elements.DropEmptied();
    } else {
        elements = ElementList();
    }
    build.HandOver(*r);
    return r.release();
}
