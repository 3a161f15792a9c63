#include <gtest/gtest.h>

#include <filesystem>

#include "objimport.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"

using orv::CVec2;
using orv::CVec3;

namespace {

// A square of side 2s in the plane z, facing +z (towards a front view's camera).
orv::CPrimitiveRenderable* Square(float s, float z, const orv::CColor& diffuse, orv::CStateSet** ppState = nullptr) {
    auto* r = new orv::CPrimitiveRenderable(false);
    r->SetPrimitiveType(orv::PT_TRIANGLES);
    r->SetVertexArray(std::vector<CVec3<float>>{{-s, -s, z}, {s, -s, z}, {s, s, z}, {-s, s, z}}, true);
    r->SetIndexArray(std::vector<unsigned>{0, 1, 2, 0, 2, 3}, true);
    r->SetTextureArray(0, std::vector<CVec2<float>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    auto* ss = new orv::CStateSet;
    ss->SetDiffuse(diffuse);
    r->SetStateSet(ss);
    if (ppState) *ppState = ss;
    return r;
}

objimport::View Front(int w, int h) {
    objimport::View v;
    v.nWidth = w, v.nHeight = h;
    v.fYaw = 0, v.fPitch = 0;
    v.nSupersample = 1;
    v.nBackground = 0x000000;
    return v;
}

const uint8_t* Pixel(const objimport::Image& img, int x, int y) { return &img.rgba[(size_t(y) * img.nWidth + x) * 4]; }

TEST(ToolRasteriser, NearerSurfaceWinsWhateverTheDrawingOrder) {
    for (bool bRedFirst : {true, false}) {
        orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
        orv::CPrimitiveRenderable* red = Square(1, 0, orv::CColor(1, 0, 0, 1));
        orv::CPrimitiveRenderable* green = Square(0.5f, 0.5f, orv::CColor(0, 1, 0, 1));
        root->AddRenderable(bRedFirst ? red : green);
        root->AddRenderable(bRedFirst ? green : red);
        objimport::TextureCache textures;
        objimport::Image img = objimport::RenderScene(root.get(), Front(64, 48), textures);
        ASSERT_EQ(img.nWidth, 64);
        ASSERT_EQ(img.nHeight, 48);

        const uint8_t* centre = Pixel(img, 32, 24);
        EXPECT_GT(centre[1], 150) << "red first: " << bRedFirst;
        EXPECT_LT(centre[0], 30);
        // inside the red square, outside the green one (which covers about the middle half)
        const uint8_t* rim = Pixel(img, 32, 4);
        EXPECT_GT(rim[0], 150);
        EXPECT_LT(rim[1], 30);
        // the square fills the height, so the left and right edges of the image are background
        const uint8_t* edge = Pixel(img, 1, 24);
        EXPECT_EQ(edge[0] + edge[1] + edge[2], 0);
        EXPECT_EQ(edge[3], 255);
    }
}

TEST(ToolRasteriser, DiffuseTextureIsSampledWithVUpwards) {
    // a 1 x 2 texture: top row blue, bottom row red; v = 0 is the bottom of the image
    objimport::Image tex;
    tex.nWidth = 1, tex.nHeight = 2;
    tex.rgba = {0, 0, 255, 255, 255, 0, 0, 255};
    std::vector<unsigned char> png;
    ASSERT_TRUE(objimport::EncodeImage(tex, objimport::ImageFormat::Png, png));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "objimport-raster-test";
    std::filesystem::create_directories(dir);
    std::string strFile = (dir / "tex.png").string();
    std::string strError;
    ASSERT_TRUE(objimport::WriteWholeFile(strFile, png, strError)) << strError;

    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    orv::CStateSet* ss = nullptr;
    root->AddRenderable(Square(1, 0, orv::CColor(1, 1, 1, 1), &ss));
    ss->CreateTextureState(orv::GStdStringTrans::StringToWString(strFile), 0)
        ->SetWrap(orv::CTextureState::WRAP_S, orv::CTextureState::WRAP_CLAMP)
        .SetWrap(orv::CTextureState::WRAP_T, orv::CTextureState::WRAP_CLAMP);
    objimport::TextureCache textures;
    objimport::Image img = objimport::RenderScene(root.get(), Front(48, 48), textures);
    EXPECT_TRUE(textures.GetFailures().empty());
    const uint8_t* top = Pixel(img, 24, 6);
    const uint8_t* bottom = Pixel(img, 24, 41);
    EXPECT_GT(top[2], 150);
    EXPECT_LT(top[0], 30);
    EXPECT_GT(bottom[0], 150);
    EXPECT_LT(bottom[2], 30);
    std::filesystem::remove_all(dir);
}

TEST(ToolRasteriser, RepeatedTextureLooksTheSameWholeTurnsAway) {
    // a 2 x 2 checker, repeated: shifting every texture coordinate by a whole number of turns, even a large or a
    // negative one, must not change a pixel
    objimport::Image tex;
    tex.nWidth = 2, tex.nHeight = 2;
    tex.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    std::vector<unsigned char> png;
    ASSERT_TRUE(objimport::EncodeImage(tex, objimport::ImageFormat::Png, png));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "objimport-repeat-test";
    std::filesystem::create_directories(dir);
    std::string strFile = (dir / "checker.png").string();
    std::string strError;
    ASSERT_TRUE(objimport::WriteWholeFile(strFile, png, strError)) << strError;

    auto render = [&](float shift) {
        orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
        orv::CStateSet* ss = nullptr;
        orv::CPrimitiveRenderable* r = Square(1, 0, orv::CColor(1, 1, 1, 1), &ss);
        // three turns over the square, so that the seams between repeats are drawn too
        r->SetTextureArray(0, std::vector<CVec2<float>>{
                                  {shift, shift}, {shift + 3, shift}, {shift + 3, shift + 3}, {shift, shift + 3}});
        ss->CreateTextureState(orv::GStdStringTrans::StringToWString(strFile), 0);
        root->AddRenderable(r);
        objimport::TextureCache textures;
        objimport::Image img = objimport::RenderScene(root.get(), Front(40, 40), textures);
        EXPECT_TRUE(textures.GetFailures().empty());
        return img.rgba;
    };
    std::vector<uint8_t> base = render(0);
    EXPECT_EQ(render(-5), base);
    EXPECT_EQ(render(4096), base);
    std::filesystem::remove_all(dir);
}

TEST(ToolRasteriser, MissingTextureKeepsTheColourAndIsReported) {
    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    orv::CStateSet* ss = nullptr;
    root->AddRenderable(Square(1, 0, orv::CColor(0, 0, 1, 1), &ss));
    ss->CreateTextureState(L"/no/such/dir/missing.png", 0);
    objimport::TextureCache textures;
    objimport::Image img = objimport::RenderScene(root.get(), Front(32, 32), textures);
    ASSERT_EQ(textures.GetFailures().size(), 1u);
    EXPECT_NE(textures.GetFailures()[0].find("missing.png"), std::string::npos);
    EXPECT_GT(Pixel(img, 16, 16)[2], 150);
}

TEST(ToolRasteriser, LinesAreDrawnInPairsOfVertices) {
    // two segments: a long horizontal one, and a short one in the top left; nothing joins the end of the first to
    // the start of the second
    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    auto* r = new orv::CPrimitiveRenderable(false);
    r->SetPrimitiveType(orv::PT_LINES);
    r->SetVertexArray(std::vector<CVec3<float>>{{-1, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {-0.8f, 1, 0}}, true);
    root->AddRenderable(r);
    objimport::View v = Front(64, 64);
    v.nBackground = 0xFFFFFF;
    objimport::TextureCache textures;
    objimport::Image img = objimport::RenderScene(root.get(), v, textures);
    auto dark = [&](int x, int y) { return Pixel(img, x, y)[0] < 200; };
    // the box is 2 x 1, framed at 90 per cent of the width: y = 0 lands about 14 rows below the middle, and the
    // segment spans about 58 columns
    int nDarkColumns = 0;
    for (int x = 0; x < 64; ++x) {
        bool bAny = false;
        for (int y = 40; y < 52; ++y) bAny = bAny || dark(x, y);
        nDarkColumns += bAny ? 1 : 0;
    }
    EXPECT_GT(nDarkColumns, 50);
    EXPECT_LT(nDarkColumns, 64);
    // where a strip through all four vertices would cross the middle, from (1, 0) back to (-1, 1)
    EXPECT_FALSE(dark(32, 32));
}

// Drawn one pixel row at a time, or a few, or all at once: the same image, bit for bit.
TEST(ToolRasteriser, BandsOfAnyHeightDrawTheSameImage) {
    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    root->AddRenderable(Square(1, 0, orv::CColor(1, 0, 0, 1)));
    orv::CPrimitiveRenderable* tilted = Square(0.6f, 0.3f, orv::CColor(0, 1, 0, 1));
    tilted->SetVertexArray(
        std::vector<CVec3<float>>{{-0.6f, -0.9f, 0.8f}, {0.7f, -0.5f, -0.4f}, {0.6f, 0.6f, 0.5f}, {-0.5f, 0.8f, -0.2f}},
        true);
    root->AddRenderable(tilted);
    auto* lines = new orv::CPrimitiveRenderable(false);
    lines->SetPrimitiveType(orv::PT_LINES);
    lines->SetVertexArray(std::vector<CVec3<float>>{{-1.2f, -1, 0.2f}, {1, 1.1f, 0.1f}, {0.9f, -1, 0}, {0.9f, 1, 0.4f}},
                          true);
    root->AddRenderable(lines);
    auto* points = new orv::CPrimitiveRenderable(false);
    points->SetPrimitiveType(orv::PT_POINTS);
    points->SetVertexArray(std::vector<CVec3<float>>{{0, 0, 1}, {-0.9f, 0.95f, 0.3f}, {0.5f, -0.99f, 0.6f}}, true);
    root->AddRenderable(points);

    for (int ss : {1, 3}) {
        objimport::View view = Front(61, 47);
        view.fYaw = 20, view.fPitch = 10;
        view.nSupersample = ss;
        objimport::TextureCache textures;
        const std::vector<uint8_t> whole = objimport::RenderScene(root.get(), view, textures).rgba;
        for (int nRows : {1, 2, 5, 46}) {
            view.nBandSamples = int64_t(nRows) * 61 * ss * ss;
            EXPECT_EQ(objimport::RenderScene(root.get(), view, textures).rgba, whole) << ss << " x " << nRows;
        }
    }
}

// A drawing past its budget of triangle-samples is refused before anything is drawn; within it, it is drawn.
TEST(ToolRasteriser, DrawingPastItsBudgetIsRefused) {
    // a square framed at 90 per cent of a square image: two triangles, each with a box of 0.81 frames
    struct Case {
        int nSquares;
        bool bDrawn;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
        for (int i = 0; i < c.nSquares; ++i) root->AddRenderable(Square(1, 0, orv::CColor(1, 1, 1, 1)));
        objimport::View view = Front(100, 100);
        view.nMaxTriangleSamples = 2 * 100 * 100;
        objimport::TextureCache textures;
        try {
            objimport::Image img = objimport::RenderScene(root.get(), view, textures);
            EXPECT_TRUE(c.bDrawn) << c.nSquares;
            EXPECT_GT(Pixel(img, 50, 50)[0], 150);
        } catch (const objimport::DrawingBudgetExceeded& e) {
            EXPECT_FALSE(c.bDrawn) << c.nSquares;
            EXPECT_NE(std::string(e.what()).find("more than the 20000 a render may take"), std::string::npos)
                << e.what();
        }
    }
}

TEST(ToolRasteriser, EmptyOrBrokenSceneGivesBackgroundOnly) {
    orv::CRefPtr<orv::CVisualNode> root = new orv::CVisualNode;
    auto* r = new orv::CPrimitiveRenderable(false);
    r->SetPrimitiveType(orv::PT_TRIANGLES);
    // indices past the vertex array are skipped, not read
    r->SetVertexArray(std::vector<CVec3<float>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true);
    r->SetIndexArray(std::vector<unsigned>{0, 1, 9}, true);
    root->AddRenderable(r);
    objimport::View v = Front(16, 8);
    v.nBackground = 0x336699;
    objimport::TextureCache textures;
    objimport::Image img = objimport::RenderScene(root.get(), v, textures);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = Pixel(img, x, y);
            ASSERT_EQ(p[0], 0x33);
            ASSERT_EQ(p[1], 0x66);
            ASSERT_EQ(p[2], 0x99);
        }
}

} // namespace
