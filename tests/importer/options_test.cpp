/*
 * Pins down how import options are held and what they change, along with two rules of the parsed
 * model: where a path's directory ends and how group keys are ordered. The option tests go through
 * the public importer, handing options in with SetImportOptions, reading them back, and loading a
 * missing file to see which kind of root they select. The directory and key tests work on the
 * internal types directly and need no file.
 */
#include <gtest/gtest.h>

#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "../test_names.h"

TEST(ImportOptions, NewImporterHoldsDefaults) {
    CObjImporter importer;
    const CImportOptions& o = importer.GetImportOptions();
    EXPECT_EQ(o.m_pMaterialLibrary, nullptr);
    EXPECT_FALSE(o.m_bReserved1);
    EXPECT_TRUE(o.m_strReserved.empty());
    EXPECT_FALSE(o.m_bSeparateGroups);
    EXPECT_EQ(o.m_nReserved, 0);
    EXPECT_TRUE(o.m_bReserved2);
    EXPECT_EQ(o.m_dReserved, 1.0);
    EXPECT_FALSE(o.m_bReserved3);
    EXPECT_FALSE(o.m_bReserved4);
}

TEST(ImportOptions, LibraryPointsAtSystemLibraryEachTimeItIsSet) {
    // The path is joined as it stands, "res/" + "MaterialLibrary", so it must end in its separator
    // and be set before the options are.
    orv::CPlenaxHelper::ms_strResourcesPath = L"res/";
    orv::CMaterialLibrary library;
    CObjImporter importer;
    CImportOptions o;
    o.m_pMaterialLibrary = &library;
    o.m_nReserved = 7;
    o.m_strReserved = L"carried";
    importer.SetImportOptions(o);
    // Setting the same library again is not skipped: two calls, two settings.
    importer.SetImportOptions(o);
    EXPECT_EQ(library.GetSetSystemLibraryCalls(), 2);
    EXPECT_EQ(library.GetSystemLibraryPath(), L"res/MaterialLibrary");
    EXPECT_EQ(library.GetSystemLibraryLanguage(), "zh-cn");
    EXPECT_EQ(importer.GetImportOptions().m_nReserved, 7);
    EXPECT_EQ(importer.GetImportOptions().m_strReserved, L"carried");

    o.m_pMaterialLibrary = nullptr;
    importer.SetImportOptions(o);
    EXPECT_EQ(importer.GetImportOptions().m_pMaterialLibrary, nullptr);
    EXPECT_EQ(library.GetSetSystemLibraryCalls(), 2);
}

TEST(ImportOptions, MissingFileGivesEmptyRootOfSelectedKind) {
    CObjImporter importer;
    // A failed load still returns a root, so callers can tell it only by its being empty.
    orv::CRefPtr<orv::CSceneNode> flat = importer.Load(L"no/such/file.obj");
    ASSERT_NE(flat->AsVisual(), nullptr);
    EXPECT_EQ(flat->AsVisual()->GetNumRenderables(), 0u);

    CImportOptions o;
    o.m_bSeparateGroups = true;
    importer.SetImportOptions(o);
    orv::CRefPtr<orv::CSceneNode> grouped = importer.Load(L"no/such/file.obj", nullptr);
    ASSERT_NE(grouped->AsGroup(), nullptr);
    EXPECT_EQ(grouped->AsGroup()->GetNumChildren(), 0u);
}

TEST(SourceDirectory, LaterSeparatorDecides) {
    struct Case {
        const wchar_t* path;
        const wchar_t* dir;
    } cases[] = {
        {L"D:\\models\\chair.obj", L"D:\\models\\"},
        {L"models/chair.obj", L"models/"},
        {L"chair.obj", L""},
        {L"a\\b/c.obj", L"a\\b/"},
        {L"a/b\\c.obj", L"a/b\\"},
        {L"\\chair.obj", L"\\"},
        {L"models/", L"models/"},
    };
    CObjImporterImpler impler;
    // One object takes all paths in turn, so "chair.obj" after "models/chair.obj" also shows that
    // an earlier directory does not linger.
    for (const Case& c : cases) {
        impler.SetSourceDirectory(c.path);
        EXPECT_EQ(impler.m_strDirectory, c.dir) << c.path;
    }
}

TEST(ParsedModel, GroupKeysSortByMaterialFirst) {
    ObjGroupKey a, b;
    a.m_strMaterial = TestName("a");
    a.m_strObject = TestName("z");
    b.m_strMaterial = TestName("b");
    b.m_strObject = TestName("a");
    EXPECT_TRUE(a < b);
    // An empty material sorts before "a", even with the object name "zzz".
    ObjGroupKey none;
    none.m_strObject = TestName("zzz");
    EXPECT_TRUE(none < a);
    ObjGroupKey s1 = a, s2 = a;
    s2.m_nSmoothing = 1;
    EXPECT_TRUE(s1 < s2);
    EXPECT_FALSE(s1 == s2);
    ObjGroupKey m1 = a;
    m1.m_nAttribMask = 1;
    EXPECT_TRUE(s2 < m1); // mask before smoothing
}
