// Materials: the MTL reader, texture map options, and conversion of a material into render state.
#pragma once

#include <cstdint>
#include <string>

#include "importer/ParsedModel.h"

class CObjImporterImpler;
namespace orv {
class CStateSet;
}

// MtlReader.cpp: fills the material table; false when the file cannot be opened.
bool ReadMtlFile(CObjImporterImpler& impler, const std::wstring& strPath);

// TextureMap.cpp: the options and file name of a texture statement.
ObjTextureMap ParseTextureMap(const std::string& text, int32_t nKind);

// StateSetDirect.cpp, StateSetFromLibrary.cpp: the caller takes the first reference; may return null.
orv::CStateSet* MakeStateSetDirect(CObjImporterImpler& impler, const std::string& name);
orv::CStateSet* MakeStateSetFromLibrary(CObjImporterImpler& impler, const std::string& name);
