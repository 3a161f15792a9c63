// Render state: colours, shininess, face mode and texture states.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "orv/Color.h"
#include "orv/Export.h"
#include "orv/Referenced.h"

namespace orv {

enum EnFaceMode { FACE_FRONT = 0, FACE_BACK = 1, FACE_FRONT_AND_BACK = 2 };

class ORV_API CTextureState : public CReferenced {
public:
    // These values start at 1 while the wrap modes start at 0, so a parameter is not a zero-based
    // array index.
    enum EnWrapParameter { WRAP_S = 1, WRAP_T = 2, WRAP_R = 3 };
    enum EnWrapMode { WRAP_REPEAT = 0, WRAP_CLAMP = 1, WRAP_CLAMP_TO_EDGE = 2, WRAP_MIRROR = 3 };

    CTextureState(const std::wstring& strFile, unsigned short nUnit);
    // Handing back a texture state reference lets calls be chained, as in SetWrap(WRAP_S,
    // WRAP_CLAMP).SetWrap(WRAP_T, WRAP_CLAMP).
    CTextureState& SetWrap(EnWrapParameter parameter, EnWrapMode mode);

    const std::wstring& GetFile() const { return m_strFile; }
    unsigned short GetUnit() const { return m_nUnit; }
    // Every SetWrap call, in order.
    const std::vector<std::pair<EnWrapParameter, EnWrapMode>>& GetWrapCalls() const { return m_wrapCalls; }

private:
    std::wstring m_strFile;
    unsigned short m_nUnit;
    // Pairs in a list, not one slot per parameter: the same parameter can occur twice, and finding
    // its mode takes a scan.
    std::vector<std::pair<EnWrapParameter, EnWrapMode>> m_wrapCalls;
};

class ORV_API CStateSet : public CReferenced {
public:
    CStateSet();

    void SetAmbient(const CColor& color);
    void SetDiffuse(const CColor& color);
    void SetSpecular(const CColor& color);
    void SetShininess(float fShininess);
    void SetFaceMode(EnFaceMode mode);
    // The state set owns the texture state it returns.
    CTextureState* CreateTextureState(const std::wstring& strFile, unsigned short nUnit);

    const CColor& GetAmbient() const { return m_ambient; }
    const CColor& GetDiffuse() const { return m_diffuse; }
    const CColor& GetSpecular() const { return m_specular; }
    float GetShininess() const { return m_fShininess; }
    EnFaceMode GetFaceMode() const { return m_faceMode; }
    // GetFaceMode gives FACE_FRONT for an untouched state set as well as for one set to it; this
    // flag tells the two apart.
    bool HasFaceMode() const { return m_bFaceModeSet; }
    size_t GetNumTextureStates() const { return m_textures.size(); }
    // The index is not checked, so i must be below GetNumTextureStates(). The pointer is borrowed;
    // a caller that outlives this state set needs its own reference.
    CTextureState* GetTextureState(size_t i) const { return m_textures[i].get(); }

private:
    // The three starting colours equal those of ObjMaterial in the parsed model.
    CColor m_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    CColor m_diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    CColor m_specular{0.0f, 0.0f, 0.0f, 1.0f};
    float m_fShininess = 0.0f;
    EnFaceMode m_faceMode = FACE_FRONT;
    bool m_bFaceModeSet = false;
    std::vector<CRefPtr<CTextureState>> m_textures;
};

} // namespace orv
