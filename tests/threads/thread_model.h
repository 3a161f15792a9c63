// A model for loads on many threads, written to a directory of its own, and a digest of the scene a load
// returns, so that each thread's scene can be held against the one a single thread gets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orv/Referenced.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"
#include "../test_digest.h"
#include "../test_process.h"

namespace threadtest {

using testprocess::ProcessId;

// Groups of triangles, quads with all three lists, pentagons and 24-gons (whose lists leave their slot), under
// three materials, with a point, a line and two lines the reader logs in every group: every element size the
// pool carves, the heap lists, the MTL reader and the log all take part.
inline std::string ThreadModelObj(int nGroups) {
    std::string obj = "mtllib threads.mtl\n";
    const char* kMaterials[] = {"red", "textured", "missing"};
    int nV = 0;
    for (int g = 0; g < nGroups; ++g) {
        obj += "g part" + std::to_string(g) + "\nusemtl " + kMaterials[g % 3] + "\ns " + std::to_string(g % 2) + "\n";
        const int v0 = nV;
        for (int i = 0; i < 24; ++i) {
            const int x = g * 31 + i;
            obj += "v " + std::to_string(x % 7) + "." + std::to_string(i) + " " + std::to_string(i % 5) + " " +
                   std::to_string((x * 13) % 11) + "\nvt 0." + std::to_string(i) + " 0.5\nvn 0 0." +
                   std::to_string(i % 9 + 1) + " 1\n";
            ++nV;
        }
        auto c = [&](int i) { return std::to_string(v0 + i % 24 + 1); };
        auto full = [&](int i) { return c(i) + "/" + c(i) + "/" + c(i); };
        for (int i = 0; i < 20; ++i) {
            obj += "f " + c(i) + " " + c(i + 1) + " " + c(i + 2) + "\n";
            obj += "f " + full(i) + " " + full(i + 1) + " " + full(i + 2) + " " + full(i + 3) + "\n";
            obj += "f " + c(i) + "//" + c(i) + " " + c(i + 2) + "//" + c(i + 2) + " " + c(i + 3) + "//" + c(i + 3) +
                   " " + c(i + 4) + "//" + c(i + 4) + " " + c(i + 5) + "//" + c(i + 5) + "\n";
        }
        obj += "f";
        for (int i = 0; i < 24; ++i) obj += " " + full(i);
        obj += "\np " + c(0) + "\nl " + c(1) + " " + c(2) + " " + c(3) + "\nv 1 2\nvp 0.5 0.5\n";
    }
    return obj;
}

inline const char* ThreadModelMtl() {
    return "newmtl red\nKd 0.9 0.1 0.1\nKs 0.5 0.5 0.5\nNs 40\n"
           "newmtl textured\nKd 1 1 1\nmap_Kd -s 2 2 1 -clamp on tex.png\nd 0.5\n"
           "unknown statement\n";
}

// The model and its material library in a fresh directory, removed again with the object.
class ModelFiles {
public:
    ModelFiles(const std::string& strName, int nGroups) {
        m_dir = std::filesystem::temp_directory_path() /
                ("objimporter-threads-" + strName + "-" + std::to_string(ProcessId()));
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "threads.obj", std::ios::binary) << ThreadModelObj(nGroups);
        std::ofstream(m_dir / "threads.mtl", std::ios::binary) << ThreadModelMtl();
    }
    ModelFiles(const ModelFiles&) = delete;
    ModelFiles& operator=(const ModelFiles&) = delete;
    ~ModelFiles() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::wstring Obj() const { return (m_dir / "threads.obj").wstring(); }

private:
    std::filesystem::path m_dir;
};

// A digest of everything a scene hands the host: node shape, arrays, primitive types and state sets.
struct Digest : testdigest::Digest {
    void StateSet(const orv::CStateSet* s) {
        Value(s != nullptr);
        if (!s) return;
        Value(s->GetDiffuse().r), Value(s->GetDiffuse().g), Value(s->GetDiffuse().b), Value(s->GetDiffuse().a);
        Value(s->GetShininess());
        Value(static_cast<uint64_t>(s->GetNumTextureStates()));
        for (size_t i = 0; i < s->GetNumTextureStates(); ++i) {
            const std::wstring& file = s->GetTextureState(i)->GetFile();
            Bytes(file.data(), file.size() * sizeof(wchar_t));
        }
    }
    void Node(orv::CSceneNode* pNode) {
        if (orv::CGroupNodeBase* g = pNode->AsGroup()) {
            Value('G'), Value(static_cast<uint64_t>(g->GetNumChildren()));
            for (size_t i = 0; i < g->GetNumChildren(); ++i) Node(g->GetChild(i));
            return;
        }
        orv::CVisualNode* v = pNode->AsVisual();
        Value(v != nullptr);
        if (!v) return;
        Value(static_cast<uint64_t>(v->GetNumRenderables()));
        for (size_t i = 0; i < v->GetNumRenderables(); ++i) {
            orv::CRenderable* r = v->GetRenderable(i);
            Value(static_cast<int32_t>(r->GetPrimitiveType()));
            StateSet(r->GetStateSet());
            if (auto* p = dynamic_cast<orv::CPrimitiveRenderable*>(r)) {
                Array(p->GetIndexArray()), Array(p->GetVertexArray());
                Array(p->GetNormalArray()), Array(p->GetTextureArray());
            }
        }
    }
};

inline uint64_t SceneDigest(orv::CSceneNode* pRoot) {
    Digest d;
    d.Node(pRoot);
    return d.h;
}

} // namespace threadtest
