// The exported class as a host uses it: through the shared library, with wide paths the OS must see correctly.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "objimporter/ObjImporter.h"
#include "orv/Referenced.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"

namespace fs = std::filesystem;

namespace {

const fs::path kQuad = fs::path(OBJIMPORTER_TEST_DATA) / "dll" / "quad.obj";

// A fresh directory under the system temp directory, removed again with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = fs::temp_directory_path() / ("objimporter_dll_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

CObjImporter MakeImporter(bool bSeparateGroups) {
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = bSeparateGroups;
    importer.SetImportOptions(options);
    return importer;
}

// The quad fixture as the builder must hand it over: four merged corners, two triangles, generated normals.
void ExpectQuad(const orv::CVisualNode& visual) {
    ASSERT_EQ(visual.GetNumRenderables(), 1u);
    auto* prim = dynamic_cast<orv::CPrimitiveRenderable*>(visual.GetRenderable(0));
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(prim->GetPrimitiveType(), orv::PT_TRIANGLES);
    EXPECT_EQ(prim->GetVertexArray().size(), 4u);
    EXPECT_EQ(prim->GetIndexArray(), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(prim->GetNormalArray().size(), 4u);
    for (const auto& n : prim->GetNormalArray()) {
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 1.0f);
    }
    EXPECT_EQ(prim->GetTextureArray().size(), 4u);
    EXPECT_EQ(prim->GetNormalCode(), 3);
    EXPECT_EQ(prim->GetTexCoordSets(), 1u);
}

} // namespace

TEST(ExportedImporter, NewImporterAndItsCopyHoldTheOptions) {
    CObjImporter importer;
    const CImportOptions& o = importer.GetImportOptions();
    EXPECT_EQ(o.m_pMaterialLibrary, nullptr);
    EXPECT_FALSE(o.m_bSeparateGroups);
    EXPECT_TRUE(o.m_bReserved2);
    EXPECT_EQ(o.m_dReserved, 1.0);
    EXPECT_TRUE(o.m_strReserved.empty());

    CImportOptions changed;
    changed.m_bSeparateGroups = true;
    changed.m_strReserved = L"carried \u00e9";
    importer.SetImportOptions(changed);
    CObjImporter copy(importer);
    CObjImporter assigned;
    assigned = importer;
    for (const CObjImporter* p : {&copy, &assigned}) {
        EXPECT_TRUE(p->GetImportOptions().m_bSeparateGroups);
        EXPECT_EQ(p->GetImportOptions().m_strReserved, L"carried \u00e9");
    }
}

TEST(ExportedImporter, MissingFileGivesEmptyRootOfSelectedKind) {
    for (bool bSeparate : {false, true}) {
        SCOPED_TRACE(bSeparate ? "group mode" : "flat mode");
        CObjImporter importer = MakeImporter(bSeparate);
        orv::CRefPtr<orv::CSceneNode> root = importer.Load(L"no/such/dir/missing.obj");
        ASSERT_TRUE(root.valid());
        if (bSeparate) {
            ASSERT_NE(root->AsGroup(), nullptr);
            EXPECT_EQ(root->AsGroup()->GetNumChildren(), 0u);
        } else {
            ASSERT_NE(root->AsVisual(), nullptr);
            EXPECT_EQ(root->AsVisual()->GetNumRenderables(), 0u);
        }
    }
}

TEST(ExportedImporter, LoadsFixtureInBothModes) {
    CObjImporter flat = MakeImporter(false);
    orv::CRefPtr<orv::CSceneNode> root = flat.Load(kQuad.wstring());
    ASSERT_NE(root->AsVisual(), nullptr);
    ExpectQuad(*root->AsVisual());

    CObjImporter grouped = MakeImporter(true);
    orv::CRefPtr<orv::CSceneNode> groupRoot = grouped.Load(kQuad.wstring());
    ASSERT_NE(groupRoot->AsGroup(), nullptr);
    ASSERT_EQ(groupRoot->AsGroup()->GetNumChildren(), 1u);
    orv::CVisualNode* child = groupRoot->AsGroup()->GetChild(0)->AsVisual();
    ASSERT_NE(child, nullptr);
    ExpectQuad(*child);
}

// The file is created from its UTF-8 name (the bytes the OS gets on Linux, UTF-16 on Windows) and loaded by its
// wide name, so a wrong conversion on either side misses the file. The second name leaves the basic plane,
// which takes a surrogate pair in a 16-bit wchar_t.
TEST(ExportedImporter, LoadsThroughNonAsciiWidePath) {
    struct Case {
        const char* utf8;
        const wchar_t* wide;
    };
    const Case cases[] = {
        {u8"\u00e9\u6d4b\u8bd5.obj", L"\u00e9\u6d4b\u8bd5.obj"},
        {u8"\u00e9\U00020BB7.obj", L"\u00e9\U00020BB7.obj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        TempDir dir;
        fs::copy_file(kQuad, dir.path() / fs::u8path(c.utf8));
        std::wstring strPath = dir.path().wstring() + L"/" + c.wide;

        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> root = importer.Load(strPath);
        ASSERT_NE(root->AsVisual(), nullptr);
        ExpectQuad(*root->AsVisual());
    }
}

// The host's locale is the host's: a load leaves it exactly as it was, whatever it is, and reads the MTL values
// written with a point under a decimal-comma locale too. The library's name is code page 936 text, so its
// decoding runs as well.
TEST(ExportedImporter, LoadLeavesTheHostLocaleAndReadsValuesWithAPoint) {
    TempDir dir;
    std::ifstream quad(kQuad, std::ios::binary);
    std::ofstream(dir.path() / "model.obj", std::ios::binary) << "mtllib \xB2\xE2.mtl\nusemtl m\n" << quad.rdbuf();
    std::ofstream(dir.path() / fs::u8path(u8"\u6d4b.mtl"), std::ios::binary) << "newmtl m\nKd 0.5 0.25 0.125\nd 0.75\n";
    const std::string strBefore = std::setlocale(LC_ALL, nullptr);
    const char* hosts[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE", "chs", "C.UTF-8", "C.utf8"};
    bool bDecimalComma = false;
    for (const char* name : hosts) {
        const char* pSet = std::setlocale(LC_ALL, name);
        if (!pSet) continue;
        const std::string strHost = pSet;
        SCOPED_TRACE(strHost);
        bDecimalComma = bDecimalComma || std::strcmp(std::localeconv()->decimal_point, ",") == 0;
        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> root = importer.Load((dir.path() / "model.obj").wstring());
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), strHost);
        std::setlocale(LC_ALL, strBefore.c_str());
        ASSERT_NE(root->AsVisual(), nullptr);
        ExpectQuad(*root->AsVisual());
        orv::CStateSet* pState = root->AsVisual()->GetRenderable(0)->GetStateSet();
        ASSERT_NE(pState, nullptr);
        EXPECT_EQ(pState->GetDiffuse(), orv::CColor(0.5f, 0.25f, 0.125f, 0.75f));
    }
    if (!bDecimalComma) GTEST_SKIP() << "no decimal-comma locale installed (Debian: locales-all)";
}

// A library named in UTF-8, as most exporters write, under several spellings of one file: it loads, and is read
// once, so its one diffuse map gives one texture.
TEST(ExportedImporter, Utf8LibraryNameReadOnceUnderEverySpelling) {
    TempDir dir;
    std::ifstream quad(kQuad, std::ios::binary);
    std::string lines = "mtllib \xE6\xA8\xA1\xE5\x9E\x8B.mtl\nmtllib ./\xE6\xA8\xA1\xE5\x9E\x8B.mtl\n";
#if defined(_WIN32)
    lines += "mtllib .\\\xE6\xA8\xA1\xE5\x9E\x8B.MTL\nmtllib \xE6\xA8\xA1\xE5\x9E\x8B.mtl.\n";
#endif
    std::ofstream(dir.path() / "model.obj", std::ios::binary) << lines << "usemtl m\n" << quad.rdbuf();
    std::ofstream(dir.path() / fs::u8path(u8"\u6a21\u578b.mtl"), std::ios::binary)
        << "newmtl m\nKd 0.5 0.25 0.125\nmap_Kd t.png\n";
    CObjImporter importer;
    orv::CRefPtr<orv::CSceneNode> root = importer.Load((dir.path() / "model.obj").wstring());
    ASSERT_NE(root->AsVisual(), nullptr);
    ExpectQuad(*root->AsVisual());
    orv::CStateSet* pState = root->AsVisual()->GetRenderable(0)->GetStateSet();
    ASSERT_NE(pState, nullptr);
    EXPECT_EQ(pState->GetDiffuse(), orv::CColor(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(pState->GetNumTextureStates(), 1u);
}
