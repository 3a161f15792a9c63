// Binary model files: read whole into memory, then decoded from the buffer. The reader creates nothing the
// file does not hold, whatever its counts announce: an entry past the end of the file is not made, so a tiny
// file cannot ask for gigabytes. Past the end every read finds nothing and every count reads as 0.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "importer/ObjImporterImpler.h"
#include "source/source.h"

using objImporter::CElement;

namespace {

static_assert(sizeof(orv::CVec3<float>) == 12 && sizeof(orv::CVec2<float>) == 8, "vertex records are packed");

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndianHost = false;
#else
constexpr bool kLittleEndianHost = true;
#endif

[[noreturn]] void ThrowTooLong() { throw std::length_error("vector<T> too long"); }

class CByteReader {
public:
    CByteReader(const unsigned char* p, size_t n) : m_p(p), m_pEnd(p + n) {}

    size_t Left() const { return static_cast<size_t>(m_pEnd - m_p); }
    bool AtEnd() const { return m_p == m_pEnd; }

    // A field needs all its bytes; one cut by the end leaves its target as it was.
    bool Int(int32_t& v) {
        if (Left() < 4) return ToEnd();
        uint32_t u = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        v = static_cast<int32_t>(u);
        m_p += 4;
        return true;
    }
    void Float(float& f) {
        int32_t v;
        if (Int(v)) std::memcpy(&f, &v, 4);
    }
    void Floats4(float (&f)[4]) {
        for (float& c : f) Float(c);
    }
    void Flag(bool& b) {
        if (AtEnd()) return;
        b = *m_p++ != 0;
    }
    // 0 when no bytes are left.
    int32_t Count() {
        int32_t n = 0;
        Int(n);
        return n;
    }
    // The bytes of the string that the file holds.
    void String(std::string& s) {
        int32_t n = Count();
        if (n <= 0) return;
        size_t nTake = Take(size_t(n), 1);
        s.assign(reinterpret_cast<const char*>(m_p), nTake);
        Skip(size_t(n), nTake);
    }
    // How many of n records of the given size the file holds whole.
    size_t Take(size_t n, size_t nRecord) const {
        size_t nWhole = Left() / nRecord;
        return n < nWhole ? n : nWhole;
    }
    // Moves past nTaken records; when fewer than the n announced were there, the file is used up.
    void Skip(size_t n, size_t nTaken, size_t nRecord = 1) {
        if (nTaken < n)
            m_p = m_pEnd;
        else
            m_p += nTaken * nRecord;
    }
    const unsigned char* Here() const { return m_p; }

private:
    bool ToEnd() {
        m_p = m_pEnd;
        return false;
    }

    const unsigned char* m_p;
    const unsigned char* const m_pEnd;
};

void ReadTextureMap(CByteReader& in, ObjTextureMap& map) {
    in.Int(map.m_nKind);
    in.String(map.m_strFile);
    in.Float(map.m_fScaleU);
    in.Float(map.m_fScaleV);
    in.Float(map.m_fOffsetU);
    in.Float(map.m_fOffsetV);
    in.Flag(map.m_bClamp);
}

void ReadMaterials(CByteReader& in, ObjMaterialTable& table) {
    for (int32_t i = 0, n = in.Count(); i < n && !in.AtEnd(); ++i) {
        std::string key;
        in.String(key);
        ObjMaterial m;
        in.String(m.m_strName);
        in.Floats4(m.m_ambient);
        in.Floats4(m.m_diffuse);
        in.Floats4(m.m_specular);
        in.Floats4(m.m_emissive);
        in.Float(m.m_fSharpness);
        in.Int(m.m_nIllum);
        in.Floats4(m.m_Tf);
        in.Int(m.m_nOpticalDensity);
        in.Int(m.m_nShininess);
        for (int32_t k = 0, nMaps = in.Count(); k < nMaps && !in.AtEnd(); ++k) {
            m.m_textureMaps.emplace_back();
            ReadTextureMap(in, m.m_textureMaps.back());
        }
        table[key] = std::move(m); // an existing entry is replaced whole, texture maps included
    }
}

// Positions, normals or texture coordinates: a count, then that many packed records of floats.
template <class Vec>
void ReadVertexSection(CByteReader& in, std::vector<Vec>& array) {
    constexpr size_t kRecord = sizeof(Vec);
    int32_t n = in.Count();
    if (n < 0) ThrowTooLong();
    size_t nTake = in.Take(size_t(n), kRecord);
    size_t nOld = array.size();
    array.resize(nOld + nTake);
    if (kLittleEndianHost) {
        if (nTake) std::memcpy(static_cast<void*>(array.data() + nOld), in.Here(), nTake * kRecord);
        in.Skip(size_t(n), nTake, kRecord);
    } else {
        for (size_t i = 0; i < nTake; ++i) {
            float* f = &array[nOld + i].x;
            for (size_t c = 0; c < kRecord / 4; ++c) in.Float(f[c]);
        }
        in.Skip(size_t(n), nTake, 0);
    }
}

void ReadIndexList(CByteReader& in, objImporter::IndexList& list) {
    int32_t n = in.Count();
    if (n < 0) ThrowTooLong();
    size_t nTake = in.Take(size_t(n), 4);
    list.resize(static_cast<uint32_t>(nTake));
    if (kLittleEndianHost) {
        if (nTake) std::memcpy(list.data(), in.Here(), nTake * 4);
        in.Skip(size_t(n), nTake, 4);
    } else {
        for (size_t i = 0; i < nTake; ++i) in.Int(list[static_cast<uint32_t>(i)]);
        in.Skip(size_t(n), nTake, 0);
    }
}

// kind and three list counts
constexpr size_t kMinElementBytes = 16;

void ReadGroups(CByteReader& in, ObjGroupTable& groups) {
    for (int32_t i = 0, n = in.Count(); i < n && !in.AtEnd(); ++i) {
        ObjGroupKey key;
        in.String(key.m_strObject);
        in.String(key.m_strGroup);
        in.String(key.m_strMaterial);
        in.Int(key.m_nSmoothing);
        in.Int(key.m_nAttribMask);
        std::vector<orv::CRefPtr<CElement>>& elements = groups[key].m_elements;
        const int32_t nElements = in.Count();
        if (nElements > 0) elements.reserve(elements.size() + in.Take(size_t(nElements), kMinElementBytes));
        for (int32_t e = 0; e < nElements && !in.AtEnd(); ++e) {
            orv::CRefPtr<CElement> element(new CElement());
            in.Int(element->m_nKind);
            ReadIndexList(in, element->m_posIndices);
            ReadIndexList(in, element->m_nrmIndices);
            ReadIndexList(in, element->m_texIndices);
            elements.push_back(std::move(element));
        }
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

bool HasBinaryModelMagic(const unsigned char* pData, size_t nSize) {
    int32_t magic = 0;
    CByteReader(pData, nSize).Int(magic);
    return magic == kBinaryModelMagic;
}

bool ReadBinaryModelFromMemory(CObjImporterImpler& impler, const unsigned char* pData, size_t nSize) {
    if (!HasBinaryModelMagic(pData, nSize)) return false;
    CByteReader in(pData + 4, nSize - 4);
    ReadMaterials(in, impler.m_materials);
    ReadVertexSection(in, impler.m_positions);
    ReadVertexSection(in, impler.m_normals);
    ReadVertexSection(in, impler.m_texCoords);
    ReadGroups(in, impler.m_groups);
    return true;
}

bool CObjImporterImpler::ReadBinaryModel(const std::wstring& strPath) {
    std::unique_ptr<FILE, FileCloser> file(OpenFileForReading(strPath));
    if (!file) return false;
    // the magic first: an OBJ text is declined without being read whole
    unsigned char head[4] = {};
    size_t nHead = std::fread(head, 1, 4, file.get());
    if (!HasBinaryModelMagic(head, nHead)) return false;

    // not a vector: its zero fill would cost as much as the read
    std::unique_ptr<unsigned char[]> data;
    size_t nData = 0;
    std::vector<unsigned char> streamed;
    const int64_t nSize = GetOpenFileSize(file.get()); // back at the start
    if (nSize >= 0) {
        data.reset(new unsigned char[static_cast<size_t>(nSize) + 1]);
        nData = std::fread(data.get(), 1, static_cast<size_t>(nSize), file.get());
    } else {
        // a stream without a size: the rest as it comes
        streamed.assign(head, head + 4);
        unsigned char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;)
            streamed.insert(streamed.end(), block, block + n);
    }
    const unsigned char* pData = data ? data.get() : streamed.data();
    if (!data) nData = streamed.size();
    // the file may have changed since its head was read; then it is not taken as a model
    if (!HasBinaryModelMagic(pData, nData)) return false;
    file.reset();
    SetSourceDirectory(strPath);
    return ReadBinaryModelFromMemory(*this, pData, nData);
}
