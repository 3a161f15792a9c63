// OBJ statements: the per-load parse state and the token and number scanners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CObjImporterImpler;

// ParseState.cpp: called with every line of OBJ text, in file order. The handlers walk each line in place and
// keep all they learn in the model, so the state is only the model being filled.
struct ObjParseState {
    CObjImporterImpler* impler;

    void operator()(char* pLine) const;
};
// ParseState.cpp: the OBJ reader's piece parser (a PieceParser, source.h): the same statements as the state
// fed one line at a time, each parsed in the pass that finds its end.
void ParseObjLines(const ObjParseState& state, char* pBuffer, size_t nLength, std::vector<char>& carry);

// Scanners.cpp
int32_t ParseInt(const char* pText);
// NumberScan.h: the scanners inline (objscan::ScanFloat, objscan::ScanInt), also saying where they stopped, for
// handlers that walk a line without cutting it.

// MtlName.cpp: decodes a mtllib name as code page 936, touching no process-wide locale; empty when the name does
// not decode to its end.
std::wstring DecodeMtlName(const std::string& name);
// MtlName.cpp: the same for a name as UTF-8; empty when it is not well-formed UTF-8.
std::wstring DecodeUtf8MtlName(const std::string& name);
// A mtllib name longer than this names nothing on any system (a path has at most 32,767 UTF-16 units on Windows,
// 4,096 bytes on Linux, and a byte of the name decodes to at least half of one), and is not decoded.
constexpr size_t kMtlNameBytesMax = 65534;
// MtlLibrary.cpp: reads the library a mtllib statement names (the trimmed, non-empty name), taken relative to the
// OBJ file's directory: as code page 936, then as UTF-8. On Windows a network, device or drive-relative name is
// refused with a message of its own. False when nothing was read or refused: the caller says so.
bool ReadNamedMtlLibrary(CObjImporterImpler& impler, const std::string& name);
