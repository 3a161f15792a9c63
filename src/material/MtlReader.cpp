// MTL statements into the material table. Values are scanned as the "C" locale's formatted input scans them,
// whatever the host's locale; the number of values read decides what a statement changes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "importer/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Log.h"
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
        if (k.text[0] == line[0] && length >= k.length && std::memcmp(line, k.text, k.length) == 0) return &k;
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
    if (length >= 7 && std::memcmp(line, "newmtl ", 7) == 0) {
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

// The file itself, however the model spells its path: device and inode where the system tells them.
std::wstring FileIdentity(FILE* pFile, const std::wstring& strPath) {
#if !defined(_WIN32)
    struct stat st;
    if (fstat(fileno(pFile), &st) == 0)
        return std::to_wstring(static_cast<unsigned long long>(st.st_dev)) + L":" +
               std::to_wstring(static_cast<unsigned long long>(st.st_ino));
#else
    (void)pFile;
#endif
    return strPath;
}

} // namespace

void ReadMtlText(CObjImporterImpler& impler, const char* pText, size_t nLength, const std::wstring& strName) {
    CMtlLog log(strName);
    MtlReadState state{impler, log};
    char line[kMtlLineMax + 1];
    const char* p = pText;
    const char* end = pText + nLength;
    while (p < end) {
        const char* pRaw = p;
        size_t length = ReadMtlLine(p, end, line);
        if (!log.Admit(pRaw, size_t(p - pRaw), line, length)) return;
        state.Handle(line, length);
    }
    log.Finish();
}

bool ReadMtlFile(CObjImporterImpler& impler, const std::wstring& strPath) {
    FileHandle file(OpenFileForReading(strPath));
    if (!file) return false;
    // A library is read once per load. Read again it would append all its texture maps again, so a model that
    // repeats "mtllib" could make gigabytes of maps from two small files (and re-parse a large library as often).
    if (!impler.m_mtlFilesRead.insert(FileIdentity(file.get(), strPath)).second) return true;
    // MTL files are small: read whole, then cut into lines in memory. Only a regular file, and only up to the
    // size it has when it is opened: a device or a pipe named by a model ("mtllib /dev/zero") would otherwise
    // be read without end, and a directory reports a size near 2^63 that holds no bytes.
    const int64_t nSize = GetRegularFileSize(file.get());
    if (nSize > kMtlFileBytesMax) {
        orv::CSingleton<orv::CLogManager>::GetInstance()->Log(
            L"mtllib larger than " + std::to_wstring(kMtlFileBytesMax >> 20) + L" MiB, not read - " + strPath,
            orv::CLogManager::LOG_ERROR);
        return true;
    }
    // A file that has shrunk since it was measured gives what it still holds; a read error, what came before it.
    const size_t nBytes = nSize > 0 ? size_t(nSize) : 0;
    std::vector<char> text;
    text.reserve(nBytes);
    ReadRest(file.get(), nBytes, text);
    file.reset();
    ReadMtlText(impler, text.data(), text.size(), strPath);
    return true;
}
