/*
 * Builds small scenes and state sets by hand and checks what the tool reports about them: areas,
 * bounds, counts, colours and textures. The first two cases send a whole scene through
 * CollectSceneStats and compare the result with values that can be worked out on paper, while the
 * other two call Box::Add and DescribeStateSet directly. The cases share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "objimport.h"
#include "orv/SceneNode.h"

using orv::CVec3;

namespace {

// The arrays are taken by value and moved on, so a caller that passes its own vectors, as the
// precision case does, can still read them afterwards. The raw pointer returned goes straight to
// AddRenderable in each use.
orv::CPrimitiveRenderable* Triangles(std::vector<CVec3<float>> pos, std::vector<unsigned> idx) {
    auto* r = new orv::CPrimitiveRenderable(false);
    r->SetPrimitiveType(orv::PT_TRIANGLES);
    r->SetVertexArray(std::move(pos), true);
    r->SetIndexArray(std::move(idx), true);
    return r;
}

TEST(ToolSceneStats, AreaBoundsAndCountsOverAGroupRoot) {
    orv::CRefPtr<orv::CGroupNode> root = new orv::CGroupNode;
    auto* a = new orv::CVisualNode;
    // unit square in z = 1, two triangles
    a->AddRenderable(Triangles({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 1, 2, 0, 2, 3}));
    auto* b = new orv::CVisualNode;
    // a 3-4-5 right triangle standing in the xz plane, and a triangle whose index is past the vertices
    b->AddRenderable(Triangles({{0, 0, 0}, {3, 0, 0}, {0, 0, -4}}, {0, 1, 2, 0, 1, 7}));
    auto* lines = new orv::CPrimitiveRenderable(false);
    lines->SetPrimitiveType(orv::PT_LINES);
    lines->SetVertexArray(std::vector<CVec3<float>>{{-2, 5, 0}, {0, 0, 0}}, true);
    b->AddRenderable(lines);
    root->AddChild(a);
    root->AddChild(b);

    objimport::SceneStats s = objimport::CollectSceneStats(root.get());
    ASSERT_TRUE(s.bGroupRoot);
    // The group root itself is not counted. nNode numbers its children from 0 in the order they
    // were added, so the lines share node 1 with the triangles of b.
    EXPECT_EQ(s.nNodes, 2u);
    ASSERT_EQ(s.renderables.size(), 3u);
    EXPECT_EQ(s.renderables[0].nNode, 0u);
    EXPECT_EQ(s.renderables[1].nNode, 1u);
    EXPECT_EQ(s.renderables[2].nNode, 1u);

    EXPECT_DOUBLE_EQ(s.renderables[0].dArea, 1.0);
    EXPECT_EQ(s.renderables[0].nTriangles, 2u);
    // the bad triangle counts as a triangle of the renderable but adds no area
    EXPECT_EQ(s.renderables[1].nTriangles, 2u);
    // The legs are 3 along x and 4 along z, so 3 * 4 / 2 = 6. Index 7 points past three vertices
    // and has no position to measure.
    EXPECT_DOUBLE_EQ(s.renderables[1].dArea, 6.0);
    EXPECT_EQ(s.renderables[2].nTriangles, 0u);
    EXPECT_EQ(s.renderables[2].nIndices, 0u);
    EXPECT_STREQ(objimport::PrimitiveName(s.renderables[2].nPrimitive), "lines");

    // Totals over the three renderables: 4 + 3 + 2 vertices, 2 + 2 + 0 triangles, 1 + 6 + 0 area.
    EXPECT_EQ(s.nVertices, 9u);
    EXPECT_EQ(s.nTriangles, 4u);
    EXPECT_DOUBLE_EQ(s.dArea, 7.0);
    ASSERT_FALSE(s.bounds.bEmpty);
    // The -2 here and the 5 of max.y come from the line's first vertex alone, so the bounds must
    // take in renderables that have no triangles.
    EXPECT_EQ(s.bounds.min.x, -2);
    EXPECT_EQ(s.bounds.min.y, 0);
    EXPECT_EQ(s.bounds.min.z, -4);
    EXPECT_EQ(s.bounds.max.x, 3);
    EXPECT_EQ(s.bounds.max.y, 5);
    EXPECT_EQ(s.bounds.max.z, 1);
}

TEST(ToolSceneStats, AreaIsSummedInDoublePrecision) {
    // a million thin triangles of area 0.5e-6 each: a float sum would drift well away from 0.5
    std::vector<CVec3<float>> pos{{0, 0, 0}, {1e-3f, 0, 0}, {0, 1e-3f, 0}};
    std::vector<unsigned> idx;
    for (int i = 0; i < 1000000; ++i) idx.insert(idx.end(), {0, 1, 2});
    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    root->AddRenderable(Triangles(pos, idx));
    objimport::SceneStats s = objimport::CollectSceneStats(root.get());
    double one = objimport::TriangleArea(pos[0], pos[1], pos[2]);
    // The tolerance is a thousandth of one triangle, about 5e-10 on a sum near 0.5, which is finer
    // than a float can resolve there. Taking the expected value from TriangleArea cancels the
    // rounding of 1e-3f.
    EXPECT_NEAR(s.dArea, one * 1e6, one * 1e-3);
    EXPECT_FALSE(s.bGroupRoot);
}

TEST(ToolSceneStats, NonFiniteCoordinatesStayOutOfTheBounds) {
    float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    objimport::Box box;
    // One bad component rejects the whole point; if its finite zeros were taken, the box would no
    // longer be empty.
    box.Add(CVec3<float>(nan, 0, 0));
    box.Add(CVec3<float>(0, inf, 0));
    EXPECT_TRUE(box.bEmpty);
    box.Add(CVec3<float>(1, 2, 3));
    box.Add(CVec3<float>(-1, nan, 0));
    // Would be -1 if the point with the NaN y had been taken in part.
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.z, 3);
}

TEST(ToolSceneStats, StateSetColoursShininessAndTextures) {
    orv::CRefPtr<orv::CStateSet> ss = new orv::CStateSet;
    ss->SetDiffuse(orv::CColor(0.5f, 0.25f, 1, 0.5f));
    ss->SetShininess(64);
    ss->CreateTextureState(L"dir/wood.png", 0);
    orv::CTextureState* clamped = ss->CreateTextureState(L"dir/\u00e9t\u00e9.png", 0);
    clamped->SetWrap(orv::CTextureState::WRAP_S, orv::CTextureState::WRAP_CLAMP)
        .SetWrap(orv::CTextureState::WRAP_T, orv::CTextureState::WRAP_CLAMP);

    objimport::StateInfo info = objimport::DescribeStateSet(ss.get());
    ASSERT_TRUE(info.bPresent);
    EXPECT_EQ(info.diffuse[1], 0.25f);
    EXPECT_EQ(info.diffuse[3], 0.5f);
    EXPECT_EQ(info.fShininess, 64);
    EXPECT_EQ(info.nFaceMode, -1);
    // Both textures were created with the same second argument, 0, and both must be listed, in
    // order of creation.
    ASSERT_EQ(info.textures.size(), 2u);
    EXPECT_EQ(info.textures[0].strFile, "dir/wood.png");
    EXPECT_FALSE(info.textures[0].bClamp);
    // The wide name comes back as UTF-8: U+00E9 becomes the two bytes c3 a9.
    EXPECT_EQ(info.textures[1].strFile, "dir/\xc3\xa9t\xc3\xa9.png");
    EXPECT_TRUE(info.textures[1].bClamp);

    EXPECT_FALSE(objimport::DescribeStateSet(nullptr).bPresent);
}

} // namespace
