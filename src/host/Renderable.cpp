/*
 * Stores what is to be drawn and records each setter's name in the call trace. Every setter
 * replaces the earlier value whole and compares nothing with the other arrays, so the caller must
 * keep indices, positions, normals and texture coordinates consistent. Copying and moving
 * overloads record the same name, so the trace does not tell them apart.
 */
#include "orv/Renderable.h"

#include <utility>

namespace orv {

CRenderable::CRenderable() = default;
CRenderable::~CRenderable() = default;

void CRenderable::SetPrimitiveType(EnPrimitiveType type) {
    Trace("SetPrimitiveType");
    m_primitiveType = type;
}

void CRenderable::SetStateSet(CStateSet* pStateSet) {
    Trace("SetStateSet");
    ++m_nSetStateSetCalls;
    // The assignment references the new set before releasing the old one, so passing the set
    // already held does not delete it.
    m_stateSet = pStateSet;
}

CPrimitiveRenderable::CPrimitiveRenderable(bool bDynamic) : m_bDynamic(bDynamic) {}

// Only notes the declared layout; the arrays are neither resized nor cleared to match it.
void CPrimitiveRenderable::ModifyVertexDeclaration(int nNormalCode, unsigned short nTexCoordSets) {
    Trace("ModifyVertexDeclaration");
    m_nNormalCode = nNormalCode;
    m_nTexCoordSets = nTexCoordSets;
}

// The unnamed flag is accepted but has no effect here, as in the other index and vertex setters.
void CPrimitiveRenderable::SetIndexArray(const std::vector<unsigned int>& indices, bool) {
    Trace("SetIndexArray");
    m_indices = indices;
}

void CPrimitiveRenderable::SetIndexArray(std::vector<unsigned int>&& indices, bool) {
    Trace("SetIndexArray");
    m_indices = std::move(indices);
}

void CPrimitiveRenderable::SetVertexArray(const std::vector<CVec3<float>>& positions, bool) {
    Trace("SetVertexArray");
    m_positions = positions;
}

void CPrimitiveRenderable::SetVertexArray(std::vector<CVec3<float>>&& positions, bool) {
    Trace("SetVertexArray");
    m_positions = std::move(positions);
}

void CPrimitiveRenderable::SetNormalArray(const std::vector<CVec3<float>>& normals) {
    Trace("SetNormalArray");
    m_normals = normals;
}

void CPrimitiveRenderable::SetNormalArray(std::vector<CVec3<float>>&& normals) {
    Trace("SetNormalArray");
    m_normals = std::move(normals);
}

void CPrimitiveRenderable::SetTextureArray(unsigned short nUnit, const std::vector<CVec2<float>>& texCoords) {
    Trace("SetTextureArray");
    // There is room for one unit and one array, so a call for another unit replaces the earlier
    // coordinates.
    m_nTextureUnit = nUnit;
    m_texCoords = texCoords;
}

void CPrimitiveRenderable::SetTextureArray(unsigned short nUnit, std::vector<CVec2<float>>&& texCoords) {
    Trace("SetTextureArray");
    m_nTextureUnit = nUnit;
    m_texCoords = std::move(texCoords);
}

} // namespace orv
