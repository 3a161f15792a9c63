#include "importer/ObjImporterImpler.h"
#include "source/source.h"

bool CObjImporterImpler::ReadSource(const std::wstring& strPath) {
    if (ReadBinaryModel(strPath)) return true;
    return ReadTextSource(*this, strPath, kTextChunkBytes);
}

bool ReadTextSource(CObjImporterImpler& impler, const std::wstring& strPath, int64_t) {
    impler.SetSourceDirectory(strPath);
    return false; // TODO(stub)
}
