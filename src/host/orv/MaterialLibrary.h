// The host's material catalogue: appearances made from templates, each able to produce a state set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orv/Export.h"
#include "orv/Referenced.h"
#include "orv/StateSet.h"
#include "orv/Vec.h"

namespace orv {

// One material of the library, or the texture appearance of one (its diffuse texture).
class ORV_API CAppearanceInstance {
public:
    explicit CAppearanceInstance(const std::string& strID);

    void SetAmbient(const CVec4<float>& colour);
    void SetDiffuse(const CVec4<float>& colour);
    void SetSpecular(const CVec4<float>& colour);
    void SetShininess(float fShininess);
    void SetTransparent(float fTransparent);
    void SetName(const std::string& strName);
    void SetEditType(int nEditType);
    // Turning the diffuse texture on gives the appearance a texture appearance of its own.
    void SetUseDiffuseTexture(bool bUse);
    std::shared_ptr<CAppearanceInstance> GetDiffuseTexture() const;
    void SetTextureFile(const std::string& strFile);

    // Identifies the appearance in its library.
    std::string m_strID;

    const CVec4<float>& GetAmbient() const { return m_ambient; }
    const CVec4<float>& GetDiffuse() const { return m_diffuse; }
    const CVec4<float>& GetSpecular() const { return m_specular; }
    float GetShininess() const { return m_fShininess; }
    float GetTransparent() const { return m_fTransparent; }
    const std::string& GetName() const { return m_strName; }
    int GetEditType() const { return m_nEditType; }
    bool GetUseDiffuseTexture() const { return m_bUseDiffuseTexture; }
    const std::string& GetTextureFile() const { return m_strTextureFile; }
    // Every call made on this appearance while CCallRecording was on, in order, as "Name(value)".
    const std::vector<std::string>& GetCalls() const { return m_calls; }

private:
    CVec4<float> m_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    CVec4<float> m_diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    CVec4<float> m_specular{0.0f, 0.0f, 0.0f, 1.0f};
    float m_fShininess = 0.0f;
    float m_fTransparent = 1.0f;
    std::string m_strName;
    int m_nEditType = 0;
    bool m_bUseDiffuseTexture = false;
    std::shared_ptr<CAppearanceInstance> m_pDiffuseTexture;
    std::string m_strTextureFile;
    std::vector<std::string> m_calls;
};

class ORV_API CMaterialLibrary {
public:
    CMaterialLibrary();
    // Brings the appearance with this identifier up to date before its state set is asked for.
    virtual void UpdateAppearance(const std::wstring& strID);
    virtual ~CMaterialLibrary();

    bool SetSystemlibrary(const std::wstring& strPath, const std::string& strLanguage);
    const std::wstring& GetSystemLibraryPath() const { return m_strSystemPath; }
    const std::string& GetSystemLibraryLanguage() const { return m_strLanguage; }
    int GetSetSystemLibraryCalls() const { return m_nSetSystemCalls; }

    // A new appearance made from the named template; the library keeps it under its identifier.
    std::shared_ptr<CAppearanceInstance> CreateMaterial(const std::string& strTemplate, const std::wstring& strName);
    // The state set of an appearance, made from its values; the library keeps it alive. Null for an unknown
    // identifier, or while the library is set to make none.
    CRefPtr<CStateSet> GetStateSetbyID(const std::wstring& strID);

    // For a host (and tests) to see a library that cannot make state sets.
    void SetMakesStateSets(bool bMakes) { m_bMakesStateSets = bMakes; }
    // Every call of CreateMaterial, UpdateAppearance and GetStateSetbyID made while CCallRecording was on, in
    // order, as L"Name(arguments)".
    const std::vector<std::wstring>& GetCalls() const { return m_calls; }
    // The appearances made by CreateMaterial, in order.
    const std::vector<std::shared_ptr<CAppearanceInstance>>& GetAppearances() const { return m_appearances; }
    // The state set kept for an identifier, or null.
    CStateSet* FindStateSet(const std::wstring& strID) const;

private:
    CAppearanceInstance* FindAppearance(const std::wstring& strID) const;
    CRefPtr<CStateSet> MakeStateSet(const CAppearanceInstance& appearance) const;

    std::wstring m_strSystemPath;
    std::string m_strLanguage;
    int m_nSetSystemCalls = 0;
    bool m_bMakesStateSets = true;
    std::vector<std::wstring> m_calls;
    std::vector<std::shared_ptr<CAppearanceInstance>> m_appearances;
    // Where each identifier's appearance is in m_appearances: a library of many materials is asked for each.
    std::unordered_map<std::string, size_t> m_appearanceIndex;
    std::map<std::wstring, CRefPtr<CStateSet>> m_stateSets;
};

} // namespace orv
