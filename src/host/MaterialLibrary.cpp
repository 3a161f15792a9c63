#include "orv/MaterialLibrary.h"

namespace orv {

CMaterialLibrary::CMaterialLibrary() = default;
CMaterialLibrary::~CMaterialLibrary() = default;

void CMaterialLibrary::UpdateAppearance(const std::wstring&) {}

bool CMaterialLibrary::SetSystemlibrary(const std::wstring& strPath, const std::string& strLanguage) {
    ++m_nSetSystemCalls;
    m_strSystemPath = strPath;
    m_strLanguage = strLanguage;
    return true;
}

} // namespace orv
