#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "material/material.h"
#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "scene_test_util.h"
#include "../host_records.h"
#include "../test_load.h"

using namespace scenetest;

namespace {

// Keeps the import progress values in the order they arrive, repeats included, so that a test can
// compare the whole sequence. Notifications with other codes are ignored.
class ProgressLog : public orv::IObserver {
public:
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        // The pointer argument carries the number itself, not an address, so it is converted back
        // and never dereferenced.
        if (nCode == kObjImportProgress) m_values.push_back(static_cast<int>(reinterpret_cast<intptr_t>(pArg)));
    }
    std::vector<int> m_values;
};

// A group of one triangle whose first corner sits at (x, 0, 0), so that its renderable can be told apart.
void AddGroup(CObjImporterImpler& impler, const ObjGroupKey& key, float x) {
    // Taken before the corners are appended, because face indices count over the one position
    // array that all groups share: the second group added gets 3, 4 and 5.
    const int32_t n = static_cast<int32_t>(impler.m_positions.size());
    // The first element spells out its type so that the list has a type to deduce; the two plain
    // brace lists then convert to it.
    for (const orv::CVec3<float>& v : {orv::CVec3<float>(x, 0, 0), {x + 1, 0, 0}, {x, 1, 0}})
        impler.m_positions.push_back(v);
    // Creates the group on first use. A key used twice would collect two triangles in one group,
    // so tests that count groups need distinct keys.
    impler.m_groups[key].m_elements.push_back(Face({n, n + 1, n + 2}));
}

// The names m0, m1 and so on are distinct, so each call adds a material instead of finding an
// earlier one.
void AddMaterials(CObjImporterImpler& impler, int nCount) {
    for (int i = 0; i < nCount; ++i) FindOrAddMaterial(impler, "m" + std::to_string(i));
}

ObjGroupKey GroupKey(const std::string& material, const std::string& group, int32_t nSmoothing = 0) {
    ObjGroupKey key = Key(nSmoothing, material);
    key.m_strGroup = TestName(group);
    return key;
}

// Gives null when the renderable is of another kind.
orv::CPrimitiveRenderable* AsPrimitive(orv::CRenderable* r) { return dynamic_cast<orv::CPrimitiveRenderable*>(r); }

// Needs a primitive renderable, as the cast is not checked here; an empty vertex array throws from
// at().
float FirstX(orv::CRenderable* r) { return AsPrimitive(r)->GetVertexArray().at(0).x; }

} // namespace

// Groups are named g0, g1, ... in their order in the case: 'r' a group of one triangle, 'e' one without
// elements (only a binary model file holds one), 'x' one whose only face is out of range. Groups without a
// renderable get no node but count for progress.
TEST(SceneAssembly, ProgressFromSeventyToHundred) {
    struct Case {
        int nMaterials;
        const char* groups;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, "", {85, 100}},
        {1, "r", {85, 85, 100, 100}},
        {3, "", {75, 80, 85, 85, 100}},
        {9, "", {71, 73, 74, 76, 78, 79, 81, 83, 84, 85, 100}},
        {0, "rrrrrrr", {85, 87, 89, 91, 93, 95, 97, 100, 100}},
        {1, "rex", {85, 85, 90, 95, 100, 100}},
    };
    for (const Case& c : cases) {
        for (bool bGrouped : {false, true}) {
            ImplerInLoad impler;
            ProgressLog log;
            impler.Attach(&log);
            AddMaterials(impler, c.nMaterials);
            size_t nRenderables = 0;
            for (int g = 0; c.groups[g]; ++g) {
                const ObjGroupKey key = GroupKey("", "g" + std::to_string(g));
                nRenderables += c.groups[g] == 'r';
                if (c.groups[g] == 'r') AddGroup(impler, key, float(g));
                if (c.groups[g] == 'e') impler.m_groups[key];
                if (c.groups[g] == 'x') impler.m_groups[key].m_elements.push_back(Face({-1, 0, 1}));
            }
            orv::CRefPtr<orv::CGroupNode> group(new orv::CGroupNode);
            orv::CRefPtr<orv::CVisualNode> flat(new orv::CVisualNode);
            if (bGrouped)
                BuildGroupedScene(impler, group.get());
            else
                BuildFlatScene(impler, flat.get());
            EXPECT_EQ(log.m_values, c.expected) << c.nMaterials << " materials, groups " << c.groups;
            EXPECT_EQ(bGrouped ? group->GetNumChildren() : flat->GetNumRenderables(), nRenderables) << c.groups;
        }
    }
}

TEST(SceneAssembly, GroupModeGivesEachGroupANodeInGroupTableOrder) {
    HostRecords records;
    ImplerInLoad impler;
    FindOrAddMaterial(impler, "b").m_diffuse[0] = 0.25f;
    FindOrAddMaterial(impler, "a").m_diffuse[0] = 0.5f;
    // filed in another order than the table's: material first, then group name, then smoothing
    AddGroup(impler, GroupKey("b", "g1"), 10);
    AddGroup(impler, GroupKey("a", "z"), 20);
    AddGroup(impler, GroupKey("b", "g1", 1), 30); // differs from the first only in smoothing
    AddGroup(impler, GroupKey("", "nomaterial"), 40);
    AddGroup(impler, GroupKey("a", "b"), 50);
    AddGroup(impler, GroupKey("undefined", "x"), 60);

    orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
    BuildGroupedScene(impler, root.get());
    ASSERT_EQ(root->GetNumChildren(), 6u);
    const float expectedX[] = {40, 50, 20, 10, 30, 60};
    for (size_t i = 0; i < 6; ++i) {
        orv::CVisualNode* node = root->GetChild(i)->AsVisual();
        ASSERT_TRUE(node);
        ASSERT_EQ(node->GetNumRenderables(), 1u);
        EXPECT_EQ(FirstX(node->GetRenderable(0)), expectedX[i]) << i;
    }
    auto renderable = [&](size_t i) { return root->GetChild(i)->AsVisual()->GetRenderable(0); };
    // no material, or a name no MTL defined: no SetStateSet at all
    EXPECT_EQ(renderable(0)->GetSetStateSetCalls(), 0);
    EXPECT_EQ(renderable(5)->GetSetStateSetCalls(), 0);
    EXPECT_EQ(renderable(1)->GetStateSet(), renderable(2)->GetStateSet());
    EXPECT_EQ(renderable(3)->GetStateSet(), renderable(4)->GetStateSet());
    ASSERT_TRUE(renderable(1)->GetStateSet() && renderable(3)->GetStateSet());
    EXPECT_EQ(renderable(1)->GetStateSet()->GetDiffuse(), orv::CColor(0.5f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(renderable(3)->GetStateSet()->GetDiffuse(), orv::CColor(0.25f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(renderable(3)->GetCallTrace().back(), "SetStateSet") << "the state set comes after the build";
    // the table's reference is gone: two renderables hold the state set of "b"
    EXPECT_EQ(renderable(3)->GetStateSet()->GetRefCount(), 2);
}

TEST(SceneAssembly, FlatModeAddsEveryRenderableToTheRoot) {
    ImplerInLoad impler;
    FindOrAddMaterial(impler, "m");
    AddGroup(impler, GroupKey("m", "g", 1), 1);
    AddGroup(impler, GroupKey("m", "g", 0), 2);
    orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
    BuildFlatScene(impler, root.get());
    ASSERT_EQ(root->GetNumRenderables(), 2u);
    EXPECT_EQ(FirstX(root->GetRenderable(0)), 2); // smoothing 0 sorts first
    EXPECT_EQ(FirstX(root->GetRenderable(1)), 1);
    EXPECT_TRUE(root->GetRenderable(0)->GetStateSet());
    EXPECT_EQ(root->GetRenderable(0)->GetStateSet(), root->GetRenderable(1)->GetStateSet());
}

TEST(SceneAssembly, LibraryStateSetsOnlyInGroupMode) {
    for (bool bGrouped : {true, false}) {
        orv::CMaterialLibrary library;
        ImplerInLoad impler;
        impler.m_pMaterialLibrary = &library;
        FindOrAddMaterial(impler, "used");
        FindOrAddMaterial(impler, "unused");
        AddGroup(impler, GroupKey("used", "g"), 0);
        orv::CRefPtr<orv::CGroupNode> group(new orv::CGroupNode);
        orv::CRefPtr<orv::CVisualNode> flat(new orv::CVisualNode);
        orv::CRenderable* r;
        if (bGrouped) {
            BuildGroupedScene(impler, group.get());
            r = group->GetChild(0)->AsVisual()->GetRenderable(0);
        } else {
            BuildFlatScene(impler, flat.get());
            r = flat->GetRenderable(0);
        }
        // the unused material is converted all the same
        EXPECT_EQ(library.GetAppearances().size(), bGrouped ? 2u : 0u);
        ASSERT_TRUE(r->GetStateSet());
        EXPECT_EQ(r->GetStateSet()->HasFaceMode(), bGrouped) << "only the library way sets the face mode";
    }
}

TEST(SceneAssembly, ANullStateSetIsStillSet) {
    HostRecords records;
    orv::CMaterialLibrary library;
    library.SetMakesStateSets(false);
    ImplerInLoad impler;
    impler.m_pMaterialLibrary = &library;
    FindOrAddMaterial(impler, "m");
    AddGroup(impler, GroupKey("m", "g"), 0);
    orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
    BuildGroupedScene(impler, root.get());
    ASSERT_EQ(root->GetNumChildren(), 1u);
    orv::CRenderable* r = root->GetChild(0)->AsVisual()->GetRenderable(0);
    EXPECT_EQ(r->GetSetStateSetCalls(), 1);
    EXPECT_EQ(r->GetStateSet(), nullptr);
}

// Normal indices are checked against the normals the file gave: those the builder generates for one group live
// in its output only, so a later group's index past the file's normals is out of range, whichever group the
// table builds first and whichever normals the first one generated.
TEST(SceneAssembly, ANormalIndexPastTheFilesNormalsIsOutOfRange) {
    struct Case {
        const char* what;
        const char* generatedGroup; // its face gets normals from the build
        const char* indexedGroup;   // its face names normal 0, which the file does not have
        int32_t nSmoothing;
    };
    const Case cases[] = {
        {"flat, generated first", "a", "b", 0},
        {"smooth, generated first", "a", "b", 1},
        {"flat, indexed first", "b", "a", 0},
    };
    for (const Case& c : cases) {
        for (bool bGrouped : {false, true}) {
            ImplerInLoad impler;
            impler.m_positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
            impler.m_groups[GroupKey("", c.generatedGroup, c.nSmoothing)].m_elements.push_back(Face({0, 1, 2}));
            impler.m_groups[GroupKey("", c.indexedGroup, c.nSmoothing)].m_elements.push_back(
                Face({0, 1, 2}, {0, 0, 0}));
            orv::CRefPtr<orv::CGroupNode> group(new orv::CGroupNode);
            orv::CRefPtr<orv::CVisualNode> flat(new orv::CVisualNode);
            if (bGrouped)
                BuildGroupedScene(impler, group.get());
            else
                BuildFlatScene(impler, flat.get());
            ASSERT_EQ(bGrouped ? group->GetNumChildren() : flat->GetNumRenderables(), 1u) << c.what;
            orv::CRenderable* r = bGrouped ? group->GetChild(0)->AsVisual()->GetRenderable(0) : flat->GetRenderable(0);
            EXPECT_EQ(AsPrimitive(r)->GetNormalArray(), std::vector<V3>(3, V3(0, 0, 1))) << c.what;
            EXPECT_TRUE(impler.m_normals.empty()) << c.what;
        }
    }
}
