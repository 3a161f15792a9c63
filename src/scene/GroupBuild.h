// What a group's build shares between its passes on the caller's thread (MeshBuilder.cpp) and its passes in chunks
// on the load's pool (ChunkedBuild.cpp): an element's lists, the survey, a face's plan, the output arrays.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "orv/Renderable.h"
#include "scene/scene.h"

namespace objscene {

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
#define OBJ_NOINLINE __attribute__((noinline))
#else
#define OBJ_ALWAYS_INLINE inline
#define OBJ_NOINLINE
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
// hold, and which faces need normals (GroupSurvey.cpp).
class Survey {
public:
    // With a pool, a large group is surveyed in chunks, whose sums the chunked face pass places its output by.
    Survey(const CObjImporterImpler& impler, const ElementList& elements, bool bSmooth, CWorkerPool* pPool);

    struct Chunk {
        size_t nBegin, nEnd;
        Totals t;
        FacesWithoutNormals f; // its counts only
    };

    // One per element: kUsed, kOwnNormals. Not zeroed first: every entry is written by the pass that surveys it,
    // so that a large group's fresh pages are faulted on the pool's threads.
    std::unique_ptr<uint8_t[]> m_flags;
    FacesWithoutNormals m_needNormals;
    Totals m_totals;             // before normal generation
    std::vector<Chunk> m_chunks; // in list order; none when surveyed in one go

private:
    struct FaceCounts {
        size_t nFaces;
        uint32_t nCorners, nMinPos, nMaxPos;
    };

    // An index is in range when below its array's size; a negative one, taken unsigned, is at least 2^31.
    static uint32_t Limit(size_t nSize) { return static_cast<uint32_t>(std::min<size_t>(nSize, size_t(1) << 31)); }
    static bool InRange(const int32_t* p, uint32_t n, uint32_t nLimit) {
        for (uint32_t i = 0; i < n; ++i)
            if (static_cast<uint32_t>(p[i]) >= nLimit) return false;
        return true;
    }

    void Take(const ElementList::value_type* pElements, size_t nBegin, size_t nEnd, Totals& t, FacesWithoutNormals& f,
              FaceKeys& keys);
    OBJ_ALWAYS_INLINE uint8_t TakeOne(CElement& e, Totals& t, FaceCounts& f, uint8_t* pMark, FaceKeys& keys);
    OBJ_ALWAYS_INLINE void TakeOwnNormals(const Lists& l, uint32_t nMin, uint32_t nMax, Totals& t, FaceCounts& f,
                                          uint8_t* pMark, FaceKeys& keys);

    const uint32_t m_nPosLimit, m_nNrmLimit, m_nTexLimit;
    const bool m_bSmooth;
};

// A vertex by its index triple, copied once the build knows where it goes. A normal generated by the build is
// noted as -1 - its place among the build's generated normals.
struct VertexKey {
    int32_t nPos, nNrm, nTex;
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

// What a group's build holds, in one go or in chunks: its inputs, the normals it made, and the output arrays,
// allocated once at their final size, which go to the renderable at the end.
class GroupBuild {
public:
    GroupBuild(CObjImporterImpler& impler, ElementList& elements, const Survey& survey, const Totals& t, bool bNormals,
               bool bTexCoords, bool bSmooth, SmoothNormals& smooth)
        : m_impler(impler),
          m_elements(elements),
          m_flags(survey.m_flags.get()),
          m_t(t),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords),
          m_bSmooth(bSmooth),
          m_cornerSlots(smooth.m_cornerSlots.data()) {
        if (bSmooth) m_generated = std::move(smooth.m_normals);
    }

    // Empties the list (the elements no pass took go with it) and hands each array to its setter, which takes it
    // over; nothing of it stays here.
    void HandOver(orv::CPrimitiveRenderable& r) {
        if (m_bListDropped) {
#ifndef NDEBUG
            // pages of the list went back to the system, every entry being null by then
            for (const ElementList::value_type& e : m_elements) assert(!e);
#endif
            m_elements.DropEmptied();
        } else {
            m_elements = ElementList();
        }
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

protected:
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

    // Elements released at a time, and entries of the list given back at a time (2 MiB of them).
    static constexpr size_t kReleaseRun = 4096;
    static constexpr size_t kDropEntries = (size_t(2) << 20) / sizeof(ElementList::value_type);

    CObjImporterImpler& m_impler;
    ElementList& m_elements;
    const uint8_t* m_flags;
    const Totals& m_t;
    const bool m_bNormals, m_bTexCoords, m_bSmooth;
    const int32_t* m_cornerSlots; // the next own face's smooth normals, by slot
    std::vector<V3> m_generated;  // smooth: by slot; flat, when merging: by face
    bool m_bListDropped = false;  // whether pages of the list went back to the system
    std::vector<V3> m_positions, m_normals;
    std::vector<V2> m_texCoords;
    std::vector<unsigned int> m_indices;
};

// ChunkedBuild.cpp: the group built chunk by chunk on the pool, with the one-thread build's result, and handed
// over to r. A direct build writes nDirectVertices vertices; a merging one numbers them first.
void BuildInChunks(GroupBuild&& build, bool bMerging, size_t nDirectVertices, const std::vector<Survey::Chunk>& chunks,
                   CWorkerPool& pool, orv::CPrimitiveRenderable& r);

} // namespace objscene
