// OBJ statements: the per-load parse state and the token and number scanners.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CObjImporterImpler;

// ParseState.cpp: called with every line of OBJ text, in file order. The handlers walk each line in place, so
// they no longer fill tokens and parts; the reader still makes both lists for the state.
struct ObjParseState {
    std::vector<char*>& tokens;
    float& x;
    float& y;
    float& z;
    CObjImporterImpler* impler;
    float& w;
    std::vector<char*>& parts;

    void operator()(char* pLine) const;
};
// ParseState.cpp: the OBJ reader's piece parser (a PieceParser, source.h): the same statements as the state
// fed the lines SplitLines cuts, each parsed in the pass that finds its end.
void ParseObjLines(const ObjParseState& state, char* pBuffer, size_t nLength, std::vector<char>& carry);

// Scanners.cpp
void SplitTokens(char* pText, std::vector<char*>& tokens);
int32_t SplitByChar(char* pText, std::vector<char*>& parts, char separator);
float ParseFloat(const char* pText);
int32_t ParseInt(const char* pText);
// NumberScan.h: ParseFloat and ParseInt inline (objscan::ScanFloat, objscan::ScanInt), also saying where they
// stopped, for handlers that walk a line without cutting it.

// ElementPool.cpp: objImporter::CElement's operator new and delete (declared in importer/ParsedModel.h).

// MtlName.cpp: decodes a mtllib name as code page 936, touching no process-wide locale; empty when the name does
// not decode to its end.
std::wstring DecodeMtlName(const std::string& name);
