// The full-featured peer: Assimp's Importer::ReadFile (Debian libassimp-dev), bare or with the post-processing
// that makes a renderable mesh comparable to ours (triangles, shared corners, smooth normals).
//
//   bench_assimp bare|full FILE
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>

#include <string>

#include "bench_child.h"

// Exits 2 on bad arguments, 1 when the import gives no scene and 0 otherwise. The RESULT line is
// printed for a failed import too, with ok=0 and zero counts.
int main(int argc, char** argv) {
    // With fewer than two arguments mode stays empty and fails the check below, so argv[2] is
    // known to exist from there on.
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode != "bare" && mode != "full") {
        std::fprintf(stderr, "usage: bench_assimp bare|full FILE\n");
        return 2;
    }
    const unsigned flags =
        mode == "full" ? unsigned(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals)
                       : 0u;
    // The importer owns the scene that ReadFile returns, so it must stay alive until the counting
    // is done.
    Assimp::Importer importer;
    const bench::Mark t0 = bench::Mark::Now();
    const aiScene* scene = importer.ReadFile(argv[2], flags);
    const bench::Mark t1 = bench::Mark::Now();

    // Counted after t1, so walking the meshes adds nothing to the timed phase.
    double meshes = 0, vertices = 0, faces = 0;
    if (scene) {
        meshes = scene->mNumMeshes;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
            vertices += scene->mMeshes[i]->mNumVertices;
            faces += scene->mMeshes[i]->mNumFaces;
        }
    }
    const std::string version = std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
                                std::to_string(aiGetVersionPatch());
    bench::Result r;
    r.Phase(t0, t1)
        .Add("ok", scene ? 1.0 : 0.0)
        .Add("meshes", meshes)
        .Add("vertices", vertices)
        .Add("faces", faces)
        .Add("version", version)
        .Print();
    return scene ? 0 : 1;
}
