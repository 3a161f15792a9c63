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
// Given the load's pool, a large group goes through its passes in chunks instead (ChunkedBuild.cpp), with the
// same result.
#include <cassert>
#include <type_traits>
#include <utility>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "orv/Renderable.h"
#include "scene/GroupBuild.h"
#include "scene/scene.h"

namespace {

using namespace objscene;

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

// Where it goes when the count is not known yet: its index triple, for the copy once the pass is over.
class NumberedVertices {
public:
    using Source = VertexKey;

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

// The passes of a group built on one thread.
class OneThreadBuild : public GroupBuild {
public:
    using GroupBuild::GroupBuild;

    // A group whose faces all have normals of their own (or that has no face with corners) knows its vertices.
    // Each build is a function of its own: inlined into CreateGroupRenderable, GCC lays the face pass out as cold
    // code, sqrtf a call.
    OBJ_NOINLINE void BuildDirect(size_t nVertices) {
        Reserve(nVertices);
        AppendRuns(objImporter::ELEMENT_POINT);
        AppendRuns(objImporter::ELEMENT_LINE);
        DirectVertices sink(m_impler, m_positions, m_normals, m_texCoords, m_bNormals, m_bTexCoords);
        if (m_t.nFaces) FacePass(sink);
        assert(m_positions.size() == nVertices);
    }

    OBJ_NOINLINE void BuildMerged() {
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

private:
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
        const uint8_t* const pFlags = m_flags;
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

    CornerTable m_corners;
    FacePlan m_plan;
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
    // without kept normals, the faces that got theirs here merge like the others
    const size_t nMerging = t.nSharedFaces + (bNormals ? 0 : survey.m_needNormals.m_nFaces);
    const size_t nDirectVertices = t.nRunCorners + (bTexCoords ? t.nOwnVerticesTex : t.nOwnVertices);
    if (!survey.m_chunks.empty()) {
        BuildInChunks(GroupBuild(impler, elements, survey, t, bNormals, bTexCoords, bSmooth, smooth), nMerging != 0,
                      nDirectVertices, survey.m_chunks, *pPool, *r);
        return r.release();
    }
    OneThreadBuild build(impler, elements, survey, t, bNormals, bTexCoords, bSmooth, smooth);
    if (nMerging == 0)
        build.BuildDirect(nDirectVertices);
    else
        build.BuildMerged();
    build.HandOver(*r);
    return r.release();
}
