// A material's render state made by the host's material library from a "Generic" appearance.
#include <memory>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/MaterialLibrary.h"
#include "orv/StateSet.h"
#include "orv/StringTrans.h"

namespace {
// The edit type the host's library is given for every imported appearance; its meaning is the library's.
constexpr int kImportedEditType = 2;

orv::CVec4<float> Vec4(const float* c) { return orv::CVec4<float>(c[0], c[1], c[2], c[3]); }
} // namespace

orv::CStateSet* MakeStateSetFromLibrary(CObjImporterImpler& impler, const std::string& name) {
    orv::CMaterialLibrary* library = impler.m_pMaterialLibrary;
    if (!library) return nullptr;
    const ObjMaterial& m = FindOrAddMaterial(impler, name);
    std::shared_ptr<orv::CAppearanceInstance> appearance = library->CreateMaterial("Generic", std::wstring());
    if (!appearance) return nullptr;
    appearance->SetAmbient(Vec4(m.m_ambient));
    appearance->SetDiffuse(Vec4(m.m_diffuse));
    appearance->SetSpecular(Vec4(m.m_specular));
    appearance->SetShininess(static_cast<float>(m.m_nShininess)); // the library takes MTL's scale
    appearance->SetTransparent(m.m_diffuse[3]);
    appearance->SetName(m.m_strName);
    appearance->SetEditType(kImportedEditType);
    const std::string directory = orv::GStdStringTrans::WstringToString(impler.m_strDirectory);
    // One call pair per diffuse map, so the last map's file is the one that stays.
    for (const ObjTextureMap& map : m.m_textureMaps) {
        if (map.m_nKind != TEX_DIFFUSE || map.m_strFile.empty()) continue;
        if (RefuseTextureName(impler, orv::GStdStringTrans::StringToWString(map.m_strFile))) continue;
        appearance->SetUseDiffuseTexture(true);
        if (std::shared_ptr<orv::CAppearanceInstance> texture = appearance->GetDiffuseTexture())
            texture->SetTextureFile(IsAbsolutePathName(map.m_strFile) ? map.m_strFile : directory + map.m_strFile);
    }
    const std::wstring id = orv::GStdStringTrans::StringToWString(appearance->m_strID);
    library->UpdateAppearance(id);
    orv::CRefPtr<orv::CStateSet> handle = library->GetStateSetbyID(id);
    if (!handle) return nullptr;
    handle->SetFaceMode(orv::FACE_FRONT_AND_BACK);
    // release, not a plain drop of the handle: should the library not keep the state set after all, it
    // then passes to the caller instead of being deleted under the returned pointer.
    return handle.release();
}
