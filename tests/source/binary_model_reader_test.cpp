/*
 * Checks the reader of binary model streams by building byte images with the Bytes helper and
 * comparing what lands in a CObjImporterImpler. After the four-byte magic the layout runs in a
 * fixed order: materials, positions, normals, texture coordinates, then groups with their
 * elements, each section led by a count. The same bytes go through several entry points, namely
 * ReadSource, ReadBinaryModel for a path, ReadBinaryModelFromMemory and ReadBinaryModelBody for an
 * open stream, and the results must agree. Much of the work is on bad input: negative counts,
 * counts far beyond the data, and files cut at each possible byte. Because the fields carry no
 * tags, a misread count shifts what follows, so later values double as a check on earlier ones.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "source/source.h"
#include "source_test_util.h"
#include "../test_names.h"

using sourcetest::Bytes;
using sourcetest::FileBytes;
using sourcetest::Indices;
using sourcetest::Magic;
using sourcetest::ProgressRecorder;
using sourcetest::ReadBinaryModel;
using sourcetest::ReadBytes;
using sourcetest::TempFile;

namespace {

// Ends in a slash because the reader stores the directory with its trailing separator, and the
// tests compare m_strDirectory with this string directly.
const std::wstring kDataDir = std::wstring(OBJIMPORTER_TEST_DATA L"/source/");

// Looks up with find rather than operator[], which would insert an empty group and spoil the group
// counts checked afterwards. The pointer refers into the importer's map, so it holds only while
// that entry exists; null means that no such group was read.
const ObjGroup* FindGroup(const CObjImporterImpler& impler, const ObjGroupKey& key) {
    auto it = impler.m_groups.find(key);
    return it == impler.m_groups.end() ? nullptr : &it->second;
}

// Sums over the groups, so the total is the same whether elements sit in one merged group or in
// several.
size_t ElementCount(const CObjImporterImpler& impler) {
    size_t n = 0;
    for (const auto& g : impler.m_groups) n += g.second.m_elements.size();
    return n;
}

} // namespace

// Reads the smallest useful model through both entry points and checks the state left behind as
// well as the geometry: no progress reported, no current group, and no extra reference on the
// element.
TEST(BinaryModelReader, SingleTriangleFile) {
    const std::wstring path = kDataDir + L"single-triangle.bin";
    // The size follows from the layout: 4 for the magic, 4 for no materials, 4 + 36 for three
    // positions, 4 + 4 for no normals or texture coordinates, 4 for the group count, 12 for three
    // empty names, 12 for two key integers and the element count, 4 for the kind, 4 + 12 for the
    // position indices and 4 + 4 for two empty lists, 112 in all.
    ASSERT_EQ(FileBytes(path).size(), 112u);
    for (bool bThroughReadSource : {false, true}) {
        CObjImporterImpler impler;
        ProgressRecorder recorder;
        impler.Attach(&recorder);
        EXPECT_TRUE(bThroughReadSource ? ReadSource(impler, path) : ReadBinaryModel(impler, path));
        EXPECT_EQ(impler.m_strDirectory, kDataDir);
        EXPECT_TRUE(recorder.m_values.empty());
        EXPECT_TRUE(impler.m_materials.empty());
        ASSERT_EQ(impler.m_positions.size(), 3u);
        EXPECT_EQ(impler.m_positions[0], orv::CVec3<float>(0, 0, 0));
        EXPECT_EQ(impler.m_positions[1], orv::CVec3<float>(1, 0, 0));
        EXPECT_EQ(impler.m_positions[2], orv::CVec3<float>(0, 1, 0));
        EXPECT_TRUE(impler.m_normals.empty());
        EXPECT_TRUE(impler.m_texCoords.empty());
        ASSERT_EQ(impler.m_groups.size(), 1u);
        // A default key has empty names and zero numbers, which is what the file's single unnamed
        // group must produce.
        const ObjGroup* group = FindGroup(impler, ObjGroupKey());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->m_elements.size(), 1u);
        const objImporter::CElement& e = *group->m_elements[0];
        EXPECT_EQ(e.m_nKind, 2);
        EXPECT_EQ(Indices(e.m_posIndices), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_TRUE(e.m_nrmIndices.empty());
        EXPECT_TRUE(e.m_texIndices.empty());
        // One reference means that the group is the sole owner. A higher count would be a
        // reference the reader forgot to release, and the element would then outlive its group.
        EXPECT_EQ(e.GetRefCount(), 1);
        EXPECT_EQ(impler.m_pCurGroup, nullptr);
        // The recorder is declared after the importer and so destroyed before it; detaching first
        // keeps the importer from being left with a pointer to a dead object.
        impler.Detach(&recorder);
    }
}

// The magic alone is enough for the file to be accepted. The missing counts read as zero, and the
// directory is still set, because the file was recognised.
TEST(BinaryModelReader, MagicAloneIsAnEmptyModel) {
    TempFile file(L".bin");
    file.Write(Magic().Data());
    CObjImporterImpler impler;
    EXPECT_TRUE(ReadBinaryModel(impler, file.Path()));
    EXPECT_EQ(impler.m_strDirectory, file.Directory());
    EXPECT_TRUE(impler.m_materials.empty());
    EXPECT_TRUE(impler.m_positions.empty() && impler.m_normals.empty() && impler.m_texCoords.empty());
    EXPECT_TRUE(impler.m_groups.empty());
}

// A false result has to mean that the importer was not touched, so that a caller can go on and try
// another format with it. The importer is given a directory and a position beforehand to make a
// change visible.
TEST(BinaryModelReader, DeclinesOtherFilesAndChangesNothing) {
    std::vector<unsigned char> otherMagic = FileBytes(kDataDir + L"single-triangle.bin");
    // Stops here when the data file is missing, since the write to element 0 below would be out of
    // bounds on an empty vector.
    ASSERT_EQ(otherMagic.size(), 112u);
    otherMagic[0] = 0xFE; // the rest is a well-formed model
    const std::vector<unsigned char> cases[] = {
        otherMagic,
        {0x00, 0x0F, 0xFF, 0xFF}, // the magic's bytes big-endian
        {0xFF, 0xFF, 0x0F},       // shorter than the magic
        {},
        {'v', ' ', '1', ' ', '2', ' ', '3', '\n'},
    };
    // Each case is tried as a file and as memory, on the same importer, so the one seeded position
    // must survive both refusals.
    for (const auto& bytes : cases) {
        TempFile file(L".bin");
        file.Write(bytes);
        CObjImporterImpler impler;
        impler.m_strDirectory = L"before/";
        impler.m_positions.emplace_back(7.0f, 8.0f, 9.0f);
        EXPECT_FALSE(ReadBinaryModel(impler, file.Path())) << bytes.size() << " bytes";
        EXPECT_EQ(impler.m_strDirectory, L"before/");
        EXPECT_EQ(impler.m_positions.size(), 1u);
        EXPECT_TRUE(impler.m_groups.empty());
        // For the empty case data() may be null, so this call also covers a possibly null pointer
        // with a length of zero.
        EXPECT_FALSE(ReadBinaryModelFromMemory(impler, bytes.data(), bytes.size()));
        EXPECT_EQ(impler.m_positions.size(), 1u);
    }
    // A file that cannot be opened is reported like a foreign one, with false and no change to the
    // directory.
    CObjImporterImpler impler;
    impler.m_strDirectory = L"before/";
    EXPECT_FALSE(ReadBinaryModel(impler, kDataDir + L"no-such-file.bin"));
    EXPECT_EQ(impler.m_strDirectory, L"before/");
}

// Materials are stored under the key, not under the shown name, and a later entry with the same
// key replaces the earlier one completely instead of merging with it.
TEST(BinaryModelReader, MaterialsAreKeyedAndReplacedWhole) {
    Bytes b = Magic();
    b.Int(3);
    // a key that differs from its name, with one texture map of every field
    b.Material("key", "shown name", 0.5f, 1);
    // One map entry is the kind, the file name, scale U and V, offset U and V, and a clamp byte.
    // The byte is 7 to show that a nonzero value other than 1 also reads as true.
    b.Int(TEX_BUMP).Str("maps/bump.png").Floats({2.0f, 3.0f, 0.25f, -0.5f}).Byte(7);
    b.Material("dup", "first", 0.1f, 2);
    b.Int(TEX_DIFFUSE).Str("a.png").Floats({1, 1, 0, 0}).Byte(0);
    b.Int(TEX_AMBIENT).Str("b.png").Floats({1, 1, 0, 0}).Byte(0);
    b.Material("dup", "second", 0.9f, 0);
    // No positions, normals, texture coordinates or groups: the four remaining counts, written out
    // so that the file is complete.
    b.Int(0).Int(0).Int(0).Int(0);

    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    // Three entries but two keys, since "dup" occurs twice.
    ASSERT_EQ(impler.m_materials.size(), 2u);
    const ObjMaterial& keyed = impler.m_materials.at("key");
    EXPECT_EQ(keyed.m_strName, "shown name");
    EXPECT_EQ(keyed.m_diffuse[0], 0.5f);
    EXPECT_EQ(keyed.m_nIllum, 2);
    ASSERT_EQ(keyed.m_textureMaps.size(), 1u);
    const ObjTextureMap& map = keyed.m_textureMaps[0];
    EXPECT_EQ(map.m_nKind, TEX_BUMP);
    EXPECT_EQ(map.m_strFile, "maps/bump.png");
    EXPECT_EQ(map.m_fScaleU, 2.0f);
    EXPECT_EQ(map.m_fScaleV, 3.0f);
    EXPECT_EQ(map.m_fOffsetU, 0.25f);
    EXPECT_EQ(map.m_fOffsetV, -0.5f);
    EXPECT_TRUE(map.m_bClamp);
    const ObjMaterial& dup = impler.m_materials.at("dup");
    EXPECT_EQ(dup.m_strName, "second");
    EXPECT_EQ(dup.m_diffuse[0], 0.9f);
    EXPECT_TRUE(dup.m_textureMaps.empty()); // the first entry's maps are not kept
}

// A group entry whose whole key was seen before adds its elements to the existing group. The
// smoothing number is part of the key, so entries that differ only there stay apart.
TEST(BinaryModelReader, GroupsWithEqualKeysMerge) {
    Bytes b = Magic();
    b.Int(0).Int(0).Int(0).Int(0).Int(3);
    b.GroupKey("obj", "grp", "mat", 1, 0, 2).Element(2, {0, 1, 2}).Element(1, {3, 4});
    b.GroupKey("obj", "grp", "mat", 2, 0, 1).Element(0, {9}); // another smoothing group: another group
    b.GroupKey("obj", "grp", "mat", 1, 0, 3).Element(0, {5});
    // three empty index lists, and an element with all three lists
    b.Int(2).Int(0).Int(0).Int(0);
    // An element is its kind and then three counted lists in the order position, normal, texture.
    // The values 6, 7 and 8 differ so that swapped lists would show.
    b.Int(2).Int(1).Int(6).Int(1).Int(7).Int(1).Int(8);

    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_groups.size(), 2u);
    ObjGroupKey key;
    key.m_strObject = TestName("obj");
    key.m_strGroup = TestName("grp");
    key.m_strMaterial = TestName("mat");
    key.m_nSmoothing = 1;
    const ObjGroup* merged = FindGroup(impler, key);
    ASSERT_NE(merged, nullptr);
    // Two elements from the first entry and three from the third. The kinds below must come in
    // file order, 2, 1 and then 0, 2, 2, with the entry between them leaving no trace here.
    ASSERT_EQ(merged->m_elements.size(), 5u);
    const int32_t kinds[] = {2, 1, 0, 2, 2};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(merged->m_elements[i]->m_nKind, kinds[i]) << i;
    EXPECT_EQ(Indices(merged->m_elements[1]->m_posIndices), (std::vector<int32_t>{3, 4}));
    const objImporter::CElement& empty = *merged->m_elements[3];
    EXPECT_TRUE(empty.m_posIndices.empty() && empty.m_nrmIndices.empty() && empty.m_texIndices.empty());
    const objImporter::CElement& full = *merged->m_elements[4];
    EXPECT_EQ(Indices(full.m_posIndices), std::vector<int32_t>{6});
    EXPECT_EQ(Indices(full.m_nrmIndices), std::vector<int32_t>{7});
    EXPECT_EQ(Indices(full.m_texIndices), std::vector<int32_t>{8});
    key.m_nSmoothing = 2;
    ASSERT_NE(FindGroup(impler, key), nullptr);
    EXPECT_EQ(FindGroup(impler, key)->m_elements.size(), 1u);
}

// Reading appends to the importer and does not clear it first: earlier vertices keep their places
// in front, an existing group with an equal key is extended, and the current key is left alone.
TEST(BinaryModelReader, AddsToWhatTheImporterHolds) {
    CObjImporterImpler impler;
    impler.m_positions.emplace_back(9.0f, 9.0f, 9.0f);
    impler.m_texCoords.emplace_back(0.5f, 0.5f);
    // The test keeps its own reference, so the pointer compared at the end still belongs to a live
    // element and cannot match by reuse of freed memory.
    orv::CRefPtr<objImporter::CElement> old(new objImporter::CElement(1));
    impler.m_groups[ObjGroupKey()].m_elements.push_back(old);
    impler.m_curKey.m_strGroup = impler.m_names.Intern("current");

    Bytes b = Magic();
    b.Int(0).Int(1).Floats({1, 2, 3}).Int(1).Floats({0, 0, 1}).Int(1).Floats({0.25f, 0.75f});
    b.Int(1).GroupKey("", "", "", 0, 0, 1).Element(2, {0, 1, 2});
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_positions.size(), 2u);
    EXPECT_EQ(impler.m_positions[0], orv::CVec3<float>(9, 9, 9));
    EXPECT_EQ(impler.m_positions[1], orv::CVec3<float>(1, 2, 3));
    ASSERT_EQ(impler.m_normals.size(), 1u);
    EXPECT_EQ(impler.m_normals[0], orv::CVec3<float>(0, 0, 1));
    ASSERT_EQ(impler.m_texCoords.size(), 2u);
    EXPECT_EQ(impler.m_texCoords[1], orv::CVec2<float>(0.25f, 0.75f));
    const auto& elements = impler.m_groups.at(ObjGroupKey()).m_elements;
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].get(), old.get());
    EXPECT_EQ(elements[1]->m_nKind, 2);
    EXPECT_EQ(impler.m_curKey.m_strGroup, "current");
}

// A negative count for a vertex array or an index list throws instead of reading as zero. What was
// read before the bad count stays in the importer; nothing is rolled back.
TEST(BinaryModelReader, NegativeArrayOrListCountIsALengthError) {
    // each file holds a material and a first group element before the negative count, where it has one
    const Bytes head = Bytes(Magic()).Int(1).Material("kept", "kept", 0.3f);
    // nPositions and nElements are what the importer must still hold after the exception.
    struct Case {
        const char* name;
        Bytes bytes;
        size_t nPositions;
        size_t nElements;
    };
    // The entry announces two elements but holds one. Each index case then appends the start of
    // the second element, so the error falls inside an element that must not be added to the
    // group.
    const Bytes group = Bytes().Int(1).GroupKey("o", "g", "m", 0, 0, 2).Element(2, {0, 1, 2});
    // Each case starts from a copy of head, because the builder calls append to the object they
    // are made on.
    const Case cases[] = {
        {"positions", Bytes(head).Int(-1), 0, 0},
        {"normals", Bytes(head).Int(1).Floats({1, 2, 3}).Int(-5), 1, 0},
        {"texture coordinates", Bytes(head).Int(1).Floats({1, 2, 3}).Int(0).Int(INT_MIN), 1, 0},
        {"position indices", Bytes(head).Int(0).Int(0).Int(0).Append(group).Int(2).Int(-1), 0, 1},
        {"normal indices", Bytes(head).Int(0).Int(0).Int(0).Append(group).Int(2).Int(0).Int(-1), 0, 1},
        {"texture indices", Bytes(head).Int(0).Int(0).Int(0).Append(group).Int(2).Int(0).Int(0).Int(-2), 0, 1},
    };
    for (const Case& c : cases) {
        CObjImporterImpler impler;
        try {
            ReadBytes(impler, c.bytes);
            // Reached only when the read returns normally, which is the failure here.
            ADD_FAILURE() << c.name << ": no length error";
        } catch (const std::length_error& e) {
            // The text is compared exactly, so the message is part of the expected behaviour and
            // not just the exception type.
            EXPECT_STREQ(e.what(), "vector<T> too long") << c.name;
        }
        EXPECT_EQ(impler.m_materials.count("kept"), 1u) << c.name;
        EXPECT_EQ(impler.m_positions.size(), c.nPositions) << c.name;
        EXPECT_EQ(ElementCount(impler), c.nElements) << c.name;

        TempFile file(L".bin");
        file.Write(c.bytes.Data());
        CObjImporterImpler fromFile;
        EXPECT_THROW(ReadBinaryModel(fromFile, file.Path()), std::length_error) << c.name;
        // The directory is set before the body is read, so it is in place even though the read
        // ends in an exception.
        EXPECT_EQ(fromFile.m_strDirectory, file.Directory()) << c.name;
        sourcetest::ExpectSameModel(impler, fromFile);
    }
}

// Negative counts of materials, texture maps, groups and elements are taken as zero and reading
// goes on with the next field. Each case puts data after the bad count, where possible, to prove
// that the position in the file is still right.
TEST(BinaryModelReader, OtherNegativeCountsReadAsZero) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t nMaterials, nPositions, nGroups, nElements;
    };
    const Bytes noVertices = Bytes().Int(0).Int(0).Int(0);
    // In the last case group "a" announces -4 elements, so the bytes that follow at once are read
    // as the key of group "b". The result is two groups and one element, which belongs to "b".
    const Case cases[] = {
        {"materials", Bytes(Magic()).Int(-3).Int(1).Floats({1, 2, 3}).Int(0).Int(0).Int(0), 0, 1, 0, 0},
        {"texture maps", Bytes(Magic()).Int(1).Material("m", "m", 0.5f, -1).Int(1).Floats({1, 2, 3}).Append(noVertices),
         1, 1, 0, 0},
        {"groups", Bytes(Magic()).Int(0).Append(noVertices).Int(-1).GroupKey("", "", "", 0, 0, 0), 0, 0, 0, 0},
        {"elements",
         Bytes(Magic())
             .Int(0)
             .Append(noVertices)
             .Int(2)
             .GroupKey("a", "", "", 0, 0, -4)
             .GroupKey("b", "", "", 0, 0, 1)
             .Element(2, {0}),
         0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        CObjImporterImpler impler;
        ASSERT_TRUE(ReadBytes(impler, c.bytes)) << c.name;
        EXPECT_EQ(impler.m_materials.size(), c.nMaterials) << c.name;
        EXPECT_EQ(impler.m_positions.size(), c.nPositions) << c.name;
        EXPECT_EQ(impler.m_groups.size(), c.nGroups) << c.name;
        EXPECT_EQ(ElementCount(impler), c.nElements) << c.name;
    }
    // a negative string length is an empty string with no bytes behind it
    Bytes b = Magic();
    // With -7 taking no bytes, the next field is the name "named". Of the two float quadruples the
    // second is the diffuse colour, hence 0.4 below; the file ends after it.
    b.Int(1).Int(-7).Str("named").Floats({0.2f, 0.2f, 0.2f, 1}).Floats({0.4f, 0.4f, 0.4f, 1});
    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_materials.count(""), 1u);
    EXPECT_EQ(impler.m_materials.at("").m_strName, "named");
    EXPECT_EQ(impler.m_materials.at("").m_diffuse[0], 0.4f);
}

// A count is only a claim. Entries are made while bytes remain, so a huge count costs neither
// memory nor a long run of default entries, and the read still succeeds.
TEST(BinaryModelReader, CreatesOnlyWhatTheFileHolds) {
    // counts of two thousand million in files of a few dozen bytes
    struct Case {
        const char* name;
        Bytes bytes;
        size_t nMaterials, nPositions, nNormals, nGroups, nElements, nIndices;
    };
    // Vertices and indices count only when complete. Seven floats are 28 bytes, which is two
    // positions of 12 and 4 bytes dropped; the indices 4 and 5 followed by a lone byte give two
    // indices.
    const Case cases[] = {
        {"materials", Bytes(Magic()).Int(INT_MAX).Material("m", "m", 0.5f), 1, 0, 0, 0, 0, 0},
        {"texture maps", Bytes(Magic()).Int(1).Material("m", "m", 0.5f, INT_MAX).Int(0).Str("t.png"), 1, 0, 0, 0, 0, 0},
        {"positions", Bytes(Magic()).Int(0).Int(INT_MAX).Floats({1, 2, 3, 4, 5, 6, 7}), 0, 2, 0, 0, 0, 0},
        {"normals", Bytes(Magic()).Int(0).Int(0).Int(INT_MAX).Floats({1, 2, 3}), 0, 0, 1, 0, 0, 0},
        {"groups", Bytes(Magic()).Int(0).Int(0).Int(0).Int(0).Int(INT_MAX).GroupKey("", "", "", 0, 0, 0), 0, 0, 0, 1, 0,
         0},
        {"elements",
         Bytes(Magic()).Int(0).Int(0).Int(0).Int(0).Int(1).GroupKey("", "", "", 0, 0, INT_MAX).Element(2, {0, 1, 2}), 0,
         0, 0, 1, 1, 3},
        {"indices",
         Bytes(Magic())
             .Int(0)
             .Int(0)
             .Int(0)
             .Int(0)
             .Int(1)
             .GroupKey("", "", "", 0, 0, 1)
             .Int(2)
             .Int(INT_MAX)
             .Int(4)
             .Int(5)
             .Byte(6),
         0, 0, 0, 1, 1, 2},
    };
    for (const Case& c : cases) {
        CObjImporterImpler impler;
        ASSERT_TRUE(ReadBytes(impler, c.bytes)) << c.name;
        EXPECT_EQ(impler.m_materials.size(), c.nMaterials) << c.name;
        EXPECT_EQ(impler.m_positions.size(), c.nPositions) << c.name;
        // Checks the capacity as well as the size, since reserving room for the announced count
        // would leave the size correct and still ask for gigabytes.
        EXPECT_LE(impler.m_positions.capacity(), 2u) << c.name;
        EXPECT_EQ(impler.m_normals.size(), c.nNormals) << c.name;
        EXPECT_EQ(impler.m_groups.size(), c.nGroups) << c.name;
        EXPECT_EQ(ElementCount(impler), c.nElements) << c.name;
        size_t nIndices = 0;
        for (const auto& g : impler.m_groups)
            for (const auto& e : g.second.m_elements) nIndices += e->m_posIndices.size();
        EXPECT_EQ(nIndices, c.nIndices) << c.name;
        // The announced number of maps is INT_MAX, but the bytes begin only one, so at most one
        // may be created.
        for (const auto& m : impler.m_materials) EXPECT_LE(m.second.m_textureMaps.size(), 1u) << c.name;
        // the file reader streams: it must hold the counts to the file's size just the same
        TempFile file(L".bin");
        file.Write(c.bytes.Data());
        CObjImporterImpler fromFile;
        ASSERT_TRUE(ReadBinaryModel(fromFile, file.Path())) << c.name;
        EXPECT_LE(fromFile.m_positions.capacity(), 2u) << c.name;
        sourcetest::ExpectSameModel(impler, fromFile);
    }
    // a string that announces more bytes than follow keeps those that do
    Bytes b = Magic();
    b.Int(1).Int(INT_MAX).Byte('a').Byte('b').Byte('c');
    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_materials.size(), 1u);
    // The key takes the three bytes that are left, and the material is still stored although its
    // other fields lie past the end.
    EXPECT_EQ(impler.m_materials.begin()->first, "abc");
    EXPECT_EQ(impler.m_materials.begin()->second.m_strName, ""); // past the end: defaults
    EXPECT_EQ(impler.m_materials.begin()->second.m_nIllum, 2);
}

// The second entry finds the group that already has two elements. Its missing count must read as
// zero and leave them as they are, not repeat or remove any.
TEST(BinaryModelReader, ElementCountOfAKnownGroupAtTheEndReadsAsZero) {
    Bytes b = Magic();
    b.Int(0).Int(0).Int(0).Int(0).Int(2);
    b.GroupKey("o", "g", "", 0, 0, 2).Element(2, {0, 1, 2}).Element(2, {2, 1, 0});
    // GroupKey would write the element count too, so the key is spelled out by hand to stop just
    // before it.
    b.Str("o").Str("g").Str("").Int(0).Int(0); // the same key, and the file ends before its element count
    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_groups.size(), 1u);
    EXPECT_EQ(impler.m_groups.begin()->second.m_elements.size(), 2u);
}

namespace {
// Every section and entry kind, so that a cut falls inside each of them somewhere.
Bytes RichModel() {
    Bytes b = Magic();
    b.Int(2).Material("brick", "Brick", 0.6f, 2);
    b.Int(TEX_DIFFUSE).Str("brick.png").Floats({1, 1, 0, 0}).Byte(1);
    b.Int(TEX_BUMP).Str("bump.png").Floats({2, 2, 0.5f, 0.5f}).Byte(0);
    b.Material("glass", "Glass", 0.1f, 0);
    b.Int(4).Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    b.Int(1).Floats({0, 0, 1});
    b.Int(4).Floats({0, 0, 1, 0, 1, 1, 0, 1});
    b.Int(2);
    b.GroupKey("house", "wall", "brick", 1, 3, 2);
    // Kind 2, positions 0 1 2, normals 0 0 0, texture coordinates 0 1 2. Each list carries its own
    // count of 3, and all three lists are filled so that cuts fall in each.
    b.Int(2).Int(3).Int(0).Int(1).Int(2).Int(3).Int(0).Int(0).Int(0).Int(3).Int(0).Int(1).Int(2);
    b.Int(2).Int(3).Int(0).Int(2).Int(3).Int(3).Int(0).Int(0).Int(0).Int(3).Int(0).Int(2).Int(3);
    b.GroupKey("house", "window", "glass", 0, 0, 2).Element(1, {0, 1}).Element(0, {3});
    return b;
}
} // namespace

// Cuts the model at each length from nothing to the whole. From four bytes on the magic is
// complete and the read reports success, however little follows it.
TEST(BinaryModelReader, EveryTruncatedPrefixReadsSafely) {
    const Bytes b = RichModel();
    CObjImporterImpler full;
    ASSERT_TRUE(ReadBytes(full, b));
    ASSERT_EQ(ElementCount(full), 4u);
    for (size_t n = 0; n <= b.Size(); ++n) {
        // exactly n bytes on the heap, so that AddressSanitizer sees a read past them
        std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
        std::copy(b.Data().begin(), b.Data().begin() + static_cast<std::ptrdiff_t>(n), copy.get());
        CObjImporterImpler impler;
        ASSERT_EQ(ReadBinaryModelFromMemory(impler, copy.get(), n), n >= 4) << n;
        // a prefix never yields more than the whole file, and its vertices are a prefix of the whole's
        EXPECT_LE(impler.m_materials.size(), full.m_materials.size()) << n;
        // An assertion and not an expectation, because the loop after it indexes the full model
        // with this size.
        ASSERT_LE(impler.m_positions.size(), full.m_positions.size()) << n;
        for (size_t i = 0; i < impler.m_positions.size(); ++i) EXPECT_EQ(impler.m_positions[i], full.m_positions[i]);
        ASSERT_LE(impler.m_texCoords.size(), full.m_texCoords.size()) << n;
        for (size_t i = 0; i < impler.m_texCoords.size(); ++i) EXPECT_EQ(impler.m_texCoords[i], full.m_texCoords[i]);
        EXPECT_LE(impler.m_groups.size(), full.m_groups.size()) << n;
        EXPECT_LE(ElementCount(impler), ElementCount(full)) << n;
        if (n == b.Size()) sourcetest::ExpectSameModel(impler, full);
    }
}

// The block size must not affect the result. A field that straddles two fills of the buffer has to
// be put together as if the bytes were contiguous.
TEST(BinaryModelReader, StreamedFromTheFileAsFromMemory) {
    // every prefix of the file through buffers of every kind of length, against the same bytes in memory
    const Bytes b = RichModel();
    TempFile file(L".bin");
    file.Write(b.Data());
    FILE* f = OpenFileForReading(file.Path());
    ASSERT_NE(f, nullptr);
    // A block of 1 splits each integer, 4 fits one exactly, 5 and 7 make fields straddle block
    // ends at changing offsets, and the default holds this whole model at once.
    for (size_t nBlock : {size_t(1), size_t(4), size_t(5), size_t(7), size_t(16), size_t(64), kBinaryModelBlockBytes}) {
        for (size_t n = 4; n <= b.Size(); ++n) {
            CObjImporterImpler fromMemory;
            ASSERT_TRUE(ReadBinaryModelFromMemory(fromMemory, b.Data().data(), n));
            CObjImporterImpler streamed;
            // The body reader starts behind the magic, so the stream is placed at byte 4. A
            // successful seek also clears the end-of-file state left by an earlier pass over the
            // same stream.
            ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
            // The file on disk is always the whole model here; the length n - 4 is what makes the
            // prefix, so reading beyond it would show up as extra data.
            ReadBinaryModelBody(streamed, f, n - 4, nBlock);
            SCOPED_TRACE("block " + std::to_string(nBlock) + ", prefix " + std::to_string(n));
            sourcetest::ExpectSameModel(fromMemory, streamed);
            // Leaves only the loop over prefixes, which avoids a flood of repeated failures for
            // the same block size.
            if (HasFailure()) break;
        }
        // a file shorter than its size said: what it has, as if it had been that long
        CObjImporterImpler fromMemory;
        ASSERT_TRUE(ReadBinaryModelFromMemory(fromMemory, b.Data().data(), b.Size()));
        CObjImporterImpler streamed;
        ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
        // The announced length is 1000 bytes too long, so the end of the stream has to stop the
        // read instead.
        ReadBinaryModelBody(streamed, f, b.Size() + 1000, nBlock);
        sourcetest::ExpectSameModel(fromMemory, streamed);
    }
    std::fclose(f);
}

// Without a length the reader learns of the end only when a read comes back short, unlike the test
// above, where the length bounds it.
TEST(BinaryModelReader, StreamOfUnknownLengthAsFromMemory) {
    // a pipe's bytes: every prefix, as a stream that simply ends, through buffers of several lengths
    const Bytes b = RichModel();
    for (size_t nBlock : {size_t(1), size_t(7), size_t(64), kBinaryModelBlockBytes}) {
        for (size_t n = 4; n <= b.Size(); ++n) {
            TempFile file(L".bin");
            // The file itself is cut to n bytes, since kUnknownLength gives the reader no other
            // limit.
            file.Write(b.Data().data(), n);
            FILE* f = OpenFileForReading(file.Path());
            ASSERT_NE(f, nullptr);
            CObjImporterImpler fromMemory, streamed;
            ASSERT_TRUE(ReadBinaryModelFromMemory(fromMemory, b.Data().data(), n));
            ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
            ReadBinaryModelBody(streamed, f, kUnknownLength, nBlock);
            std::fclose(f);
            SCOPED_TRACE("block " + std::to_string(nBlock) + ", prefix " + std::to_string(n));
            sourcetest::ExpectSameModel(fromMemory, streamed);
            // The stream is already closed at this point, so the test can return at once.
            if (HasFailure()) return;
        }
    }
}

// With a known length the counts can be held against the bytes left, but here there is nothing to
// compare them with. Memory must therefore grow with what has been read: INT_MAX positions of
// three floats would be about 24 GiB.
TEST(BinaryModelReader, StreamGetsRoomOnlyAsItsBytesArrive) {
    // counts near 2^31 over a few bytes: a stream of unknown length must not make room for what it announces
    Bytes b = Magic();
    b.Int(1).Int(INT_MAX).Byte('k'); // a material key
    Bytes p = Magic();
    p.Int(0).Int(INT_MAX).Floats({1, 2, 3});
    Bytes e = Magic();
    // Two huge counts are nested, one for the elements and one for the first element's position
    // indices, with the single index 5 behind them.
    e.Int(0).Int(0).Int(0).Int(0).Int(1).GroupKey("", "", "", 0, 0, INT_MAX).Int(2).Int(INT_MAX).Int(5);
    // The loop goes over pointers so that the address tells below which of the three files was
    // read.
    for (const Bytes* bytes : {&b, &p, &e}) {
        TempFile file(L".bin");
        file.Write(bytes->Data());
        FILE* f = OpenFileForReading(file.Path());
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
        CObjImporterImpler impler;
        ReadBinaryModelBody(impler, f, kUnknownLength, kBinaryModelBlockBytes);
        std::fclose(f);
        if (bytes == &b) {
            ASSERT_EQ(impler.m_materials.size(), 1u);
            EXPECT_EQ(impler.m_materials.begin()->first, "k");
        } else if (bytes == &p) {
            ASSERT_EQ(impler.m_positions.size(), 1u);
            EXPECT_EQ(impler.m_positions[0], orv::CVec3<float>(1, 2, 3));
            // The limit is in bytes and tied to the block size, so it allows spare room for growth
            // but none in proportion to the announced count.
            EXPECT_LE(impler.m_positions.capacity() * sizeof(impler.m_positions[0]), 2 * kBinaryModelBlockBytes);
        } else {
            ASSERT_EQ(ElementCount(impler), 1u);
            EXPECT_EQ(Indices(impler.m_groups.begin()->second.m_elements[0]->m_posIndices), std::vector<int32_t>{5});
            EXPECT_LE(impler.m_groups.begin()->second.m_elements.capacity() * sizeof(void*),
                      2 * kBinaryModelBlockBytes);
        }
    }
}

namespace {

// In a group key a negative length refers back to a long name read earlier, so a repeated name
// need not be stored again. A reference that matches no such name reads as an empty name.
TEST(BinaryModelReader, NegativeNameCountsNameEarlierLongNames) {
    // The two lengths sit on either side of the limit: a name of kBinaryModelSharedName characters
    // can be referred to, one that is a character shorter cannot.
    const std::string shortName(kBinaryModelSharedName - 1, 's'), longName(kBinaryModelSharedName, 'l');
    Bytes b = Magic();
    b.Int(0).Int(1).Floats({0, 0, 0}).Int(0).Int(0).Int(3);
    b.GroupKey(shortName, longName, "", 0, 0, 1).Element(0, {0});
    // -1 is the long name; the short one is no shared name, so -2 names nothing, nor does the lowest count
    b.Int(-1).Int(-2).Int(INT32_MIN).Int(1).Int(0).Int(1).Element(0, {0});
    // The object and the group both refer to the long name. Using -1 in the entry before has not
    // added a name of its own, so -1 still means the same one.
    b.Int(-1).Int(-1).Str("m").Int(0).Int(0).Int(1).Element(0, {0});
    CObjImporterImpler impler;
    ASSERT_TRUE(ReadBytes(impler, b));
    ASSERT_EQ(impler.m_groups.size(), 3u);
    ObjGroupKey key;
    key.m_strObject = TestName(shortName);
    key.m_strGroup = TestName(longName);
    EXPECT_EQ(impler.m_groups.count(key), 1u);
    // The second entry's key: -1 gave the long name as object, while -2 and INT32_MIN gave empty
    // group and material names. Smoothing 1 sets it apart from the others.
    key.m_strObject = TestName(longName);
    key.m_strGroup = ObjName();
    key.m_nSmoothing = 1;
    EXPECT_EQ(impler.m_groups.count(key), 1u);
    key.m_strGroup = TestName(longName);
    key.m_strMaterial = TestName("m");
    key.m_nSmoothing = 0;
    ASSERT_EQ(impler.m_groups.count(key), 1u);
    // Equal data pointers show that both names share one stored text, where equal contents alone
    // would also hold for two copies.
    EXPECT_EQ(impler.m_groups.find(key)->first.m_strObject.data(), impler.m_groups.find(key)->first.m_strGroup.data());
}

} // namespace
