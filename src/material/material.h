// Materials: the MTL reader, texture map options, and conversion of a material into render state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "importer/ParsedModel.h"

class CObjImporterImpler;
namespace orv {
class CStateSet;
}

// MtlLineReader.cpp: longest logical MTL line; the line buffer holds one more byte for the terminating zero.
constexpr size_t kMtlLineMax = 4095;
// Reads the next logical line of [p, end) into line (kMtlLineMax + 1 bytes), advancing p past it: leading
// blanks skipped, backslash-newline joined into one space, trailing spaces cut, tabs made spaces. Returns
// the line's length.
size_t ReadMtlLine(const char*& p, const char* end, char* line);

// MtlReader.cpp: fills the material table; false when the file cannot be opened.
bool ReadMtlFile(CObjImporterImpler& impler, const std::wstring& strPath);
// MtlReader.cpp: the statements of an MTL text already in memory (what ReadMtlFile runs on the file's bytes).
void ReadMtlText(CObjImporterImpler& impler, const char* pText, size_t nLength);

// MaterialTable.cpp: the material of that name, created with the defaults (and the name) when missing.
ObjMaterial& FindOrAddMaterial(CObjImporterImpler& impler, const std::string& name);

// TextureMap.cpp: the options and file name of a texture statement.
ObjTextureMap ParseTextureMap(const std::string& text, int32_t nKind);

// ValueScan.cpp: "%f", "%d", "%s" and "%*s" of the "C" locale's formatted input, whatever locale the process
// runs under. Each skips leading white space and returns the end of what it took, or null when it read
// nothing (the output then unchanged). ScanCFloats is "%f %f ...": how many values it read, at most nMax.
const char* ScanCFloat(const char* p, float& value);
int ScanCFloats(const char* p, float* values, int nMax);
const char* ScanCInt(const char* p, int& value);
const char* SkipCWord(const char* p);
// word holds nMax + 1 bytes; it gets at most nMax characters and a terminating zero
const char* ScanCWord(const char* p, char* word, size_t nMax);

// StateSetDirect.cpp, StateSetFromLibrary.cpp: the caller takes the first reference; may return null.
orv::CStateSet* MakeStateSetDirect(CObjImporterImpler& impler, const std::string& name);
orv::CStateSet* MakeStateSetFromLibrary(CObjImporterImpler& impler, const std::string& name);
