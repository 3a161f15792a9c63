// A mtllib name into the file it names: decoded, checked, then read.
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "obj/obj.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"
#include "source/PathGuard.h"

bool ReadNamedMtlLibrary(CObjImporterImpler& impler, const std::string& name) {
    // Code page 936 first, so that a name that opened before opens the same file; UTF-8 only when that opens none.
    const std::wstring decoded[] = {DecodeMtlName(name), DecodeUtf8MtlName(name)};
    for (const std::wstring& strFile : decoded) {
        if (strFile.empty() || (&strFile != &decoded[0] && strFile == decoded[0])) continue;
        // a refusal is a content error of the OBJ text, and counts against the load's cap like the others
        if (RefusePathName(strFile, L"mtllib", L"read", orv::GStdStringTrans::StringToWString(name),
                           orv::CLogManager::LOG_ERROR, impler.m_nObjMessages, kObjMessagesMax))
            return true;
        if (ReadMtlFile(impler, impler.ResolvePath(strFile))) return true;
    }
    return false;
}
