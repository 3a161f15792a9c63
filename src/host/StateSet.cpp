/*
 * Stores material colours, shininess, face mode and texture descriptions as they are set; no
 * texture file is opened here.
 */
#include "orv/StateSet.h"

#include <utility>

namespace orv {

CTextureState::CTextureState(const std::wstring& strFile, unsigned short nUnit) : m_strFile(strFile), m_nUnit(nUnit) {}

CTextureState& CTextureState::SetWrap(EnWrapParameter parameter, EnWrapMode mode) {
    // Appends without replacing: setting one parameter twice keeps both calls, in order.
    m_wrapCalls.emplace_back(parameter, mode);
    return *this;
}

CStateSet::CStateSet() = default;

void CStateSet::SetAmbient(const CColor& color) { m_ambient = color; }
void CStateSet::SetDiffuse(const CColor& color) { m_diffuse = color; }
void CStateSet::SetSpecular(const CColor& color) { m_specular = color; }
void CStateSet::SetShininess(float fShininess) { m_fShininess = fShininess; }

void CStateSet::SetFaceMode(EnFaceMode mode) {
    m_faceMode = mode;
    // Tells a mode that was set from the initial one, even when the two are equal.
    m_bFaceModeSet = true;
}

CTextureState* CStateSet::CreateTextureState(const std::wstring& strFile, unsigned short nUnit) {
    // held before the array grows, which may throw
    CRefPtr<CTextureState> texture(new CTextureState(strFile, nUnit));
    m_textures.push_back(std::move(texture));
    // The caller gets a plain pointer, with no reference added for it; the one in m_textures keeps
    // the texture alive.
    return m_textures.back().get();
}

} // namespace orv
