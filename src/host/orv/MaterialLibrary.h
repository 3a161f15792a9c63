// The host's material catalogue: appearances made from templates, each able to produce a state set.
#pragma once

#include <memory>
#include <string>

#include "orv/Export.h"
#include "orv/Referenced.h"
#include "orv/StateSet.h"
#include "orv/Vec.h"

namespace orv {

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

private:
    std::wstring m_strSystemPath;
    std::string m_strLanguage;
    int m_nSetSystemCalls = 0;
};

} // namespace orv
