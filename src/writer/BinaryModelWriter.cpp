// Binary model files: the parsed model, field for field, in the layout that the reader takes.
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "writer/BinaryModelWriter.h"

#include "model/ObjImporterImpler.h"
#include "source/source.h"

namespace {

// Appends fixed-width fields to a vector the caller owns. It holds only a reference, so the vector
// must outlive it, and bytes already appended stay there when a later call returns false.
class CByteWriter {
public:
    explicit CByteWriter(std::vector<unsigned char>& out) : m_out(out) {}

    // Shifts put the low byte first whatever the host's byte order: 0x000FFFFF is stored as FF FF
    // 0F 00. Going through uint32_t gives negative values a defined bit pattern.
    void Int(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        m_out.insert(m_out.end(), b, b + 4);
    }
    // The float's bits are copied, not its value converted, so negative zero and NaN survive
    // unchanged.
    void Float(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        Int(v);
    }
    void Floats(const float* f, size_t n) {
        for (size_t i = 0; i < n; ++i) Float(f[i]);
    }
    void Flag(bool b) { m_out.push_back(b ? 1 : 0); }
    // False when n does not fit a 32-bit count.
    bool Count(size_t n) {
        // Tested before anything is appended. A count written here is therefore never negative,
        // which leaves negative values free to stand for repeated names.
        if (n > size_t(std::numeric_limits<int32_t>::max())) return false;
        Int(static_cast<int32_t>(n));
        return true;
    }
    // The length comes first and no terminator follows, so "abc" takes 7 bytes and an empty string
    // 4.
    bool String(std::string_view s) {
        if (!Count(s.size())) return false;
        m_out.insert(m_out.end(), s.begin(), s.end());
        return true;
    }

private:
    std::vector<unsigned char>& m_out;
};

// The order of these calls is the file layout, so a field moved here must move in the reader too.
bool WriteMaterial(CByteWriter& out, const std::string& key, const ObjMaterial& m) {
    if (!out.String(key) || !out.String(m.m_strName)) return false;
    out.Floats(m.m_ambient, 4);
    out.Floats(m.m_diffuse, 4);
    out.Floats(m.m_specular, 4);
    out.Floats(m.m_emissive, 4);
    out.Float(m.m_fSharpness);
    out.Int(m.m_nIllum);
    out.Floats(m.m_Tf, 4);
    out.Int(m.m_nOpticalDensity);
    out.Int(m.m_nShininess);
    if (!out.Count(m.m_textureMaps.size())) return false;
    for (const ObjTextureMap& map : m.m_textureMaps) {
        out.Int(map.m_nKind);
        if (!out.String(map.m_strFile)) return false;
        out.Float(map.m_fScaleU);
        out.Float(map.m_fScaleV);
        out.Float(map.m_fOffsetU);
        out.Float(map.m_fOffsetV);
        out.Flag(map.m_bClamp);
    }
    return true;
}

template <class Vec>
bool WriteVertexSection(CByteWriter& out, const objImporter::GrowableArray<Vec>& array) {
    if (!out.Count(array.size())) return false;
    // Reads the whole vector as an array starting at x, so Vec must hold nothing but adjacent
    // floats: a 12-byte Vec gives 3.
    for (const Vec& v : array) out.Floats(&v.x, sizeof(Vec) / sizeof(float));
    return true;
}

bool WriteIndexList(CByteWriter& out, const objImporter::IndexList& list) {
    if (!out.Count(list.size())) return false;
    for (int32_t i : list) out.Int(i);
    return true;
}

// The names of the group entries: a long name that has been written is written again as its number.
class CNameWriter {
public:
    // Long names are numbered in the order they are first written, short ones not counted. A first
    // name of 300 bytes takes 304 bytes and becomes -1, the next new long one -2; the first again
    // is just the 4 bytes of -1.
    bool Write(CByteWriter& out, const ObjName& name) {
        if (name.size() < kBinaryModelSharedName) return out.String(name.view());
        const auto found = m_shared.find(name.data());
        if (found != m_shared.end()) {
            out.Int(found->second);
            return true;
        }
        // Keeps size() + 1 within int32_t, so the negated number cannot overflow.
        if (m_shared.size() >= size_t(std::numeric_limits<int32_t>::max())) return false;
        m_shared.emplace(name.data(), -int32_t(m_shared.size() + 1));
        return out.String(name.view());
    }

private:
    // by the name's one copy: the key holds it so
    std::unordered_map<const char*, int32_t> m_shared;
};

// The || chain also fixes the writing order of object, group and material, on which the name
// numbers depend.
bool WriteGroup(CByteWriter& out, CNameWriter& names, const ObjGroupKey& key, const ObjGroup& group) {
    if (!names.Write(out, key.m_strObject) || !names.Write(out, key.m_strGroup) || !names.Write(out, key.m_strMaterial))
        return false;
    out.Int(key.m_nSmoothing);
    out.Int(key.m_nAttribMask);
    if (!out.Count(group.m_elements.size())) return false;
    for (const orv::CRefPtr<objImporter::CElement>& e : group.m_elements) {
        out.Int(e->m_nKind);
        // Each list carries its own count, so an element without normals or texture coordinates
        // still writes a zero for each.
        if (!WriteIndexList(out, e->m_posIndices) || !WriteIndexList(out, e->m_nrmIndices) ||
            !WriteIndexList(out, e->m_texIndices))
            return false;
    }
    return true;
}

} // namespace

// Replaces whatever bytes held; after false it holds an incomplete encoding that must not be used.
bool EncodeBinaryModel(const CObjImporterImpler& impler, std::vector<unsigned char>& bytes) {
    bytes.clear();
    CByteWriter out(bytes);
    out.Int(kBinaryModelMagic);
    if (!out.Count(impler.m_materials.size())) return false;
    for (const auto& entry : impler.m_materials)
        if (!WriteMaterial(out, entry.first, entry.second)) return false;
    if (!WriteVertexSection(out, impler.m_positions) || !WriteVertexSection(out, impler.m_normals) ||
        !WriteVertexSection(out, impler.m_texCoords))
        return false;
    if (!out.Count(impler.m_groups.size())) return false;
    // One writer serves all groups, since the name numbers run through the whole file.
    CNameWriter names;
    for (const auto& entry : impler.m_groups)
        if (!WriteGroup(out, names, entry.first, entry.second)) return false;
    return true;
}

bool WriteBinaryModel(const CObjImporterImpler& impler, const std::wstring& strPath) {
    std::vector<unsigned char> bytes;
    // Encoding finishes in memory before the file is opened, so a model that does not fit the
    // format leaves an existing file untouched.
    if (!EncodeBinaryModel(impler, bytes)) return false;
    FileHandle file(OpenFileForWriting(strPath));
    if (!file) return false;
    const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const bool bClosed = CloseFile(file);
    return bWritten && bClosed;
}
