// Texture names reach the host as paths it will open: the same names are refused as for a library.
#include "material/material.h"
#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "source/PathGuard.h"

bool RefuseTextureName(CObjImporterImpler& impler, const std::wstring& strName) {
    return RefusePathName(impler.Context().log, strName, MSG_TEXTURE_REFUSED_NETWORK, strName);
}
