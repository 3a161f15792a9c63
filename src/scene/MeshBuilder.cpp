// One group of the parsed model becomes one renderable: normals generated where the file gave none, attributes
// kept only when every corner has them, points and lines as plain vertex runs, faces merged on their index
// triples and triangulated.
//
// An element that would make the build read outside the importer's arrays or its own lists (an index out of
// range, an unknown kind, attribute lists of another length than its positions: only damaged input holds them)
// is left out as a whole; the rest of the group builds as if it were not there. In a group that mixes kinds,
// the face vertices are numbered after the point and line vertices, so the triangles index the face vertices.
#include <algorithm>
#include <cassert>
#include <utility>

#include "importer/ObjImporterImpler.h"
#include "orv/Renderable.h"
#include "scene/scene.h"
#include "source/HugePages.h"

namespace {

using objImporter::CElement;
using objImporter::IndexList;

bool InRange(const IndexList& list, size_t nSize) {
    for (int32_t n : list)
        if (n < 0 || static_cast<size_t>(n) >= nSize) return false;
    return true;
}

struct Totals {
    size_t nCorners = 0, nNormals = 0, nTexCoords = 0;
    size_t nPoints = 0, nLines = 0, nFaces = 0;
    size_t nFaceCorners = 0, nIndices = 0;
    uint32_t nMinPos = UINT32_MAX, nMaxPos = 0; // over face corners
};

// One pass over the group: which elements the build can use, what they hold, and which faces need normals.
class Survey {
public:
    Survey(const CObjImporterImpler& impler, const ElementList& elements) {
        m_used.assign(elements.size(), 0);
        m_needNormals.m_marks.assign(elements.size(), 0);
        for (size_t i = 0; i < elements.size(); ++i) {
            const CElement* e = elements[i].get();
            if (e && Take(impler, *e)) {
                m_used[i] = 1;
                m_needNormals.Consider(i, *e);
            }
        }
    }

    // Calls f for every usable element, in list order.
    template <class F>
    void ForEachUsed(const ElementList& elements, F f) const {
        for (size_t i = 0; i < elements.size(); ++i)
            if (m_used[i]) f(*elements[i]);
    }

    std::vector<uint8_t> m_used; // one per element: 1 when the build takes it
    FacesWithoutNormals m_needNormals;
    Totals m_totals; // before normal generation

private:
    bool Take(const CObjImporterImpler& impler, const CElement& e) {
        const uint32_t n = e.m_posIndices.size();
        if (!e.m_nrmIndices.empty() && e.m_nrmIndices.size() != n) return false;
        if (!e.m_texIndices.empty() && e.m_texIndices.size() != n) return false;
        if (!InRange(e.m_nrmIndices, impler.m_normals.size()) || !InRange(e.m_texIndices, impler.m_texCoords.size()))
            return false;
        const size_t nPositions = impler.m_positions.size();
        Totals& t = m_totals;
        if (e.m_nKind == objImporter::ELEMENT_FACE) {
            uint32_t nMin = UINT32_MAX, nMax = 0;
            for (int32_t nPos : e.m_posIndices) {
                if (nPos < 0 || static_cast<size_t>(nPos) >= nPositions) return false;
                nMin = std::min(nMin, static_cast<uint32_t>(nPos));
                nMax = std::max(nMax, static_cast<uint32_t>(nPos));
            }
            ++t.nFaces;
            t.nFaceCorners += n;
            if (n >= 3) t.nIndices += 3 * size_t(n - 2);
            t.nMinPos = std::min(t.nMinPos, nMin);
            t.nMaxPos = std::max(t.nMaxPos, nMax);
        } else if (e.m_nKind == objImporter::ELEMENT_POINT || e.m_nKind == objImporter::ELEMENT_LINE) {
            if (!InRange(e.m_posIndices, nPositions)) return false;
            ++(e.m_nKind == objImporter::ELEMENT_POINT ? t.nPoints : t.nLines);
        } else {
            return false;
        }
        t.nCorners += n;
        t.nNormals += e.m_nrmIndices.size();
        t.nTexCoords += e.m_texIndices.size();
        return true;
    }
};

class GroupBuild {
public:
    GroupBuild(const CObjImporterImpler& impler, bool bNormals, bool bTexCoords, size_t nFileNormals, bool bSmooth)
        : m_impler(impler),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords),
          m_nFileNormals(nFileNormals),
          m_bSmooth(bSmooth) {}

    void Reserve(const Totals& t) {
        // huge pages where the platform grants them: page faults, not arithmetic, dominate large groups
        m_positions.reserve(t.nCorners);
        objsource::AdviseFreeRoom(m_positions);
        if (m_bNormals) m_normals.reserve(t.nNormals), objsource::AdviseFreeRoom(m_normals);
        if (m_bTexCoords) m_texCoords.reserve(t.nTexCoords), objsource::AdviseFreeRoom(m_texCoords);
        m_indices.reserve(t.nIndices);
        objsource::AdviseFreeRoom(m_indices);
    }

    // Points and lines: every corner a vertex of its own, no indices.
    void AppendRuns(const Survey& survey, const ElementList& elements, int32_t nKind) {
        survey.ForEachUsed(elements, [&](const CElement& e) {
            if (e.m_nKind != nKind) return;
            for (int32_t n : e.m_posIndices) m_positions.push_back(m_impler.m_positions[n]);
            if (m_bNormals)
                for (int32_t n : e.m_nrmIndices) m_normals.push_back(m_impler.m_normals[n]);
            if (m_bTexCoords)
                for (int32_t n : e.m_texIndices) m_texCoords.push_back(m_impler.m_texCoords[n]);
        });
    }

    void AppendFaces(const Survey& survey, const ElementList& elements, const Totals& t) {
        m_pTotals = &t;
        survey.ForEachUsed(elements, [&](CElement& e) {
            if (e.m_nKind != objImporter::ELEMENT_FACE) return;
            if (!HasOwnNormals(e))
                MergeCorners(e);
            else if (m_bSmooth)
                AppendDistinctCorners(e);
            else
                AppendFlatCorners(e);
            Triangulate(e.m_posIndices.data(), e.m_posIndices.size());
        });
    }

    void HandOver(orv::CPrimitiveRenderable& r) {
#ifndef NDEBUG
        // what a host relies on: whole triangles, each index naming a vertex of this renderable
        if (!m_indices.empty()) assert(m_indices.size() % 3 == 0);
        for (uint32_t n : m_indices) assert(n < m_positions.size());
        if (m_bNormals && !m_normals.empty()) assert(m_normals.size() == m_positions.size());
        if (m_bTexCoords && !m_texCoords.empty()) assert(m_texCoords.size() == m_positions.size());
#endif
        FitRoom(m_indices);
        FitRoom(m_positions);
        FitRoom(m_normals);
        FitRoom(m_texCoords);
        if (!m_indices.empty()) r.SetIndexArray(std::move(m_indices), true);
        if (!m_positions.empty()) r.SetVertexArray(std::move(m_positions), true);
        if (m_bNormals && !m_normals.empty()) r.SetNormalArray(std::move(m_normals));
        if (m_bTexCoords && !m_texCoords.empty()) r.SetTextureArray(0, std::move(m_texCoords));
    }

private:
    // The arrays were reserved for one vertex per corner; merged corners leave much of that unused. In a block
    // from the shared heap the unused room shares pages with the next group's arrays and so becomes resident;
    // a block large enough to be mapped on its own never faults its unused pages in and keeps them.
    // Below a page of unused room nothing is gained; at the mapping threshold and above, nothing is resident.
    static constexpr size_t kFitMinUnusedBytes = 4096;
    static constexpr size_t kFitMaxBlockBytes = size_t(32) << 20;
    template <class T>
    static void FitRoom(std::vector<T>& v) {
        const size_t nUnused = (v.capacity() - v.size()) * sizeof(T);
        if (nUnused > kFitMinUnusedBytes && v.capacity() * sizeof(T) < kFitMaxBlockBytes) v.shrink_to_fit();
    }

    // A face whose normals this build generated holds normal indices that no other face holds, so none of
    // its corner keys can equal another face's, and its corners need not enter the corner table: they would
    // only miss in it. Smooth normals even differ per corner; flat ones are shared by the face's corners, so
    // those merge where the face repeats a position (and texture coordinate).
    bool HasOwnNormals(const CElement& face) const {
        return m_bNormals && !face.m_nrmIndices.empty() && static_cast<size_t>(face.m_nrmIndices[0]) >= m_nFileNormals;
    }

    // A face's lists as plain pointers, taken once: an IndexList works out where its entries are on every access.
    struct Corners {
        int32_t* pos;
        const int32_t* nrm; // null when the group drops normals
        const int32_t* tex; // null when the group drops texture coordinates
        uint32_t n;
    };
    Corners CornersOf(CElement& face) const {
        return Corners{face.m_posIndices.data(), m_bNormals ? face.m_nrmIndices.data() : nullptr,
                       m_bTexCoords ? face.m_texIndices.data() : nullptr, face.m_posIndices.size()};
    }

    // For faces with their own normals, so normals are used.
    uint32_t AppendVertex(const Corners& c, uint32_t i) {
        m_positions.push_back(m_impler.m_positions[c.pos[i]]);
        m_normals.push_back(m_impler.m_normals[c.nrm[i]]);
        if (c.tex) m_texCoords.push_back(m_impler.m_texCoords[c.tex[i]]);
        return static_cast<uint32_t>(m_positions.size() - 1);
    }

    void AppendDistinctCorners(CElement& face) {
        const Corners c = CornersOf(face);
        for (uint32_t i = 0; i < c.n; ++i) c.pos[i] = static_cast<int32_t>(AppendVertex(c, i));
    }

    void AppendFlatCorners(CElement& face) {
        const Corners c = CornersOf(face);
        const uint32_t n = c.n;
        if (n > kFlatScan) {
            // the table numbers its keys the same way; they are dropped after it, since no other face has them
            Table().BeginFace();
            MergeCorners(face);
            m_corners.EndFace();
            return;
        }
        int32_t original[kFlatScan];
        for (uint32_t i = 0; i < n; ++i) {
            original[i] = c.pos[i];
            uint32_t j = 0;
            while (j < i && !(original[j] == c.pos[i] && (!c.tex || c.tex[j] == c.tex[i]))) ++j;
            c.pos[i] = j < i ? c.pos[j] : static_cast<int32_t>(AppendVertex(c, i));
        }
    }

    // Up to this many corners a flat face finds its repeated corners by scanning its own, cheaper than a table.
    static constexpr uint32_t kFlatScan = 16;

    // Replaces each corner's position index by its output vertex number.
    void MergeCorners(CElement& face) {
        CornerTable& table = Table();
        const Corners c = CornersOf(face);
        int32_t* pos = c.pos;
        for (uint32_t i = 0; i < c.n; ++i) {
            const int32_t nNrm = c.nrm ? c.nrm[i] : 0;
            const int32_t nTex = c.tex ? c.tex[i] : 0;
            bool bNew;
            const uint32_t nVertex =
                table.FindOrAdd(pos[i], nNrm, nTex, static_cast<uint32_t>(m_positions.size()), bNew);
            if (bNew) {
                m_positions.push_back(m_impler.m_positions[pos[i]]);
                if (m_bNormals) m_normals.push_back(m_impler.m_normals[nNrm]);
                if (m_bTexCoords) m_texCoords.push_back(m_impler.m_texCoords[nTex]);
            }
            pos[i] = static_cast<int32_t>(nVertex);
        }
    }

    CornerTable& Table() {
        if (!m_bTableReady) {
            // made on first use: a group whose normals were all generated here never needs it
            m_corners.Init(m_pTotals->nMinPos, m_pTotals->nMaxPos, static_cast<uint32_t>(m_pTotals->nFaceCorners));
            m_bTableReady = true;
        }
        return m_corners;
    }

    void Triangulate(const int32_t* v, uint32_t n) {
        if (n < 3) return;
        if (n == 3) {
            Emit(v[0], v[1], v[2]);
            return;
        }
        if (n == 4) {
            const orv::CVec3<float> P[4] = {m_positions[v[0]], m_positions[v[1]], m_positions[v[2]], m_positions[v[3]]};
            const uint32_t m = QuadSplitCorner(P);
            Emit(v[m], v[(m + 1) & 3], v[(m + 2) & 3]);
            Emit(v[m], v[(m + 2) & 3], v[(m + 3) & 3]);
            return;
        }
        m_polygon.resize(n);
        for (uint32_t i = 0; i < n; ++i) m_polygon[i] = m_positions[v[i]];
        m_triCorners.clear();
        EarClip(m_polygon.data(), n, m_triCorners);
        for (uint32_t c : m_triCorners) m_indices.push_back(static_cast<unsigned int>(v[c]));
    }

    void Emit(int32_t a, int32_t b, int32_t c) {
        m_indices.push_back(static_cast<unsigned int>(a));
        m_indices.push_back(static_cast<unsigned int>(b));
        m_indices.push_back(static_cast<unsigned int>(c));
    }

    const CObjImporterImpler& m_impler;
    const bool m_bNormals, m_bTexCoords;
    const size_t m_nFileNormals;
    const bool m_bSmooth;
    CornerTable m_corners;
    bool m_bTableReady = false;
    const Totals* m_pTotals = nullptr;
    std::vector<orv::CVec3<float>> m_positions, m_normals;
    std::vector<orv::CVec2<float>> m_texCoords;
    std::vector<unsigned int> m_indices;
    std::vector<orv::CVec3<float>> m_polygon; // scratch for one polygon
    std::vector<uint32_t> m_triCorners;
};

} // namespace

orv::CPrimitiveRenderable* CreateGroupRenderable(CObjImporterImpler& impler, ElementList& elements,
                                                 const ObjGroupKey& key) {
    Survey survey(impler, elements);
    const size_t nFileNormals = impler.m_normals.size();
    const bool bSmooth = key.m_nSmoothing != 0;
    GenerateNormals(impler, elements, survey.m_needNormals, bSmooth);

    Totals t = survey.m_totals;
    t.nNormals += survey.m_needNormals.m_nCorners;
    if (t.nCorners == 0) return nullptr;
    const bool bNormals = t.nNormals == t.nCorners;
    const bool bTexCoords = t.nTexCoords == t.nCorners;

    // held until handed back, so that an exception on the way releases it
    orv::CRefPtr<orv::CPrimitiveRenderable> r(new orv::CPrimitiveRenderable(false));
    r->ModifyVertexDeclaration(bNormals ? 3 : 1, bTexCoords ? 1 : 0);
    GroupBuild build(impler, bNormals, bTexCoords, nFileNormals, bSmooth);
    build.Reserve(t);
    if (t.nPoints) {
        r->SetPrimitiveType(orv::PT_POINTS);
        build.AppendRuns(survey, elements, objImporter::ELEMENT_POINT);
    }
    if (t.nLines) {
        r->SetPrimitiveType(orv::PT_LINES);
        build.AppendRuns(survey, elements, objImporter::ELEMENT_LINE);
    }
    if (t.nFaces) {
        r->SetPrimitiveType(orv::PT_TRIANGLES);
        build.AppendFaces(survey, elements, t);
    }
    build.HandOver(*r);
    return r.release();
}
