/*
 * Checks that texture names in a packed model still lead to the same files when the output lies in
 * another directory. The first test feeds name and directory strings straight to the rebasing
 * function. The second packs a real model from a scratch tree, then reads the binary back through
 * the importer's own reader to see which names were stored.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimport.h"
#include "tool_test_util.h"
#include "../test_load.h"

namespace {

TEST(ToolTextureRebase, ARelativeNameResolvesFromTheOutputsDirectory) {
    struct Case {
        const char *name, *modelDir, *outputDir, *rebased;
    };
    // For example, ../textures/a.png seen from models/car is models/textures/a.png, and from
    // out/car that takes two steps up: ../../models/textures/a.png. A name written with
    // backslashes keeps them, an empty model directory counts as the current one, and absolute
    // names, drive letters included, stay unchanged.
    const Case cases[] = {
        {"tex/a.png", "m", "m", "tex/a.png"},
        {"./tex//a.png", "m", "m/", "./tex//a.png"}, // not moved: byte for byte
        {"tex/a.png", "", "out", "../tex/a.png"},
        {"tex/a.png", "models/car", "out", "../models/car/tex/a.png"},
        {"../textures/a.png", "models/car", "out/car", "../../models/textures/a.png"},
        {"..\\textures\\a.png", "models/car", "out/car", "..\\..\\models\\textures\\a.png"},
        {"tex/a.png", "out/sub", "out", "sub/tex/a.png"},
        {"a.png", "models", "models/packed", "../a.png"},
        {"/srv/tex/a.png", "models", "out", "/srv/tex/a.png"},
        {"C:\\tex\\a.png", "models", "out", "C:\\tex\\a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(objimport::RebaseTextureName(c.name, c.modelDir, c.outputDir), c.rebased)
            << c.name << " from " << c.modelDir << " to " << c.outputDir;
}

// The names a binary model file carries, by material.
std::map<std::string, std::string> TextureNames(const std::filesystem::path& bin) {
    ImplerInLoad impler;
    ReadSource(impler, objimport::Utf8ToWide(bin.u8string()));
    std::map<std::string, std::string> names;
    // A material with several maps would keep only the last name; the materials here have one
    // each.
    for (const auto& m : impler.m_materials)
        for (const ObjTextureMap& map : m.second.m_textureMaps) names[m.first] = map.m_strFile;
    return names;
}

TEST(ToolPackModel, TexturesInSiblingFoldersResolveFromTheOutputAndMissingOnesAreNamed) {
    ScratchDir dir("texture-rebase");
    const std::string model = dir.Write("models/car/car.obj",
                                        "mtllib car.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                                        "usemtl paint\nf 1/1 2/1 3/1\nusemtl glass\nf 1 3 2\nusemtl chrome\nf 2 1 3\n");
    dir.Write("models/car/car.mtl",
              "newmtl paint\nmap_Kd ../textures/paint.png\nnewmtl glass\nmap_Kd ..\\textures\\glass.png\n"
              "newmtl chrome\nmap_Kd chrome.png\n");
    // One byte is no image, yet only chrome.png draws a warning below: the file has to exist, not
    // to decode.
    dir.Write("models/textures/paint.png", "x");
    dir.Write("models/textures/glass.png", "x");
    std::filesystem::create_directories(dir.Path() / "out" / "deep");
    const std::filesystem::path out = dir.Path() / "out" / "deep" / "car.bin";

    objimport::PackResult r = objimport::PackModel(model, out.u8string(), nullptr);
    ASSERT_TRUE(r.bOk) << r.strReason;
    ASSERT_EQ(r.warnings.size(), 1u);
    // The warning gives the name as the MTL file has it, not the rebased one.
    EXPECT_EQ(r.warnings[0], model + ": texture chrome.png does not exist");

    std::map<std::string, std::string> names = TextureNames(out);
    EXPECT_EQ(names["paint"], "../../models/textures/paint.png");
    EXPECT_EQ(names["glass"], "..\\..\\models\\textures\\glass.png");
    // A missing texture is rebased like the others, so it would be found if the file were added
    // later.
    EXPECT_EQ(names["chrome"], "../../models/car/chrome.png");
    for (const char* found : {"paint", "glass"}) {
        std::string name = names[found];
        // Outside Windows a backslash is an ordinary character in a file name, so the stored name
        // needs slashes before it can be looked up.
        std::replace(name.begin(), name.end(), '\\', '/');
        // The name is joined to the output's directory, not to the current one, as the stored
        // names are relative to the packed file.
        EXPECT_TRUE(std::filesystem::exists(out.parent_path() / std::filesystem::u8path(name))) << name;
    }

    // packed beside the model, the names stay as the MTL file wrote them
    r = objimport::PackModel(model, (dir.Path() / "models" / "car" / "car.bin").u8string(), nullptr);
    ASSERT_TRUE(r.bOk) << r.strReason;
    names = TextureNames(dir.Path() / "models" / "car" / "car.bin");
    EXPECT_EQ(names["paint"], "../textures/paint.png");
    EXPECT_EQ(names["glass"], "..\\textures\\glass.png");
}

} // namespace
