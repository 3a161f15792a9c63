// Smooth normals for faces that the file gave none: the unnormalised face normals summed over each position (so
// larger faces weigh more), normalised once. A face of fewer than three corners has no face normal: it adds
// nothing to a sum, and its corners take whatever their position gathered from other faces (zero when nothing).
#include <algorithm>

#include "model/ObjImporterImpler.h"
#include "scene/scene.h"
#include "memory/HugePages.h"

void GenerateSmoothNormals(const CObjImporterImpler& impler, const ElementList& elements,
                           const FacesWithoutNormals& faces, SmoothNormals& out) {
    if (faces.m_nFaces == 0) return;
    PositionMap slots;
    slots.Init(faces.m_nMinPos, faces.m_nMaxPos, faces.m_nCorners);
    std::vector<orv::CVec3<float>>& sums = out.m_normals;
    sums.reserve(std::min<size_t>(faces.m_nCorners, size_t(faces.m_nMaxPos) - faces.m_nMinPos + 1));
    objsource::AdviseFreeRoom(sums);
    out.m_cornerSlots.reserve(faces.m_nCorners);
    objsource::AdviseFreeRoom(out.m_cornerSlots);
    const orv::CVec3<float>* P = impler.m_positions.data();
    for (size_t i = 0; i < elements.size(); ++i) {
        if (!faces.m_marks[i]) continue;
        const objImporter::CElement& e = *elements[i];
        const uint32_t n = e.m_posIndices.size();
        // located once: a list works out where its entries live on every access
        const int32_t* pos = e.m_posIndices.data();
        const orv::CVec3<float> fn = n >= 3 ? FaceNormal(P[pos[0]], P[pos[1]], P[pos[2]]) : orv::CVec3<float>();
        for (uint32_t k = 0; k < n; ++k) {
            int32_t& slot = slots.Slot(static_cast<uint32_t>(pos[k]));
            if (slot < 0) {
                slot = static_cast<int32_t>(sums.size());
                sums.emplace_back(0.0f, 0.0f, 0.0f);
            }
            orv::CVec3<float>& s = sums[slot];
            s.x = s.x + fn.x;
            s.y = s.y + fn.y;
            s.z = s.z + fn.z;
            out.m_cornerSlots.push_back(slot);
        }
    }
    for (orv::CVec3<float>& s : sums) s = NormalizeVector(s);
}
