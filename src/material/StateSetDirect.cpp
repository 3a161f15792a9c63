// A material's render state built here: colours with their alpha, scaled shininess, diffuse textures.
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Color.h"
#include "orv/StateSet.h"
#include "orv/StringTrans.h"

orv::CStateSet* MakeStateSetDirect(CObjImporterImpler& impler, const std::string& name) {
    // A name that no library defined yields a default material here, so the state set is still
    // made.
    const ObjMaterial& m = FindOrAddMaterial(impler, name);
    orv::CRefPtr<orv::CStateSet> stateSet = new orv::CStateSet;
    // Alpha is the fourth float: "d 0.5" stored 0.5 there, "Tr 0.25" stored 0.75.
    stateSet->SetAmbient(orv::CColor::MakeFromFloatArray(m.m_ambient));
    stateSet->SetDiffuse(orv::CColor::MakeFromFloatArray(m.m_diffuse));
    stateSet->SetSpecular(orv::CColor::MakeFromFloatArray(m.m_specular));
    // MTL shininess runs 0 to 1000; the renderer's exponent is 1.28 times that (100 gives 128).
    stateSet->SetShininess(static_cast<float>(m.m_nShininess) / 100.0f * 128.0f);
    for (const ObjTextureMap& map : m.m_textureMaps) {
        if (map.m_nKind != TEX_DIFFUSE || map.m_strFile.empty()) continue;
        const std::wstring strFile = orv::GStdStringTrans::StringToWString(map.m_strFile);
        // The name is checked as the library wrote it, before ResolvePath; a refused one costs
        // only its texture, and the colours stay.
        if (RefuseTextureName(impler, strFile)) continue;
        orv::CTextureState* texture = stateSet->CreateTextureState(impler.ResolvePath(strFile), 0);
        if (map.m_bClamp)
            texture->SetWrap(orv::CTextureState::WRAP_S, orv::CTextureState::WRAP_CLAMP)
                .SetWrap(orv::CTextureState::WRAP_T, orv::CTextureState::WRAP_CLAMP)
                .SetWrap(orv::CTextureState::WRAP_R, orv::CTextureState::WRAP_CLAMP);
    }
    // Until here the reference pointer frees the state set if a step throws; release passes that
    // reference to the caller.
    return stateSet.release();
}
