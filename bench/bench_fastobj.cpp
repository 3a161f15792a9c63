// The fastest single-threaded peer: fast_obj's fast_obj_read, built from a checkout the bench is pointed at
// (OBJIMPORTER_FAST_OBJ_DIR). It only parses: no triangulation, no normals, so it is timed against our read too.
//
//   bench_fastobj FILE
#include <fast_obj.h>

#include <string>

#include "bench_child.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_fastobj FILE\n");
        return 2;
    }
    const bench::Mark t0 = bench::Mark::Now();
    fastObjMesh* mesh = fast_obj_read(argv[1]);
    const bench::Mark t1 = bench::Mark::Now();

    bench::Result r;
    r.Phase(t0, t1).Add("ok", mesh ? 1.0 : 0.0);
    if (mesh) {
        // its arrays start with a dummy entry, so that index 0 can mean "absent"
        r.Add("positions", double(mesh->position_count) - 1)
            .Add("faces", double(mesh->face_count))
            .Add("indices", double(mesh->index_count))
            .Add("groups", double(mesh->group_count))
            .Add("objects", double(mesh->object_count))
            .Add("materials", double(mesh->material_count));
    }
    r.Add("version", std::to_string(FAST_OBJ_VERSION_MAJOR) + "." + std::to_string(FAST_OBJ_VERSION_MINOR)).Print();
    if (mesh) fast_obj_destroy(mesh);
    return mesh ? 0 : 1;
}
