// Texture names reach the host as paths it will open: the same names are refused as for a library.
#include "material/material.h"
#include "model/ObjImporterImpler.h"
#include "orv/Log.h"
#include "source/PathGuard.h"

bool RefuseTextureName(CObjImporterImpler& impler, const std::wstring& strName) {
    return RefusePathName(strName, L"texture", L"used", strName, orv::CLogManager::LOG_WARNING,
                          impler.m_nTextureRefusals, kTextureRefusalsMax);
}
