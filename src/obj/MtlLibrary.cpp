// A mtllib name into the file it names: decoded, checked, then read.
#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "obj/obj.h"
#include "source/PathGuard.h"

namespace {
// Whether the decoded name is refused or read; a refusal is a content error of the OBJ text, and counts against
// the load's cap like the others.
bool RefuseOrRead(CObjImporterImpler& impler, const std::wstring& strFile, const std::string& name) {
    if (strFile.empty()) return false;
    if (RefusePathName(impler.Context().log, strFile, MSG_MTLLIB_REFUSED_NETWORK, name)) return true;
    return ReadMtlFile(impler, impler.ResolvePath(strFile));
}
} // namespace

bool ReadNamedMtlLibrary(CObjImporterImpler& impler, const std::string& name) {
    // no system opens a path this long, however it decodes
    if (name.size() > kMtlNameBytesMax) return false;
    // Code page 936 first, so that a name that opened before opens the same file; UTF-8 only when that opens none.
    const std::wstring strCodePage = DecodeMtlName(name);
    if (RefuseOrRead(impler, strCodePage, name)) return true;
    const std::wstring strUtf8 = DecodeUtf8MtlName(name);
    return strUtf8 != strCodePage && RefuseOrRead(impler, strUtf8, name);
}
