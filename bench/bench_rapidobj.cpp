// The fastest parser on many cores: rapidobj's ParseFile, header-only, from a checkout the bench is pointed at
// (OBJIMPORTER_RAPIDOBJ_DIR). It parses on every core the machine has, and only parses (no triangulation, no
// normals), so our whole Load on every core is timed against it.
//
//   bench_rapidobj FILE
#include <rapidobj/rapidobj.hpp>

#include <string>

#include "bench_child.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_rapidobj FILE\n");
        return 2;
    }
    const bench::Mark t0 = bench::Mark::Now();
    rapidobj::Result result = rapidobj::ParseFile(argv[1]);
    const bench::Mark t1 = bench::Mark::Now();

    const bool ok = !result.error;
    bench::Result r;
    r.Phase(t0, t1).Add("ok", ok ? 1.0 : 0.0);
    if (ok) {
        double faces = 0, indices = 0;
        for (const rapidobj::Shape& s : result.shapes) {
            faces += double(s.mesh.num_face_vertices.size());
            indices += double(s.mesh.indices.size());
        }
        r.Add("positions", double(result.attributes.positions.size() / 3))
            .Add("faces", faces)
            .Add("indices", indices)
            .Add("shapes", double(result.shapes.size()))
            .Add("materials", double(result.materials.size()));
    }
    r.Add("version", std::to_string(RAPIDOBJ_VERSION_MAJOR) + "." + std::to_string(RAPIDOBJ_VERSION_MINOR) + "." +
                         std::to_string(RAPIDOBJ_VERSION_PATCH))
        .Print();
    return ok ? 0 : 1;
}
