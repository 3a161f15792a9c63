// Binary model files, decoded from memory and streamed from a file through a small buffer, with its length known
// and as a pipe's bytes whose length is not: all must give the same model, stay in bounds and create nothing the
// input does not hold; then the model is built.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "orv/SceneNode.h"
#include "scene/scene.h"
#include "source/source.h"

namespace {

bool SameElements(const objImporter::CElement& a, const objImporter::CElement& b) {
    auto same = [](const objImporter::IndexList& p, const objImporter::IndexList& q) {
        return p.size() == q.size() && (p.size() == 0 || std::memcmp(p.data(), q.data(), p.size() * 4) == 0);
    };
    return a.m_nKind == b.m_nKind && same(a.m_posIndices, b.m_posIndices) && same(a.m_nrmIndices, b.m_nrmIndices) &&
           same(a.m_texIndices, b.m_texIndices);
}

template <class A>
bool SameBytes(const A& a, const A& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(typename A::value_type)) == 0);
}

bool SameModel(const CObjImporterImpler& a, const CObjImporterImpler& b) {
    if (!SameBytes(a.m_positions, b.m_positions) || !SameBytes(a.m_normals, b.m_normals) ||
        !SameBytes(a.m_texCoords, b.m_texCoords))
        return false;
    if (a.m_materials.size() != b.m_materials.size() || a.m_groups.size() != b.m_groups.size()) return false;
    for (auto i = a.m_materials.begin(), j = b.m_materials.begin(); i != a.m_materials.end(); ++i, ++j)
        if (i->first != j->first || i->second.m_strName != j->second.m_strName ||
            i->second.m_textureMaps.size() != j->second.m_textureMaps.size())
            return false;
    for (auto i = a.m_groups.begin(), j = b.m_groups.begin(); i != a.m_groups.end(); ++i, ++j) {
        if (!(i->first == j->first) || i->second.m_elements.size() != j->second.m_elements.size()) return false;
        for (size_t e = 0; e < i->second.m_elements.size(); ++e)
            if (!SameElements(*i->second.m_elements[e], *j->second.m_elements[e])) return false;
    }
    return true;
}

// Everything the model holds, in bytes of its records: never more than a small multiple of the input.
size_t ModelBytes(const CObjImporterImpler& impler) {
    size_t n = impler.m_positions.size() * 12 + impler.m_normals.size() * 12 + impler.m_texCoords.size() * 8;
    for (const auto& entry : impler.m_materials) {
        n += entry.first.size() + entry.second.m_strName.size() + 100;
        for (const ObjTextureMap& map : entry.second.m_textureMaps) n += map.m_strFile.size() + 25;
    }
    for (const auto& entry : impler.m_groups)
        for (const auto& e : entry.second.m_elements)
            n += 16 + 4 * (e->m_posIndices.size() + e->m_nrmIndices.size() + e->m_texIndices.size());
    return n;
}

#ifdef _WIN32
// no fmemopen in the Windows runtime
FILE* OpenBytes(const uint8_t* data, size_t size) {
    FILE* f = std::tmpfile();
    if (f && (std::fwrite(data, 1, size, f) != size || std::fseek(f, 0, SEEK_SET) != 0)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}
#else
FILE* OpenBytes(const uint8_t* data, size_t size) { return fmemopen(const_cast<uint8_t*>(data), size, "rb"); }
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    // a whole file when it begins with the magic (the seeds are real files), otherwise the body of one
    static const unsigned char kMagic[4] = {0xFF, 0xFF, 0x0F, 0x00};
    if (size >= 4 && std::memcmp(data, kMagic, 4) == 0) {
        data += 4;
        size -= 4;
    }
    std::vector<unsigned char> file(kMagic, kMagic + 4);
    file.insert(file.end(), data, data + size);

    CObjImporterImpler fromMemory;
    bool bMemoryThrew = false;
    try {
        if (!ReadBinaryModelFromMemory(fromMemory, file.data(), file.size())) std::abort();
    } catch (const std::length_error&) {
        bMemoryThrew = true;
    }

    // streamed through a block of 8 to 71 bytes, so that fields and sections straddle its refills
    if (size > 0) {
        CObjImporterImpler streamed;
        bool bStreamThrew = false;
        FILE* f = OpenBytes(data, size);
        if (!f) std::abort();
        try {
            ReadBinaryModelBody(streamed, f, size, 8 + data[size - 1] % 64);
        } catch (const std::length_error&) {
            bStreamThrew = true;
        }
        // and as a pipe's bytes, whose length is not known beforehand
        CObjImporterImpler piped;
        bool bPipeThrew = false;
        try {
            if (std::fseek(f, 0, SEEK_SET) != 0) std::abort();
            ReadBinaryModelBody(piped, f, kUnknownLength, 8 + data[0] % 64);
        } catch (const std::length_error&) {
            bPipeThrew = true;
        }
        std::fclose(f);
        if (bMemoryThrew != bStreamThrew || !SameModel(fromMemory, streamed) || bMemoryThrew != bPipeThrew ||
            !SameModel(fromMemory, piped)) {
            std::fprintf(stderr, "the binary readers disagree\n");
            std::abort();
        }
    }
    // 16 bytes of element record may come from 4 bytes of input (a kind at the very end): the bound is loose
    if (ModelBytes(fromMemory) > 8 * file.size() + 4096) {
        std::fprintf(stderr, "model of %zu bytes from %zu bytes of input\n", ModelBytes(fromMemory), file.size());
        std::abort();
    }

    fuzz::AllowDocumentedExceptions([&] {
        const CLoadContext load(fromMemory);
        orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
        BuildFlatScene(fromMemory, root.get());
        fuzz::CheckScene(root.get());
    });
    return 0;
}
