// Loads the OBJ named on the command line through the installed importer and checks that it got a renderable.
#include <objimporter/ObjImporter.h>
#include <orv/Referenced.h>
#include <orv/SceneNode.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: install_check <model.obj>\n");
        return 2;
    }
    // the check's fixture paths are ASCII, so widening byte by byte is enough
    std::string narrow = argv[1];
    std::wstring path(narrow.begin(), narrow.end());

    CObjImporter importer;
    orv::CRefPtr<orv::CSceneNode> root = importer.Load(path);
    orv::CVisualNode* visual = root.valid() ? root->AsVisual() : nullptr;
    if (!visual || visual->GetNumRenderables() == 0) {
        std::fprintf(stderr, "install_check: %s gave no renderable\n", argv[1]);
        return 1;
    }
    auto* prim = dynamic_cast<orv::CPrimitiveRenderable*>(visual->GetRenderable(0));
    if (!prim || prim->GetVertexArray().empty() || prim->GetIndexArray().empty()) {
        std::fprintf(stderr, "install_check: %s gave an empty renderable\n", argv[1]);
        return 1;
    }
    std::printf("install_check: %zu renderable(s), %zu vertices, %zu indices\n", visual->GetNumRenderables(),
                prim->GetVertexArray().size(), prim->GetIndexArray().size());
    return 0;
}
