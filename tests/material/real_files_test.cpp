// Loads every OBJ model of a peer's test corpus and checks the result against what a small scan of the
// files, written apart from the importer, finds in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"
#include "scene/scene.h"
#include "../host_records.h"
#include "../test_load.h"

namespace fs = std::filesystem;

namespace {

const char* const kCorpus = "/usr/share/assimp/models/OBJ";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> PhysicalLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& s, char extra = ' ') {
    std::vector<std::string> words;
    std::string w;
    for (char c : s + ' ') {
        if (IsBlank(c) || c == extra) {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w.push_back(c);
        }
    }
    return words;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// What an MTL file defines: material names and, per material, its diffuse texture names.
struct MtlScan {
    std::map<std::string, std::vector<std::string>> diffuseMaps;
};

void ScanMtl(const std::string& bytes, MtlScan& scan) {
    std::vector<std::string>* current = nullptr;
    for (std::string line : PhysicalLines(bytes)) {
        size_t b = line.find_first_not_of(" \t");
        line = b == std::string::npos ? std::string() : line.substr(b);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (StartsWith(line, "newmtl "))
            current = &scan.diffuseMaps[line.substr(7)];
        else if (StartsWith(line, "map_Kd ") && current)
            current->push_back(Trim(line.substr(7)));
    }
}

std::vector<std::string> MtlLibraries(const std::string& bytes) {
    std::vector<std::string> names;
    for (const std::string& raw : PhysicalLines(bytes)) {
        std::string line = Trim(raw);
        if (StartsWith(line, "mtllib ")) names.push_back(Trim(line.substr(7)));
    }
    return names;
}

// What an OBJ file holds, counted the simple way.
struct ObjScan {
    size_t positions = 0, normals = 0, texCoords = 0;
    size_t triangles = 0;           // of all faces, n - 2 for a face of n corners
    size_t trianglesMaterial = 0;   // of the faces under a material that an MTL file defines
    size_t pointAndLineCorners = 0; // corners of p and l statements
    std::set<std::string> faceMaterials;
};

size_t CornerCount(const std::vector<std::string>& refs) {
    size_t n = 0;
    for (const std::string& r : refs) {
        size_t parts = Words(r, '/').size();
        if (parts >= 1 && parts <= 3) ++n;
    }
    return n;
}

ObjScan ScanObj(const std::string& bytes, const MtlScan& materials) {
    ObjScan scan;
    std::string material;
    for (const std::string& raw : PhysicalLines(bytes)) {
        std::string line = Trim(raw);
        size_t values = Words(line).size() - (line.empty() ? 0 : 1);
        if (StartsWith(line, "v ")) {
            if (values <= 4 || values == 6) ++scan.positions;
        } else if (StartsWith(line, "vn ")) {
            if (values <= 3) ++scan.normals;
        } else if (StartsWith(line, "vt ")) {
            if (values <= 3) ++scan.texCoords;
        } else if (StartsWith(line, "f ")) {
            std::vector<std::string> refs = Words(line.substr(2));
            size_t n = CornerCount(refs);
            size_t t = n >= 3 ? n - 2 : 0;
            scan.triangles += t;
            if (materials.diffuseMaps.count(material)) scan.trianglesMaterial += t;
            if (n > 0) scan.faceMaterials.insert(material);
        } else if (StartsWith(line, "p ") || StartsWith(line, "l ")) {
            scan.pointAndLineCorners += CornerCount(Words(line.substr(2)));
        } else if (StartsWith(line, "usemtl ")) {
            material = line.substr(7);
        }
    }
    return scan;
}

struct SceneTotals {
    size_t renderables = 0, triangles = 0, trianglesWithStateSet = 0, vertices = 0;
    size_t outOfRange = 0;
    std::set<std::wstring> textureFiles;
    std::vector<orv::CStateSet*> stateSets;
};

void AddRenderable(const orv::CRenderable* r, SceneTotals& totals) {
    const auto* p = dynamic_cast<const orv::CPrimitiveRenderable*>(r);
    ASSERT_NE(p, nullptr);
    ++totals.renderables;
    size_t triangles = p->GetIndexArray().size() / 3;
    EXPECT_EQ(p->GetIndexArray().size() % 3, 0u);
    totals.triangles += triangles;
    totals.vertices += p->GetVertexArray().size();
    for (unsigned int i : p->GetIndexArray())
        if (i >= p->GetVertexArray().size()) ++totals.outOfRange;
    if (orv::CStateSet* s = r->GetStateSet()) {
        totals.trianglesWithStateSet += triangles;
        totals.stateSets.push_back(s);
        for (size_t t = 0; t < s->GetNumTextureStates(); ++t)
            totals.textureFiles.insert(s->GetTextureState(t)->GetFile());
    }
}

SceneTotals Walk(orv::CSceneNode* node) {
    SceneTotals totals;
    std::vector<orv::CSceneNode*> stack{node};
    while (!stack.empty()) {
        orv::CSceneNode* n = stack.back();
        stack.pop_back();
        if (orv::CGroupNodeBase* g = n->AsGroup())
            for (size_t i = g->GetNumChildren(); i-- > 0;) stack.push_back(g->GetChild(i));
        if (orv::CVisualNode* v = n->AsVisual())
            for (size_t i = 0; i < v->GetNumRenderables(); ++i) AddRenderable(v->GetRenderable(i), totals);
    }
    return totals;
}

std::vector<fs::path> CorpusFiles(const char* extension) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(kCorpus, ec))
        if (e.path().extension() == extension) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(RealFiles, EveryCorpusMtlFileGivesItsMaterialsAndTextures) {
    std::vector<fs::path> files = CorpusFiles(".mtl");
    if (files.empty()) GTEST_SKIP() << kCorpus << " is not installed (Debian package assimp-testmodels)";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        MtlScan expected;
        ScanMtl(ReadBytes(file.string()), expected);
        ImplerInLoad impler;
        ASSERT_TRUE(ReadMtlFile(impler, orv::GStdStringTrans::StringToWString(file.string())));
        std::map<std::string, std::vector<std::string>> found;
        for (const auto& entry : impler.m_materials) {
            EXPECT_EQ(entry.second.m_strName, entry.first);
            std::vector<std::string>& maps = found[entry.first];
            for (const ObjTextureMap& map : entry.second.m_textureMaps)
                if (map.m_nKind == TEX_DIFFUSE) maps.push_back(map.m_strFile);
        }
        // empty_mat.mtl defines its material as "newmtl " with nothing after it. The reader cuts the trailing
        // space first, so the line is "newmtl", no statement; the material does not exist and its values are
        // logged as lines not handled. A user would expect a material with the empty name.
        // box_spaces.mtl's "newmtl Material name with many, many spaces " loses its trailing space the same
        // way; the OBJ side's usemtl loses its trailing blanks too, so the two still meet.
        EXPECT_EQ(found, expected.diffuseMaps);
    }
}

TEST(RealFiles, EveryCorpusModelLoadsAndAgreesWithItsFiles) {
    HostRecords records;
    std::vector<fs::path> models = CorpusFiles(".obj");
    if (models.empty()) GTEST_SKIP() << kCorpus << " is not installed (Debian package assimp-testmodels)";

    for (const fs::path& model : models) {
        SCOPED_TRACE(model.filename().string());
        // The directory as the importer takes it from the path: up to its last separator, whichever kind.
        const std::string dir = model.string().substr(0, model.string().find_last_of("/\\") + 1);
        const std::wstring path = orv::GStdStringTrans::StringToWString(model.string());

        const std::string bytes = ReadBytes(model.string());
        // Materials are looked up only after the whole file is read, so a usemtl may come before its mtllib.
        MtlScan mtl;
        std::set<std::string> missingLibraries;
        for (const std::string& lib : MtlLibraries(bytes)) {
            if (!fs::exists(dir + lib))
                missingLibraries.insert(lib);
            else
                ScanMtl(ReadBytes(dir + lib), mtl);
        }
        const ObjScan obj = ScanObj(bytes, mtl);

        orv::CSingleton<orv::CLogManager>::GetInstance()->ClearMessages();
        ImplerInLoad impler;
        ReadSource(impler, path);
        EXPECT_EQ(impler.m_positions.size(), obj.positions);
        EXPECT_EQ(impler.m_normals.size(), obj.normals);
        EXPECT_EQ(impler.m_texCoords.size(), obj.texCoords);

        // Materials found, and the diffuse textures they name, in file order.
        std::map<std::string, std::vector<std::string>> found;
        for (const auto& entry : impler.m_materials) {
            std::vector<std::string>& maps = found[entry.first];
            for (const ObjTextureMap& map : entry.second.m_textureMaps)
                if (map.m_nKind == TEX_DIFFUSE) maps.push_back(map.m_strFile);
        }
        EXPECT_EQ(found, mtl.diffuseMaps);
        for (const std::string& lib : missingLibraries) {
            bool logged = false;
            for (const auto& m : orv::CSingleton<orv::CLogManager>::GetInstance()->GetMessages())
                logged =
                    logged || m.text == L"Obj unable to read mtllib - " + orv::GStdStringTrans::StringToWString(lib);
            EXPECT_TRUE(logged) << lib;
        }

        orv::CRefPtr<orv::CGroupNode> root = new orv::CGroupNode;
        BuildGroupedScene(impler, root.get());
        SceneTotals scene = Walk(root.get());
        EXPECT_EQ(root->GetNumChildren(), impler.m_groups.size());
        EXPECT_EQ(scene.triangles, obj.triangles);
        EXPECT_EQ(scene.outOfRange, 0u);
        EXPECT_GE(scene.vertices, obj.pointAndLineCorners);
        // Only faces under a material that an MTL file defines get a state set; the others keep the scene
        // library's default state.
        EXPECT_EQ(scene.trianglesWithStateSet, obj.trianglesMaterial);
        // The textures of the materials in use, each joined to the model's directory.
        std::set<std::wstring> textures;
        for (const std::string& name : obj.faceMaterials) {
            auto m = mtl.diffuseMaps.find(name);
            if (m == mtl.diffuseMaps.end()) continue;
            for (const std::string& file : m->second)
                textures.insert(orv::GStdStringTrans::StringToWString(dir + file));
        }
        EXPECT_EQ(scene.textureFiles, textures);

        // The same file through the facade, flat, and grouped through a material library.
        orv::CMaterialLibrary library;
        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> flat = importer.Load(path);
        EXPECT_EQ(Walk(flat.get()).triangles, obj.triangles);
        CImportOptions options;
        options.m_pMaterialLibrary = &library;
        options.m_bSeparateGroups = true;
        CObjImporter libraryImporter;
        libraryImporter.SetImportOptions(options);
        orv::CRefPtr<orv::CSceneNode> grouped = libraryImporter.Load(path);
        SceneTotals viaLibrary = Walk(grouped.get());
        EXPECT_EQ(library.GetAppearances().size(), mtl.diffuseMaps.size());
        EXPECT_EQ(viaLibrary.trianglesWithStateSet, obj.trianglesMaterial);
        for (orv::CStateSet* s : viaLibrary.stateSets) EXPECT_EQ(s->GetFaceMode(), orv::FACE_FRONT_AND_BACK);

        // Where the result is not what a user of these files would expect, the reason is pinned here.
        const std::string name = model.filename().string();
        if (name == "box_UTF16BE.obj") {
            // UTF-16 text is not decoded: every big-endian line begins with a NUL byte, so no statement is
            // recognised and the box comes out empty.
            EXPECT_TRUE(impler.m_positions.empty());
            EXPECT_EQ(scene.renderables, 0u);
        } else if (name == "space_in_material_name.obj") {
            // "usemtl  Hard Shiny Plastic White": the second space belongs to the name, which then is not
            // the MTL file's "Hard Shiny Plastic White"; the faces keep the default state.
            EXPECT_EQ(impler.m_materials.count("Hard Shiny Plastic White"), 1u);
            EXPECT_EQ(scene.trianglesWithStateSet, 0u);
            EXPECT_EQ(scene.triangles, 64u);
        } else if (name == "empty_mat.obj") {
            // "newmtl " and "usemtl " both lose their trailing space and are then no statements, so the
            // material with the empty name never exists; its faces keep the default state.
            EXPECT_TRUE(impler.m_materials.empty());
            EXPECT_EQ(scene.trianglesWithStateSet, 0u);
        } else if (name == "cube_mtllib_after_g.obj") {
            // Its mtllib names "cube_mtllib_after_g.mat", which is not there (the file beside it ends in .mtl).
            EXPECT_EQ(missingLibraries.count("cube_mtllib_after_g.mat"), 1u);
            EXPECT_TRUE(impler.m_materials.empty());
        } else if (name == "spider.obj") {
            // The textures are written ".\name.jpg" and joined to the directory as they stand: on Windows
            // that is the file beside the model; elsewhere the backslash is part of a name that no file has.
            EXPECT_EQ(scene.textureFiles.count(orv::GStdStringTrans::StringToWString(dir + ".\\SpiderTex.jpg")), 1u);
        }
    }
}
