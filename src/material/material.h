// Materials: the MTL reader, texture map options, and conversion of a material into render state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/Messages.h"
#include "model/ParsedModel.h"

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

// MtlLog.cpp: what one library file may put in the host's log. A model may name any readable file as its
// library, so the lines of a file are not logged until it has shown itself to be one: a "newmtl" statement
// (after a UTF-8 byte order mark, with or without a name) among its first kMtlStatementsBeforeNewmtl
// statements, with only text bytes before it. A file that does not is reported once, by name, and not read
// further (a level-0 message of the load). The lines not handled count against the file's own cap
// (POOL_LIBRARY_LINES), whose count closes the file.
constexpr size_t kMtlStatementsBeforeNewmtl = 64;
class CMtlLog {
public:
    CMtlLog(const std::wstring& strName, CMessageLog& log) : m_strName(strName), m_log(log) {
        log.Open(POOL_LIBRARY_LINES);
    }
    // Called with every line before it is handled: its bytes as they are in the file and the line as read.
    // False when the file has just shown it is no library, or already had; nothing more is to be read then.
    bool Admit(const char* pRaw, size_t nRaw, const char* line, size_t length);
    // The message for a line that is not handled.
    void NotHandled(const char* line, size_t length);
    // At the end of the text: reports a file that never showed a "newmtl" and closes the count.
    void Finish();

private:
    void GiveUp();
    void Log(const char* line, size_t length);

    std::wstring m_strName;
    CMessageLog& m_log;
    bool m_bLibrary = false;
    bool m_bGivenUp = false;
    size_t m_nStatements = 0;
    std::vector<std::string> m_held; // not-handled lines before the first "newmtl"
};

// MtlReader.cpp: fills the material table; false when the file cannot be opened. Only a regular file is read,
// and only one of at most kMtlFileBytesMax; anything else reads as empty, a larger file gives one message.
// Each file is read once per load, and a path that opened nothing is not tried again (CLoadContext::mtlFiles).
constexpr int64_t kMtlFileBytesMax = int64_t(64) << 20;
bool ReadMtlFile(CObjImporterImpler& impler, const std::wstring& strPath);
// MtlReader.cpp: the most bytes of the file one logical line takes after its leading blanks (every character a
// backslash before a carriage return and line feed, then the line's end and the byte looked at past it).
constexpr size_t kMtlLineBytesMax = 3 * kMtlLineMax + 3;
constexpr size_t kMtlFirstPieceBytes = 64 * 1024;
// MtlReader.cpp: what ReadMtlFile does with the open file: reads at most nBytes a piece at a time, the pieces
// growing from nFirstPiece (raised above kMtlLineBytesMax) to 1 MiB, and stops at the first sign that the file
// is no library. Returns the bytes it read.
size_t ReadMtlStream(CObjImporterImpler& impler, FILE* pFile, size_t nBytes, const std::wstring& strName,
                     size_t nFirstPiece = kMtlFirstPieceBytes);
// MtlReader.cpp: the statements of an MTL text already in memory (what ReadMtlFile runs on the file's bytes);
// strName names it in the log.
void ReadMtlText(CObjImporterImpler& impler, const char* pText, size_t nLength, const std::wstring& strName = L"");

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

// TextureName.cpp: whether a texture name may not be joined into a path to hand on (on Windows a network,
// device or drive-relative name); a refused name is logged, once for each map, under the cap of one conversion
// of the materials (POOL_TEXTURE_REFUSALS).
bool RefuseTextureName(CObjImporterImpler& impler, const std::wstring& strName);

// StateSetDirect.cpp, StateSetFromLibrary.cpp: the caller takes the first reference; may return null.
orv::CStateSet* MakeStateSetDirect(CObjImporterImpler& impler, const std::string& name);
orv::CStateSet* MakeStateSetFromLibrary(CObjImporterImpler& impler, const std::string& name);
