// Normals for faces that the file gave none. Smooth groups sum the unnormalised face normals over each position
// (so larger faces weigh more) and give every corner its own copy of its position's sum; flat groups give a face
// one normal shared by its corners. A face of fewer than three corners has no face normal: it adds nothing to a
// sum, and its corners take whatever their position gathered from other faces (zero when nothing).
#include <algorithm>

#include "importer/ObjImporterImpler.h"
#include "scene/scene.h"

namespace {

using objImporter::CElement;

bool NeedsNormals(const CElement& e) { return e.m_nKind == objImporter::ELEMENT_FACE && e.m_nrmIndices.empty(); }

orv::CVec3<float> FaceNormalOf(const CObjImporterImpler& impler, const CElement& face) {
    if (face.m_posIndices.size() < 3) return orv::CVec3<float>();
    const auto& P = impler.m_positions;
    return FaceNormal(P[face.m_posIndices[0]], P[face.m_posIndices[1]], P[face.m_posIndices[2]]);
}

// Grows the normal array geometrically: exact reserves per group would copy it once per group.
void ReserveMore(std::vector<orv::CVec3<float>>& normals, size_t nMore) {
    const size_t nNeeded = normals.size() + nMore;
    if (nNeeded > normals.capacity()) normals.reserve(std::max(nNeeded, normals.capacity() * 2));
}

int32_t AppendNormal(std::vector<orv::CVec3<float>>& normals, const orv::CVec3<float>& n) {
    normals.push_back(n);
    return static_cast<int32_t>(normals.size() - 1);
}

void GenerateFlat(CObjImporterImpler& impler, const std::vector<CElement*>& elements, size_t nFaces) {
    ReserveMore(impler.m_normals, nFaces);
    for (CElement* e : elements) {
        if (!NeedsNormals(*e) || e->m_posIndices.empty()) continue;
        const int32_t nIndex = AppendNormal(impler.m_normals, NormalizeVector(FaceNormalOf(impler, *e)));
        e->m_nrmIndices.resize(e->m_posIndices.size());
        for (int32_t& n : e->m_nrmIndices) n = nIndex;
    }
}

void GenerateSmooth(CObjImporterImpler& impler, const std::vector<CElement*>& elements, uint32_t nCorners,
                    uint32_t nMinPos, uint32_t nMaxPos) {
    PositionMap slots;
    slots.Init(nMinPos, nMaxPos, nCorners);
    std::vector<orv::CVec3<float>> sums;
    for (CElement* e : elements) {
        if (!NeedsNormals(*e)) continue;
        const orv::CVec3<float> fn = FaceNormalOf(impler, *e);
        for (int32_t nPos : e->m_posIndices) {
            int32_t& slot = slots.Slot(static_cast<uint32_t>(nPos));
            if (slot < 0) {
                slot = static_cast<int32_t>(sums.size());
                sums.emplace_back(0.0f, 0.0f, 0.0f);
            }
            orv::CVec3<float>& s = sums[slot];
            s.x = s.x + fn.x;
            s.y = s.y + fn.y;
            s.z = s.z + fn.z;
        }
    }
    for (orv::CVec3<float>& s : sums) s = NormalizeVector(s);

    ReserveMore(impler.m_normals, nCorners);
    for (CElement* e : elements) {
        if (!NeedsNormals(*e)) continue;
        const uint32_t n = e->m_posIndices.size();
        e->m_nrmIndices.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t slot = slots.Slot(static_cast<uint32_t>(e->m_posIndices[i]));
            e->m_nrmIndices[i] = AppendNormal(impler.m_normals, sums[slot]);
        }
    }
}

} // namespace

void GenerateNormals(CObjImporterImpler& impler, const std::vector<CElement*>& elements, bool bSmooth) {
    size_t nFaces = 0;
    uint32_t nCorners = 0, nMinPos = UINT32_MAX, nMaxPos = 0;
    for (const CElement* e : elements) {
        if (!NeedsNormals(*e)) continue;
        ++nFaces;
        nCorners += e->m_posIndices.size();
        for (int32_t nPos : e->m_posIndices) {
            nMinPos = std::min(nMinPos, static_cast<uint32_t>(nPos));
            nMaxPos = std::max(nMaxPos, static_cast<uint32_t>(nPos));
        }
    }
    if (nCorners == 0) return;
    if (bSmooth)
        GenerateSmooth(impler, elements, nCorners, nMinPos, nMaxPos);
    else
        GenerateFlat(impler, elements, nFaces);
}
