#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "source/source.h"
#include "source_test_util.h"
#include "writer/BinaryModelWriter.h"

using sourcetest::ReadBinaryModel;
using sourcetest::TempFile;

namespace {

void AddElement(ObjGroup& group, int32_t nKind, std::vector<int32_t> pos, std::vector<int32_t> nrm,
                std::vector<int32_t> tex) {
    orv::CRefPtr<objImporter::CElement> e(new objImporter::CElement(nKind));
    // An empty list gives an empty pointer range, so the element simply gets no indices of that
    // sort.
    e->m_posIndices.assign(pos.data(), pos.data() + pos.size());
    e->m_nrmIndices.assign(nrm.data(), nrm.data() + nrm.size());
    e->m_texIndices.assign(tex.data(), tex.data() + tex.size());
    group.m_elements.push_back(e);
}

// Every field away from its default, and values that a lossy writer would bend.
void FillModel(CObjImporterImpler& m) {
    ObjMaterial& brick = m.m_materials["brick key"];
    brick.m_strName = "Brick \xE7\xA0\x96"; // bytes as they are, not text
    const float colour[4] = {0.1f, -0.0f, 1e-40f, 0.75f};
    std::copy(colour, colour + 4, brick.m_ambient);
    std::copy(colour, colour + 4, brick.m_diffuse);
    brick.m_specular[1] = 0.5f;
    brick.m_emissive[2] = std::numeric_limits<float>::infinity();
    brick.m_fSharpness = 60.5f;
    brick.m_nIllum = -3;
    brick.m_Tf[0] = 0.25f;
    brick.m_nOpticalDensity = 2;
    brick.m_nShininess = 96;
    ObjTextureMap map;
    map.m_nKind = TEX_REFLECTION;
    map.m_strFile = "maps/brick refl.png";
    map.m_fScaleU = 2.5f;
    map.m_fScaleV = -1.0f;
    map.m_fOffsetU = 0.125f;
    map.m_fOffsetV = 3.0f;
    map.m_bClamp = true;
    brick.m_textureMaps.push_back(map);
    map.m_nKind = TEX_DIFFUSE;
    map.m_strFile = "brick.png";
    map.m_bClamp = false;
    brick.m_textureMaps.push_back(map);
    m.m_materials[""].m_strName = "";
    m.m_materials[std::string("nul\0inside", 10)].m_strName = "other";

    m.m_positions = {{0, 0, 0}, {1.5f, -2.25f, 3e7f}, {std::nanf(""), 0, -0.0f}, {1, 1, 1}};
    m.m_normals = {{0, 0, 1}, {0, 1, 0}};
    m.m_texCoords = {{0.5f, 0.25f}};

    ObjGroupKey key;
    AddElement(m.m_groups[key], 2, {0, 1, 2}, {}, {});
    key.m_strObject = m.m_names.Intern("house");
    key.m_strGroup = m.m_names.Intern("wall left");
    key.m_strMaterial = m.m_names.Intern("brick key");
    key.m_nSmoothing = -1;
    key.m_nAttribMask = 3;
    ObjGroup& wall = m.m_groups[key];
    AddElement(wall, 2, {0, 1, 2, 3}, {0, 0, 1, 1}, {0, 0, 0, 0});
    AddElement(wall, 1, {3, -1}, {}, {});
    AddElement(wall, 0, {}, {}, {}); // as a binary file may hold it
    AddElement(wall, 7, {100, 200, 300, 400, 500, 600}, {1}, {2, 3});
    key.m_nAttribMask = 0;
    m.m_groups[key]; // a group without elements
}

} // namespace

TEST(BinaryModelWriter, ReadingBackGivesTheSameModel) {
    CObjImporterImpler original;
    FillModel(original);
    TempFile file(L".bin");
    ASSERT_TRUE(WriteBinaryModel(original, file.Path()));

    CObjImporterImpler copy;
    ASSERT_TRUE(ReadBinaryModel(copy, file.Path()));
    EXPECT_EQ(copy.m_strDirectory, file.Directory());
    sourcetest::ExpectSameModel(original, copy);

    // the empty model is the magic and five zero counts
    CObjImporterImpler empty;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeBinaryModel(empty, bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0xFF, 0xFF, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BinaryModelWriter, FailsWhenTheFileCannotBeWritten) {
    CObjImporterImpler model;
    FillModel(model);
    TempFile file(L".bin");
    EXPECT_FALSE(WriteBinaryModel(model, file.Directory() + L"no-such-dir/model.bin"));
#if defined(__linux__)
    // writes that fail only when flushed
    if (FILE* f = std::fopen("/dev/full", "wb")) {
        std::fclose(f);
        EXPECT_FALSE(WriteBinaryModel(model, L"/dev/full"));
    }
#endif
}

namespace {

// A name that many groups share is written once: the file follows the model's names, not their product with the
// groups. Names shorter than the shared length are written in full every time, as ordinary models always were.
TEST(BinaryModelWriter, LongNamesSharedByGroupsAreWrittenOnce) {
    const std::string lengths[] = {std::string(kBinaryModelSharedName - 1, 'o'), std::string(64 << 10, 'x')};
    for (const std::string& object : lengths) {
        CObjImporterImpler m;
        m.m_positions.push_back({0, 0, 0});
        ObjGroupKey key;
        key.m_strObject = m.m_names.Intern(object);
        key.m_strMaterial = m.m_names.Intern(object.substr(1) + "m");
        for (int i = 0; i < 100; ++i) {
            key.m_strGroup = m.m_names.Intern("g" + std::to_string(i));
            AddElement(m.m_groups[key], 0, {0}, {}, {});
        }
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(EncodeBinaryModel(m, bytes));
        // the head and a group entry of the names' counts and bytes, smoothing, mask, and one element of 20 bytes
        const size_t L = object.size();
        if (L < kBinaryModelSharedName)
            EXPECT_EQ(bytes.size(), 36 + 100 * (44 + 2 * L) + 290) << "each group's names in full";
        else
            EXPECT_EQ(bytes.size(), 36 + (46 + 2 * L) + 99 * 44 + 288) << "the first group's in full, then numbers";

        CObjImporterImpler copy;
        ASSERT_TRUE(ReadBinaryModelFromMemory(copy, bytes.data(), bytes.size()));
        sourcetest::ExpectSameModel(m, copy);
        EXPECT_LE(copy.m_names.Count(), 102u);
    }
}

} // namespace
