// Materials through whole loads: mtllib fills the table, and each group's renderable gets its material's
// state set, made directly or by the material library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"
#include "../host_records.h"

namespace {

const std::string kDir = std::string(OBJIMPORTER_TEST_DATA) + "/material/";
const std::wstring kModel = orv::GStdStringTrans::StringToWString(kDir + "three-materials.obj");

// The fixtures' bytes, as the expectations below read them (the files are also fuzz seeds).
const char* const kModelText =
    "mtllib three-materials.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n"
    "usemtl wood\n"
    "f 1 2 3\n"
    "usemtl metal\n"
    "f 1 3 4\n"
    "usemtl undefined\n"
    "f 1 2 4\n";
const char* const kLibraryText =
    "newmtl wood\n"
    "Kd 0.5 0.25 0.125\n"
    "Ns 50\n"
    "map_Kd -clamp on wood.png\n"
    "newmtl metal\n"
    "Kd 0.75 0.75 0.75\n"
    "d 0.5\n"
    "newmtl unused\n"
    "Kd 1 0 0\n";

std::string FileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
        std::fclose(f);
    }
    return text;
}

orv::CRenderable* RenderableOfChild(orv::CSceneNode* root, size_t i) {
    orv::CVisualNode* v = root->AsGroup()->GetChild(i)->AsVisual();
    return v->GetNumRenderables() == 1 ? v->GetRenderable(0) : nullptr;
}

} // namespace

TEST(MaterialsWholeLoad, GroupModeMakesStateSetsDirectly) {
    ASSERT_EQ(FileText(kDir + "three-materials.obj"), kModelText);
    ASSERT_EQ(FileText(kDir + "three-materials.mtl"), kLibraryText);
    HostRecords records;
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = true;
    importer.SetImportOptions(options);
    orv::CRefPtr<orv::CSceneNode> root = importer.Load(kModel);
    ASSERT_NE(root->AsGroup(), nullptr);
    // Children in material order: metal, undefined, wood.
    ASSERT_EQ(root->AsGroup()->GetNumChildren(), 3u);
    orv::CRenderable* metal = RenderableOfChild(root.get(), 0);
    orv::CRenderable* undefined = RenderableOfChild(root.get(), 1);
    orv::CRenderable* wood = RenderableOfChild(root.get(), 2);
    ASSERT_TRUE(metal && undefined && wood);

    ASSERT_NE(metal->GetStateSet(), nullptr);
    EXPECT_EQ(metal->GetStateSet()->GetDiffuse(), orv::CColor(0.75f, 0.75f, 0.75f, 0.5f));
    EXPECT_EQ(metal->GetStateSet()->GetNumTextureStates(), 0u);

    // A name that no MTL file defines keeps the scene library's default state.
    EXPECT_EQ(undefined->GetSetStateSetCalls(), 0);

    orv::CStateSet* w = wood->GetStateSet();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetDiffuse(), orv::CColor(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ(w->GetShininess(), 64.0f);
    EXPECT_FALSE(w->HasFaceMode());
    ASSERT_EQ(w->GetNumTextureStates(), 1u);
    EXPECT_EQ(w->GetTextureState(0)->GetFile(), orv::GStdStringTrans::StringToWString(kDir + "wood.png"));
    EXPECT_EQ(w->GetTextureState(0)->GetWrapCalls().size(), 3u);
    // The renderable holds the only reference left: the assembly's table has let go.
    EXPECT_EQ(w->GetRefCount(), 1);
}

TEST(MaterialsWholeLoad, NullLibraryKeepsTheEarlierOneAndCopiesShareIt) {
    orv::CMaterialLibrary library;
    CImportOptions options;
    options.m_pMaterialLibrary = &library;
    options.m_bSeparateGroups = true;
    CObjImporter importer;
    importer.SetImportOptions(options);
    options.m_pMaterialLibrary = nullptr;
    importer.SetImportOptions(options);
    EXPECT_EQ(importer.GetImportOptions().m_pMaterialLibrary, nullptr);
    CObjImporter copy(importer);
    CObjImporter assigned;
    assigned = importer;
    // each group-mode load converts the model's three materials through the library set first
    size_t nAppearances = 0;
    for (CObjImporter* p : {&importer, &copy, &assigned}) {
        orv::CRefPtr<orv::CSceneNode> root = p->Load(kModel);
        EXPECT_EQ(library.GetAppearances().size(), nAppearances += 3);
        EXPECT_EQ(p->GetImportOptions().m_pMaterialLibrary, nullptr);
    }
    EXPECT_EQ(library.GetSetSystemLibraryCalls(), 1);
}

TEST(MaterialsWholeLoad, LibraryMakesGroupModeStateSetsButNotFlatOnes) {
    orv::CMaterialLibrary library;
    CImportOptions options;
    options.m_pMaterialLibrary = &library;
    options.m_bSeparateGroups = true;
    CObjImporter importer;
    importer.SetImportOptions(options);
    orv::CRefPtr<orv::CSceneNode> root = importer.Load(kModel);
    ASSERT_EQ(root->AsGroup()->GetNumChildren(), 3u);

    // Every material of the table, the unused one too, in table order.
    ASSERT_EQ(library.GetAppearances().size(), 3u);
    const char* names[] = {"metal", "unused", "wood"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(library.GetAppearances()[i]->GetName(), names[i]);
    EXPECT_EQ(library.GetAppearances()[2]->GetDiffuseTexture()->GetTextureFile(), kDir + "wood.png");

    orv::CStateSet* wood = RenderableOfChild(root.get(), 2)->GetStateSet();
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood, library.FindStateSet(L"Generic#3"));
    EXPECT_EQ(wood->GetFaceMode(), orv::FACE_FRONT_AND_BACK);
    EXPECT_EQ(wood->GetShininess(), 50.0f); // the library's own state set, from the unscaled value

    // Flat mode makes its state sets itself even with a library set.
    options.m_bSeparateGroups = false;
    CObjImporter flatImporter;
    flatImporter.SetImportOptions(options);
    orv::CRefPtr<orv::CSceneNode> flat = flatImporter.Load(kModel);
    EXPECT_EQ(library.GetAppearances().size(), 3u);
    ASSERT_NE(flat->AsVisual(), nullptr);
    ASSERT_EQ(flat->AsVisual()->GetNumRenderables(), 3u);
    orv::CStateSet* flatWood = flat->AsVisual()->GetRenderable(2)->GetStateSet();
    ASSERT_NE(flatWood, nullptr);
    EXPECT_EQ(flatWood->GetShininess(), 64.0f);
    EXPECT_FALSE(flatWood->HasFaceMode());
}
