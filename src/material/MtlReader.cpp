// MTL statements into the material table. Values are scanned as the "C" locale's formatted input scans them,
// whatever the host's locale; the number of values read decides what a statement changes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "source/FileIdentity.h"
#include "source/Text.h"
#include "source/source.h"

namespace {

enum Statement { ST_COLOUR, ST_SHARPNESS, ST_ILLUM, ST_SHININESS, ST_DENSITY, ST_TRANSPARENCY, ST_DISSOLVE, ST_MAP };

struct Keyword {
    const char* text; // with its trailing space
    size_t length;
    Statement statement;
    int32_t code; // colour target or texture kind
};

enum ColourTarget { CT_AMBIENT, CT_DIFFUSE, CT_SPECULAR, CT_EMISSIVE, CT_FILTER };

// In the order in which a line is tried against them; "newmtl " is handled before the table.
const Keyword kKeywords[] = {
    {"Ka ", 3, ST_COLOUR, CT_AMBIENT},
    {"Kd ", 3, ST_COLOUR, CT_DIFFUSE},
    {"Ks ", 3, ST_COLOUR, CT_SPECULAR},
    {"Ke ", 3, ST_COLOUR, CT_EMISSIVE},
    {"Tf ", 3, ST_COLOUR, CT_FILTER},
    {"sharpness ", 10, ST_SHARPNESS, 0},
    {"illum ", 6, ST_ILLUM, 0},
    {"Ns ", 3, ST_SHININESS, 0},
    {"Ni ", 3, ST_DENSITY, 0},
    {"Tr ", 3, ST_TRANSPARENCY, 0},
    {"d ", 2, ST_DISSOLVE, 0},
    {"map_Ka ", 7, ST_MAP, TEX_AMBIENT},
    {"map_Kd ", 7, ST_MAP, TEX_DIFFUSE},
    {"map_Ks ", 7, ST_MAP, TEX_SPECULAR},
    {"map_opacity ", 12, ST_MAP, TEX_OPACITY},
    {"map_d ", 6, ST_MAP, TEX_OPACITY},
    {"map_Ns ", 7, ST_MAP, TEX_SHININESS},
    {"bump ", 5, ST_MAP, TEX_BUMP},
    {"map_bump ", 9, ST_MAP, TEX_BUMP},
    {"map_Bump ", 9, ST_MAP, TEX_BUMP},
    {"disp ", 5, ST_MAP, TEX_DISPLACEMENT},
    {"refl ", 5, ST_MAP, TEX_REFLECTION},
};

const Keyword* FindKeyword(const char* line, size_t length) {
    for (const Keyword& k : kKeywords)
        if (k.text[0] == line[0] && objsource::StartsWith(std::string_view(line, length), {k.text, k.length}))
            return &k;
    return nullptr;
}

float* ColourOf(ObjMaterial& m, int32_t target) {
    switch (target) {
    case CT_AMBIENT: return m.m_ambient;
    case CT_DIFFUSE: return m.m_diffuse;
    case CT_SPECULAR: return m.m_specular;
    case CT_EMISSIVE: return m.m_emissive;
    default: return m.m_Tf;
    }
}

void SetAlpha(ObjMaterial& m, float a) {
    m.m_ambient[3] = a;
    m.m_diffuse[3] = a;
    m.m_specular[3] = a;
    m.m_emissive[3] = a;
}

struct MtlReadState {
    CObjImporterImpler& impler;
    CMtlLog& log;
    ObjMaterial* pCurrent = nullptr;
    bool bOpacitySeen = false;

    void Handle(const char* line, size_t length);
    void Apply(const Keyword& k, const char* rest);
};

void MtlReadState::Handle(const char* line, size_t length) {
    if (length == 0 || line[0] == '#' || line[0] == '$') return;
    if (objsource::StartsWith(std::string_view(line, length), "newmtl ")) {
        // A name seen before continues its earlier definition.
        std::string name(line + 7, length - 7);
        pCurrent = &FindOrAddMaterial(impler, name);
        pCurrent->m_strName = name;
        bOpacitySeen = false;
        return;
    }
    const Keyword* k = pCurrent ? FindKeyword(line, length) : nullptr;
    if (!k) {
        log.NotHandled(line, length);
        return;
    }
    Apply(*k, line + k->length);
}

void MtlReadState::Apply(const Keyword& k, const char* rest) {
    ObjMaterial& m = *pCurrent;
    float f = 0.0f;
    int n = 0;
    switch (k.statement) {
    case ST_COLOUR: {
        float v[4];
        int count = ScanCFloats(rest, v, 4);
        float* target = ColourOf(m, k.code);
        // The components not given keep their values: three values keep alpha, one changes only red.
        for (int i = 0; i < count; ++i) target[i] = v[i];
        break;
    }
    case ST_SHARPNESS:
        if (ScanCFloat(rest, f)) m.m_fSharpness = f;
        break;
    case ST_ILLUM:
        if (ScanCInt(rest, n)) m.m_nIllum = n;
        break;
    case ST_SHININESS:
        if (ScanCInt(rest, n)) m.m_nShininess = n;
        break;
    case ST_DENSITY:
        if (ScanCInt(rest, n)) m.m_nOpticalDensity = n;
        break;
    case ST_TRANSPARENCY:
        // "d" is the stronger statement: a "Tr" after it in the same definition changes nothing.
        if (ScanCFloat(rest, f) && !bOpacitySeen) SetAlpha(m, 1.0f - f);
        break;
    case ST_DISSOLVE:
        if (ScanCFloat(rest, f)) {
            bOpacitySeen = true;
            SetAlpha(m, f);
        }
        break;
    case ST_MAP: m.m_textureMaps.push_back(ParseTextureMap(std::string(objsource::TrimSpaces(rest)), k.code)); break;
    }
}

// The lines of a library text as its pieces arrive. A line is read only once all its bytes are there, so the
// lines, and so the materials and messages, are those of the whole text read at once.
class MtlTextReader {
public:
    MtlTextReader(CObjImporterImpler& impler, const std::wstring& strName)
        : m_log(strName, impler.Context().log), m_state{impler, m_log} {}

    // Reads the lines of [p, end) that end before the last kMtlLineBytesMax bytes, or all of them when bLast;
    // p is left at the first line not read. False once the text has shown it is no library.
    bool Read(const char*& p, const char* end, bool bLast) {
        for (;;) {
            // leading blanks may run on without end: skipped here, the line's own bytes are bounded
            while (p < end && objsource::IsBlank(*p)) ++p;
            if (p == end || (!bLast && size_t(end - p) <= kMtlLineBytesMax)) return true;
            const char* pRaw = p;
            const size_t length = ReadMtlLine(p, end, m_line);
            if (!m_log.Admit(pRaw, size_t(p - pRaw), m_line, length)) return false;
            m_state.Handle(m_line, length);
        }
    }
    void Finish() { m_log.Finish(); }

private:
    CMtlLog m_log;
    MtlReadState m_state;
    char m_line[kMtlLineMax + 1];
};

constexpr size_t kMtlPieceBytesMax = size_t(1) << 20;

} // namespace

void ReadMtlText(CObjImporterImpler& impler, const char* pText, size_t nLength, const std::wstring& strName) {
    MtlTextReader reader(impler, strName);
    if (reader.Read(pText, pText + nLength, true)) reader.Finish();
}

size_t ReadMtlStream(CObjImporterImpler& impler, FILE* pFile, size_t nBytes, const std::wstring& strName,
                     size_t nFirstPiece) {
    MtlTextReader reader(impler, strName);
    // A piece a time, the first small: a file that is no library shows it in its first bytes or statements, so
    // a model naming large files costs a small piece of each.
    size_t nPiece = std::max(nFirstPiece, kMtlLineBytesMax + 1);
    std::vector<char> buffer;
    size_t nHeld = 0; // bytes at the buffer's start not read as lines yet
    size_t nRead = 0;
    for (bool bLast = false; !bLast;) {
        const size_t nWant = std::min(nPiece, nBytes - nRead);
        buffer.resize(nHeld + nWant);
        // a file that has shrunk since it was measured gives what it still holds; a read error, what came before
        const size_t nGot = std::fread(buffer.data() + nHeld, 1, nWant, pFile);
        nRead += nGot;
        nHeld += nGot;
        bLast = nGot < nWant || nRead == nBytes;
        const char* p = buffer.data();
        if (!reader.Read(p, p + nHeld, bLast)) return nRead;
        nHeld -= size_t(p - buffer.data());
        std::memmove(buffer.data(), p, nHeld);
        nPiece = std::min(nPiece * 2, kMtlPieceBytesMax);
    }
    reader.Finish();
    return nRead;
}

bool ReadMtlFile(CObjImporterImpler& impler, const std::wstring& strPath) {
    // A missing library named again is not looked for again: a model may name it a hundred thousand times.
    if (impler.Context().mtlFiles.missing.count(strPath)) return false;
    FileHandle file(OpenFileForReading(strPath));
    if (!file) {
        impler.Context().mtlFiles.missing.insert(strPath);
        return false;
    }
    // A library is read once per load. Read again it would append all its texture maps again, so a model that
    // repeats "mtllib" could make gigabytes of maps from two small files (and re-parse a large library as often).
    if (!impler.Context().mtlFiles.read.insert(FileIdentity(file.get(), strPath)).second) return true;
    // Only a regular file, and only up to the size it has when it is opened: a device or a pipe named by a model
    // ("mtllib /dev/zero") would otherwise be read without end, and a directory reports a size near 2^63 that
    // holds no bytes.
    const int64_t nSize = GetRegularFileSize(file.get());
    if (nSize > kMtlFileBytesMax) {
        static_assert(kMtlFileBytesMax == int64_t(64) << 20, "the message names the size");
        impler.Context().log.Report(MSG_LIBRARY_TOO_LARGE, strPath);
        return true;
    }
    if (nSize > 0) ReadMtlStream(impler, file.get(), size_t(nSize), strPath);
    return true;
}
