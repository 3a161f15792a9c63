// Normals for faces that the file gave none. Smooth groups sum the unnormalised face normals over each position
// (so larger faces weigh more) and give every corner its own copy of its position's sum; flat groups give a face
// one normal shared by its corners. A face of fewer than three corners has no face normal: it adds nothing to a
// sum, and its corners take whatever their position gathered from other faces (zero when nothing).
#include <algorithm>

#include "model/ObjImporterImpler.h"
#include "scene/scene.h"
#include "memory/HugePages.h"

namespace {

using objImporter::CElement;

bool NeedsNormals(const CElement& e) { return e.m_nKind == objImporter::ELEMENT_FACE && e.m_nrmIndices.empty(); }

orv::CVec3<float> FaceNormalOf(const CObjImporterImpler& impler, const CElement& face) {
    if (face.m_posIndices.size() < 3) return orv::CVec3<float>();
    const auto& P = impler.m_positions;
    const int32_t* pos = face.m_posIndices.data();
    return FaceNormal(P[pos[0]], P[pos[1]], P[pos[2]]);
}

int32_t AppendNormal(decltype(CObjImporterImpler::m_normals)& normals, const orv::CVec3<float>& n) {
    normals.push_back(n);
    return static_cast<int32_t>(normals.size() - 1);
}

// Calls f for every marked element, in list order.
template <class F>
void ForEachMarked(const ElementList& elements, const FacesWithoutNormals& faces, F f) {
    for (size_t i = 0; i < elements.size(); ++i)
        if (faces.m_marks[i]) f(*elements[i]);
}

void GenerateFlat(CObjImporterImpler& impler, const ElementList& elements, const FacesWithoutNormals& faces) {
    ReserveNormals(impler, faces.m_nFaces);
    ForEachMarked(elements, faces, [&](CElement& e) {
        const int32_t nIndex = AppendNormal(impler.m_normals, NormalizeVector(FaceNormalOf(impler, e)));
        e.m_nrmIndices.resize(e.m_posIndices.size());
        for (int32_t& n : e.m_nrmIndices) n = nIndex;
    });
}

void GenerateSmooth(CObjImporterImpler& impler, const ElementList& elements, const FacesWithoutNormals& faces) {
    PositionMap slots;
    slots.Init(faces.m_nMinPos, faces.m_nMaxPos, faces.m_nCorners);
    std::vector<orv::CVec3<float>> sums;
    sums.reserve(std::min<size_t>(faces.m_nCorners, size_t(faces.m_nMaxPos) - faces.m_nMinPos + 1));
    objsource::AdviseFreeRoom(sums);
    // each corner's sum slot waits in its normal-index list, which the last pass overwrites with the index
    ForEachMarked(elements, faces, [&](CElement& e) {
        const orv::CVec3<float> fn = FaceNormalOf(impler, e);
        const uint32_t n = e.m_posIndices.size();
        e.m_nrmIndices.resize(n);
        // located once: a list works out where its entries live on every access
        const int32_t* pos = e.m_posIndices.data();
        int32_t* nrm = e.m_nrmIndices.data();
        for (uint32_t i = 0; i < n; ++i) {
            int32_t& slot = slots.Slot(static_cast<uint32_t>(pos[i]));
            if (slot < 0) {
                slot = static_cast<int32_t>(sums.size());
                sums.emplace_back(0.0f, 0.0f, 0.0f);
            }
            orv::CVec3<float>& s = sums[slot];
            s.x = s.x + fn.x;
            s.y = s.y + fn.y;
            s.z = s.z + fn.z;
            nrm[i] = slot;
        }
    });
    for (orv::CVec3<float>& s : sums) s = NormalizeVector(s);

    decltype(CObjImporterImpler::m_normals)& normals = impler.m_normals;
    ReserveNormals(impler, faces.m_nCorners);
    ForEachMarked(elements, faces, [&](CElement& e) {
        int32_t* nrm = e.m_nrmIndices.data();
        for (uint32_t i = 0, n = e.m_nrmIndices.size(); i < n; ++i) nrm[i] = AppendNormal(normals, sums[nrm[i]]);
    });
}

} // namespace

// Grows the normal array geometrically: exact reserves per group would copy it once per group.
void ReserveNormals(CObjImporterImpler& impler, size_t nMore) {
    decltype(CObjImporterImpler::m_normals)& normals = impler.m_normals;
    const size_t nNeeded = normals.size() + nMore;
    if (nNeeded > normals.capacity()) normals.reserve(std::max(nNeeded, normals.capacity() * 2));
    objsource::AdviseFreeRoom(normals);
}

void FacesWithoutNormals::Consider(size_t i, const CElement& e) {
    if (m_marks.size() <= i) m_marks.resize(i + 1, 0);
    if (!NeedsNormals(e) || e.m_posIndices.empty()) return;
    m_marks[i] = 1;
    ++m_nFaces;
    m_nCorners += e.m_posIndices.size();
    for (int32_t nPos : e.m_posIndices) {
        m_nMinPos = std::min(m_nMinPos, static_cast<uint32_t>(nPos));
        m_nMaxPos = std::max(m_nMaxPos, static_cast<uint32_t>(nPos));
    }
}

void GenerateNormals(CObjImporterImpler& impler, const ElementList& elements, const FacesWithoutNormals& faces,
                     bool bSmooth) {
    if (faces.m_nFaces == 0) return;
    if (bSmooth)
        GenerateSmooth(impler, elements, faces);
    else
        GenerateFlat(impler, elements, faces);
}

void GenerateNormals(CObjImporterImpler& impler, const ElementList& elements, bool bSmooth) {
    FacesWithoutNormals faces;
    faces.m_marks.assign(elements.size(), 0);
    for (size_t i = 0; i < elements.size(); ++i) faces.Consider(i, *elements[i]);
    GenerateNormals(impler, elements, faces, bSmooth);
}
