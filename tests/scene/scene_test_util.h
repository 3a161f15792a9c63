// Parsed models filled by hand, so that the builder and assembly tests do not depend on the readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "orv/Renderable.h"
#include "scene/scene.h"
#include "../test_names.h"

namespace scenetest {

using V3 = orv::CVec3<float>;
using V2 = orv::CVec2<float>;

inline orv::CRefPtr<objImporter::CElement> Element(int32_t nKind, const std::vector<int32_t>& pos,
                                                   const std::vector<int32_t>& nrm = {},
                                                   const std::vector<int32_t>& tex = {}) {
    orv::CRefPtr<objImporter::CElement> e(new objImporter::CElement(nKind));
    e->m_posIndices.assign(pos.data(), pos.data() + pos.size());
    e->m_nrmIndices.assign(nrm.data(), nrm.data() + nrm.size());
    e->m_texIndices.assign(tex.data(), tex.data() + tex.size());
    return e;
}

inline orv::CRefPtr<objImporter::CElement> Face(const std::vector<int32_t>& pos, const std::vector<int32_t>& nrm = {},
                                                const std::vector<int32_t>& tex = {}) {
    return Element(objImporter::ELEMENT_FACE, pos, nrm, tex);
}

inline ObjGroupKey Key(int32_t nSmoothing = 0, const std::string& material = std::string()) {
    ObjGroupKey key;
    key.m_nSmoothing = nSmoothing;
    key.m_strMaterial = TestName(material);
    return key;
}

// Builds the elements as one group; the renderable is held (null when the builder yields none).
inline orv::CRefPtr<orv::CPrimitiveRenderable> Build(CObjImporterImpler& impler, ElementList elements,
                                                     int32_t nSmoothing = 0) {
    return orv::CRefPtr<orv::CPrimitiveRenderable>(CreateGroupRenderable(impler, elements, Key(nSmoothing)));
}

// The face's corners as positions, for building polygons.
inline ElementList OnePolygon(CObjImporterImpler& impler, const std::vector<V3>& corners) {
    std::vector<int32_t> pos;
    for (const V3& c : corners) {
        pos.push_back(static_cast<int32_t>(impler.m_positions.size()));
        impler.m_positions.push_back(c);
    }
    return ElementList{Face(pos)};
}

} // namespace scenetest
