/*
 * Checks how a material read from MTL text becomes a scene state set, along two routes that share
 * the importer's material table. The direct route builds a new state set from the table entry:
 * colours, scaled shininess and one texture state per named diffuse map. The library route creates
 * an appearance in a material library, fills it, has the library update it and then asks for the
 * state set by identifier. Each test reads its text into the importer first, because both routes
 * look the material up by name. The library's recorded calls let the tests check order as well as
 * final values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/MaterialLibrary.h"
#include "orv/StateSet.h"
#include "orv/StringTrans.h"
#include "../host_records.h"
#include "../test_load.h"

namespace {

// Materials as an MTL file gives them, read through the reader.
void ReadMtl(CObjImporterImpler& impler, const std::string& text) { ReadMtlText(impler, text.data(), text.size()); }

using Wrap = std::pair<orv::CTextureState::EnWrapParameter, orv::CTextureState::EnWrapMode>;
// Vectors compare element by element, so this pins the order S, T, R as well as the modes.
const std::vector<Wrap> kClampWraps = {{orv::CTextureState::WRAP_S, orv::CTextureState::WRAP_CLAMP},
                                       {orv::CTextureState::WRAP_T, orv::CTextureState::WRAP_CLAMP},
                                       {orv::CTextureState::WRAP_R, orv::CTextureState::WRAP_CLAMP}};

// Takes the first reference, as scene assembly does.
orv::CRefPtr<orv::CStateSet> Direct(CObjImporterImpler& impler, const std::string& name) {
    return MakeStateSetDirect(impler, name);
}

} // namespace

TEST(StateSetDirect, DefaultMaterial) {
    ImplerInLoad impler;
    ReadMtl(impler, "newmtl plain\n");
    orv::CRefPtr<orv::CStateSet> s = Direct(impler, "plain");
    ASSERT_TRUE(s);
    // The pointer in this test is the only holder. A reference kept elsewhere, or taken and never
    // released, would show here as 2.
    EXPECT_EQ(s->GetRefCount(), 1);
    EXPECT_EQ(s->GetAmbient(), orv::CColor(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(s->GetDiffuse(), orv::CColor(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(s->GetSpecular(), orv::CColor(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(s->GetShininess(), 0.0f);
    EXPECT_EQ(s->GetNumTextureStates(), 0u);
    EXPECT_FALSE(s->HasFaceMode());
}

TEST(StateSetDirect, ColoursWithAlphaAndScaledShininess) {
    ImplerInLoad impler;
    // The d value becomes the alpha of ambient, diffuse and specular alike. Ns is multiplied by
    // 1.28 on the direct route: 50 gives 64 and 1000 gives 1280, so the result is not capped at
    // 128.
    ReadMtl(impler,
            "newmtl m\nKa 0.1 0.2 0.3\nKd 0.5 0.25 0.125\nKs 1 0.5 0\nKe 1 1 1\nNs 50\nd 0.5\n"
            "newmtl shiny\nNs 1000\n");
    orv::CRefPtr<orv::CStateSet> s = Direct(impler, "m");
    EXPECT_EQ(s->GetAmbient(), orv::CColor(0.1f, 0.2f, 0.3f, 0.5f));
    EXPECT_EQ(s->GetDiffuse(), orv::CColor(0.5f, 0.25f, 0.125f, 0.5f));
    EXPECT_EQ(s->GetSpecular(), orv::CColor(1.0f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(s->GetShininess(), 64.0f);
    EXPECT_EQ(Direct(impler, "shiny")->GetShininess(), 1280.0f);
}

TEST(StateSetDirect, DiffuseTexturesOnlyWithClampWraps) {
    ImplerInLoad impler;
    impler.SetSourceDirectory(L"D:\\m\\model.obj");
    // The text mixes relative names, a drive-letter path and a path with a leading slash, with
    // ambient and bump maps in between, to show which maps are taken and which names are joined to
    // the directory.
    ReadMtl(impler,
            "newmtl t\nmap_Ka amb.png\nmap_Kd -clamp on wood.png\nbump b.png\nmap_Kd second.png\n"
            "map_Kd D:\\t\\abs.png\nmap_Kd /abs/unix.png\n"
            "newmtl none\nmap_Ka a.png\nbump b.png\nmap_Kd -s 1 1 1\n");
    orv::CRefPtr<orv::CStateSet> s = Direct(impler, "t");
    // Stops the test on a wrong count, since the loop below indexes four states.
    ASSERT_EQ(s->GetNumTextureStates(), 4u);
    // States follow the file order of the map_Kd lines, and skipped maps leave no gap. The
    // relative names gain D:\m\, the model's path up to its last separator; the two absolute names
    // stay as written.
    const wchar_t* files[] = {L"D:\\m\\wood.png", L"D:\\m\\second.png", L"D:\\t\\abs.png", L"/abs/unix.png"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s->GetTextureState(i)->GetFile(), files[i]) << i;
        // Each diffuse map goes to unit 0; the unit does not count up with the index.
        EXPECT_EQ(s->GetTextureState(i)->GetUnit(), 0) << i;
    }
    EXPECT_EQ(s->GetTextureState(0)->GetWrapCalls(), kClampWraps);
    // Without -clamp no wrap call is made at all, so the texture state keeps its own defaults.
    EXPECT_TRUE(s->GetTextureState(1)->GetWrapCalls().empty());

    // Ambient and bump maps, and a diffuse map without a file name, give no texture state.
    EXPECT_EQ(Direct(impler, "none")->GetNumTextureStates(), 0u);
}

TEST(StateSetDirect, NameNotInTableGetsDefaultEntry) {
    HostRecords records;
    ImplerInLoad impler;
    orv::CRefPtr<orv::CStateSet> s = Direct(impler, "missing");
    ASSERT_TRUE(s);
    // The count is checked before the subscript below, which would itself insert a missing entry
    // and hide the failure.
    ASSERT_EQ(impler.m_materials.count("missing"), 1u);
    EXPECT_EQ(impler.m_materials["missing"].m_strName, "missing");
    EXPECT_EQ(s->GetDiffuse(), orv::CColor(0.8f, 0.8f, 0.8f, 1.0f));
}

namespace {

// Records what the library had been asked when its first virtual operation ran.
class CRecordingLibrary : public orv::CMaterialLibrary {
public:
    void UpdateAppearance(const std::wstring& strID) override {
        // Taken before the base method runs, since that adds its own entry to the call list. A
        // value of 1 therefore means only CreateMaterial came earlier.
        m_callsBeforeUpdate = GetCalls().size();
        CMaterialLibrary::UpdateAppearance(strID);
    }
    // Stays 0 if the override is never reached, which the test can tell from the expected 1.
    size_t m_callsBeforeUpdate = 0;
};

} // namespace

TEST(StateSetFromLibrary, CallsAndValuesReachTheLibrary) {
    HostRecords records;
    // Declared before the importer, which is given its address, so that it is destroyed after it.
    CRecordingLibrary library;
    ImplerInLoad impler;
    impler.m_pMaterialLibrary = &library;
    impler.SetSourceDirectory(L"D:\\m\\model.obj");
    ReadMtl(impler,
            "newmtl wood\nKa 0.1 0.2 0.3\nKd 0.5 0.25 0.125\nKs 1 1 1\nNs 50\nd 0.5\n"
            "map_Kd -clamp on first.png\nmap_Ka amb.png\nmap_Kd second.png\n");
    orv::CStateSet* raw = MakeStateSetFromLibrary(impler, "wood");
    ASSERT_NE(raw, nullptr);

    const std::vector<std::wstring> calls = {L"CreateMaterial(Generic,)", L"UpdateAppearance(Generic#1)",
                                             L"GetStateSetbyID(Generic#1)"};
    EXPECT_EQ(library.GetCalls(), calls);
    EXPECT_EQ(library.m_callsBeforeUpdate, 1u); // through the virtual, before the state set is asked for

    ASSERT_EQ(library.GetAppearances().size(), 1u);
    const orv::CAppearanceInstance& a = *library.GetAppearances()[0];
    // The list is compared in order. The two closing SetUseDiffuseTexture calls come from the two
    // map_Kd lines; the map_Ka between them adds none.
    const std::vector<std::string> appearanceCalls = {"SetAmbient(0.1,0.2,0.3,0.5)",
                                                      "SetDiffuse(0.5,0.25,0.125,0.5)",
                                                      "SetSpecular(1,1,1,0.5)",
                                                      "SetShininess(50)",
                                                      "SetTransparent(0.5)",
                                                      "SetName(wood)",
                                                      "SetEditType(2)",
                                                      "SetUseDiffuseTexture(1)",
                                                      "SetUseDiffuseTexture(1)"};
    EXPECT_EQ(a.GetCalls(), appearanceCalls);
    EXPECT_EQ(a.GetShininess(), 50.0f); // not scaled on this way
    EXPECT_EQ(a.GetTransparent(), 0.5f);
    ASSERT_NE(a.GetDiffuseTexture(), nullptr);
    // One SetTextureFile per diffuse map; the last one stays.
    const std::vector<std::string> textureCalls = {"SetTextureFile(D:\\m\\first.png)",
                                                   "SetTextureFile(D:\\m\\second.png)"};
    EXPECT_EQ(a.GetDiffuseTexture()->GetCalls(), textureCalls);

    // The state set is the one the library keeps, with the face mode set on it.
    EXPECT_EQ(raw, library.FindStateSet(L"Generic#1"));
    // The one reference is the library's own: the call hands back a plain pointer without adding
    // to the count, so a caller that keeps it must take its own reference.
    EXPECT_EQ(raw->GetRefCount(), 1);
    EXPECT_TRUE(raw->HasFaceMode());
    EXPECT_EQ(raw->GetFaceMode(), orv::FACE_FRONT_AND_BACK);
    // Pins the number behind the enumerator too, so renumbering the enumeration fails here.
    EXPECT_EQ(raw->GetFaceMode(), 2);
}

TEST(StateSetFromLibrary, AbsoluteTextureNameStandsAndOtherMapsNameNoFile) {
    orv::CMaterialLibrary library;
    ImplerInLoad impler;
    impler.m_pMaterialLibrary = &library;
    // The directory part is "models/", so tex/wood.png becomes models/tex/wood.png, while the
    // drive-letter name is left alone.
    impler.SetSourceDirectory(L"models/chair.obj");
    ReadMtl(impler,
            "newmtl abs\nmap_Kd D:\\t\\wood.png\nnewmtl rel\nmap_Kd tex/wood.png\n"
            "newmtl other\nmap_Ka a.png\nbump b.png\n");
    orv::CRefPtr<orv::CStateSet> abs = MakeStateSetFromLibrary(impler, "abs");
    orv::CRefPtr<orv::CStateSet> rel = MakeStateSetFromLibrary(impler, "rel");
    orv::CRefPtr<orv::CStateSet> other = MakeStateSetFromLibrary(impler, "other");
    ASSERT_EQ(library.GetAppearances().size(), 3u);
    EXPECT_EQ(library.GetAppearances()[0]->GetDiffuseTexture()->GetTextureFile(), "D:\\t\\wood.png");
    EXPECT_EQ(library.GetAppearances()[1]->GetDiffuseTexture()->GetTextureFile(), "models/tex/wood.png");
    // With no diffuse map the texture object is not even created, so code reading an appearance
    // must expect null here.
    EXPECT_EQ(library.GetAppearances()[2]->GetDiffuseTexture(), nullptr);
    EXPECT_FALSE(library.GetAppearances()[2]->GetUseDiffuseTexture());
    // The stand-in's state set carries the appearance's texture.
    ASSERT_EQ(rel->GetNumTextureStates(), 1u);
    EXPECT_EQ(rel->GetTextureState(0)->GetFile(), L"models/tex/wood.png");
    EXPECT_EQ(other->GetNumTextureStates(), 0u);
}

// Identifiers come from a count shared by every template: each names its own appearance, and no other does.
TEST(StateSetFromLibrary, EveryIdentifierFindsItsOwnAppearance) {
    orv::CMaterialLibrary library;
    std::vector<std::shared_ptr<orv::CAppearanceInstance>> made;
    for (int i = 0; i < 1000; ++i) {
        // Templates alternate while the count runs on: the first appearance is Glass#1, the second
        // Generic#2, the third Glass#3.
        made.push_back(library.CreateMaterial(i % 2 ? "Generic" : "Glass", L""));
        // The loop index serves as a mark that shows below which appearance a state set came from.
        made.back()->SetShininess(float(i));
    }
    for (int i = 999; i >= 0; --i) {
        orv::CRefPtr<orv::CStateSet> s =
            library.GetStateSetbyID(orv::GStdStringTrans::StringToWString(made[i]->m_strID));
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->GetShininess(), float(i));
    }
    // Generic#1 and Glass#2 pair a number in use with the wrong template, and Glass#1001 lies one
    // past the last number given out, so the whole identifier has to match.
    for (const wchar_t* unknown : {L"Generic#1", L"Glass#2", L"Glass#1001", L"Glass", L""})
        EXPECT_FALSE(library.GetStateSetbyID(unknown)) << std::wstring(unknown).size();
}

TEST(StateSetFromLibrary, LibraryWithoutStateSetGivesNone) {
    HostRecords records;
    orv::CMaterialLibrary library;
    library.SetMakesStateSets(false);
    ImplerInLoad impler;
    impler.m_pMaterialLibrary = &library;
    ReadMtl(impler, "newmtl m\n");
    EXPECT_EQ(MakeStateSetFromLibrary(impler, "m"), nullptr);
    // The lookup is still the last call made, so the null result comes from the library's answer
    // and not from an early return.
    EXPECT_EQ(library.GetCalls().back(), L"GetStateSetbyID(Generic#1)");
}

TEST(StateSetFromLibrary, NoLibraryGivesNone) {
    ImplerInLoad impler;
    ReadMtl(impler, "newmtl m\n");
    // No library was set on this importer; the function answers null, leaving the caller to handle
    // a missing state set.
    EXPECT_EQ(MakeStateSetFromLibrary(impler, "m"), nullptr);
}
