#include <gtest/gtest.h>

#include <string>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "source/source.h"
#include "source_test_util.h"
#include "writer/BinaryModelWriter.h"
#include "../test_load.h"

using sourcetest::Bytes;
using sourcetest::Magic;
using sourcetest::TempFile;

namespace {
const std::wstring kDataDir = std::wstring(OBJIMPORTER_TEST_DATA L"/source/");
}

TEST(ObjRoundTrip, BinaryFileOfAParsedModelReadsBackTheSame) {
    ImplerInLoad parsed;
    ASSERT_TRUE(ReadSource(parsed, kDataDir + L"roundtrip.obj"));
    // the text must have filled every part of the model, or the comparison below proves little
    ASSERT_EQ(parsed.m_materials.size(), 2u);
    ASSERT_EQ(parsed.m_materials.at("brick").m_textureMaps.size(), 2u);
    ASSERT_EQ(parsed.m_positions.size(), 5u);
    ASSERT_EQ(parsed.m_normals.size(), 1u);
    ASSERT_EQ(parsed.m_texCoords.size(), 4u);
    ASSERT_GE(parsed.m_groups.size(), 4u);

    TempFile file(L".bin");
    ASSERT_TRUE(WriteBinaryModel(parsed, file.Path()));
    ImplerInLoad loaded;
    ASSERT_TRUE(ReadSource(loaded, file.Path()));
    EXPECT_EQ(loaded.m_strDirectory, file.Directory());
    sourcetest::ExpectSameModel(parsed, loaded);
}

TEST(ObjRoundTrip, BinaryFileIsNeverParsedAsText) {
    // statements hidden in a material name and behind the last group would add positions if parsed as text
    Bytes b = Magic();
    b.Int(1).Material("\nv 1 2 3\n", "\nv 4 5 6\n", 0.5f);
    b.Int(0).Int(0).Int(0).Int(0);
    const std::string tail = "\nv 7 8 9\nf 1 1 1\n";
    std::vector<unsigned char> bytes = b.Data();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    TempFile file(L".obj");
    file.Write(bytes);

    ImplerInLoad impler;
    ASSERT_TRUE(ReadSource(impler, file.Path()));
    EXPECT_TRUE(impler.m_positions.empty());
    EXPECT_TRUE(impler.m_groups.empty());
    ASSERT_EQ(impler.m_materials.size(), 1u);
    EXPECT_EQ(impler.m_materials.begin()->second.m_strName, "\nv 4 5 6\n");

    // the same statements as text are parsed
    TempFile text(L".obj");
    text.Write(tail);
    ImplerInLoad parsed;
    ASSERT_TRUE(ReadSource(parsed, text.Path()));
    EXPECT_EQ(parsed.m_positions.size(), 1u);
    EXPECT_EQ(parsed.m_groups.size(), 1u);
}
