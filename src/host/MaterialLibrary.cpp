/*
 * Creates appearances, finds them by ID and turns their values into state sets. CreateMaterial
 * stores an appearance under a new ID, the caller sets colours and texture on it, and
 * GetStateSetbyID builds a state set from those values at the first request and keeps it. A setter
 * changes only the appearance, so UpdateAppearance must drop the kept state set before
 * GetStateSetbyID can give one with the new values. While call recording is on, the setters and
 * several library calls also add themselves to a list as text.
 */
#include "orv/MaterialLibrary.h"

#include <sstream>
#include <utility>

#include "orv/CallRecording.h"
#include "orv/Color.h"
#include "orv/StringTrans.h"

namespace orv {

namespace {

std::string Text(float f) {
    std::ostringstream s;
    s << f;
    return s.str();
}

std::string Text(const CVec4<float>& c) { return Text(c.x) + "," + Text(c.y) + "," + Text(c.z) + "," + Text(c.w); }

} // namespace

CAppearanceInstance::CAppearanceInstance(const std::string& strID) : m_strID(strID) {}

void CAppearanceInstance::SetAmbient(const CVec4<float>& colour) {
    // The switch is tested first, here and in the other setters, so that no text is built while
    // recording is off.
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetAmbient(" + Text(colour) + ")");
    m_ambient = colour;
}

void CAppearanceInstance::SetDiffuse(const CVec4<float>& colour) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetDiffuse(" + Text(colour) + ")");
    m_diffuse = colour;
}

void CAppearanceInstance::SetSpecular(const CVec4<float>& colour) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetSpecular(" + Text(colour) + ")");
    m_specular = colour;
}

void CAppearanceInstance::SetShininess(float fShininess) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetShininess(" + Text(fShininess) + ")");
    m_fShininess = fShininess;
}

void CAppearanceInstance::SetTransparent(float fTransparent) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetTransparent(" + Text(fTransparent) + ")");
    m_fTransparent = fTransparent;
}

void CAppearanceInstance::SetName(const std::string& strName) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetName(" + strName + ")");
    m_strName = strName;
}

void CAppearanceInstance::SetEditType(int nEditType) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetEditType(" + std::to_string(nEditType) + ")");
    m_nEditType = nEditType;
}

void CAppearanceInstance::SetUseDiffuseTexture(bool bUse) {
    if (CCallRecording::IsEnabled()) m_calls.push_back(bUse ? "SetUseDiffuseTexture(1)" : "SetUseDiffuseTexture(0)");
    m_bUseDiffuseTexture = bUse;
    // The texture is a second appearance, made at the first switch-on and kept through a
    // switch-off, so its file name survives. For the ID wood#1 it gets wood#1/diffuse, which is
    // not entered in the library's index.
    if (bUse && !m_pDiffuseTexture) m_pDiffuseTexture = std::make_shared<CAppearanceInstance>(m_strID + "/diffuse");
}

std::shared_ptr<CAppearanceInstance> CAppearanceInstance::GetDiffuseTexture() const {
    return m_bUseDiffuseTexture ? m_pDiffuseTexture : nullptr;
}

void CAppearanceInstance::SetTextureFile(const std::string& strFile) {
    if (CCallRecording::IsEnabled()) m_calls.push_back("SetTextureFile(" + strFile + ")");
    m_strTextureFile = strFile;
}

CMaterialLibrary::CMaterialLibrary() = default;
CMaterialLibrary::~CMaterialLibrary() = default;

void CMaterialLibrary::UpdateAppearance(const std::wstring& strID) {
    if (CCallRecording::IsEnabled()) m_calls.push_back(L"UpdateAppearance(" + strID + L")");
    // A state set made before stays with whoever holds it; the next request gets one from the current values.
    m_stateSets.erase(strID);
}

bool CMaterialLibrary::SetSystemlibrary(const std::wstring& strPath, const std::string& strLanguage) {
    ++m_nSetSystemCalls;
    m_strSystemPath = strPath;
    m_strLanguage = strLanguage;
    return true;
}

std::shared_ptr<CAppearanceInstance> CMaterialLibrary::CreateMaterial(const std::string& strTemplate,
                                                                      const std::wstring& strName) {
    if (CCallRecording::IsEnabled())
        m_calls.push_back(L"CreateMaterial(" + GStdStringTrans::StringToWString(strTemplate) + L"," + strName + L")");
    // The number is one more than the count so far, and nothing here removes an appearance, so a
    // repeated template still gets new IDs: wood twice in an empty library gives wood#1 and
    // wood#2.
    std::string id = strTemplate + "#" + std::to_string(m_appearances.size() + 1);
    auto appearance = std::make_shared<CAppearanceInstance>(id);
    // The size before push_back is the position that the new appearance is about to take, 0 for
    // the first. The ID can be moved from here because the appearance has already been built with
    // it.
    m_appearanceIndex.emplace(std::move(id), m_appearances.size());
    m_appearances.push_back(appearance);
    return appearance;
}

CRefPtr<CStateSet> CMaterialLibrary::GetStateSetbyID(const std::wstring& strID) {
    if (CCallRecording::IsEnabled()) m_calls.push_back(L"GetStateSetbyID(" + strID + L")");
    // While the library makes no state sets, even one kept earlier is not handed out here, though
    // FindStateSet still finds it.
    if (!m_bMakesStateSets) return nullptr;
    auto kept = m_stateSets.find(strID);
    if (kept != m_stateSets.end()) return kept->second;
    const CAppearanceInstance* appearance = FindAppearance(strID);
    if (!appearance) return nullptr;
    return m_stateSets[strID] = MakeStateSet(*appearance);
}

// Builds nothing, unlike GetStateSetbyID. The caller gets no reference of its own:
// UpdateAppearance may drop the last one, so take one to keep the state set longer.
CStateSet* CMaterialLibrary::FindStateSet(const std::wstring& strID) const {
    auto kept = m_stateSets.find(strID);
    return kept == m_stateSets.end() ? nullptr : kept->second.get();
}

CAppearanceInstance* CMaterialLibrary::FindAppearance(const std::wstring& strID) const {
    const auto it = m_appearanceIndex.find(GStdStringTrans::WstringToString(strID));
    return it == m_appearanceIndex.end() ? nullptr : m_appearances[it->second].get();
}

CRefPtr<CStateSet> CMaterialLibrary::MakeStateSet(const CAppearanceInstance& appearance) const {
    CRefPtr<CStateSet> stateSet = new CStateSet;
    auto colour = [](const CVec4<float>& c) { return CColor(c.x, c.y, c.z, c.w); };
    stateSet->SetAmbient(colour(appearance.GetAmbient()));
    stateSet->SetDiffuse(colour(appearance.GetDiffuse()));
    stateSet->SetSpecular(colour(appearance.GetSpecular()));
    stateSet->SetShininess(appearance.GetShininess());
    // A texture state needs both the switch, without which GetDiffuseTexture gives null, and a
    // file name on the texture's own appearance; one set on the material itself is not read.
    if (auto texture = appearance.GetDiffuseTexture())
        if (!texture->GetTextureFile().empty())
            stateSet->CreateTextureState(GStdStringTrans::StringToWString(texture->GetTextureFile()), 0);
    return stateSet;
}

} // namespace orv
