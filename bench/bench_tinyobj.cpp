// The peer at the low end: tinyobjloader's LoadObj (Debian libtinyobjloader-dev), triangulating as by default.
//
//   bench_tinyobj FILE
#include <tiny_obj_loader.h>

#include <string>

#include "bench_child.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tinyobj FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const size_t slash = path.find_last_of('/');
    // The slash stays in the prefix, so "models/a.obj" gives "models/" and a bare "a.obj" gives
    // "./"; LoadObj looks for the material files there.
    const std::string dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // The two marks enclose only the LoadObj call, keeping path handling and the counting below
    // out of the measured phase.
    const bench::Mark t0 = bench::Mark::Now();
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), dir.c_str());
    const bench::Mark t1 = bench::Mark::Now();

    double triangles = 0;
    // num_face_vertices holds one entry per face, so its size equals the triangle count only while
    // LoadObj triangulates.
    for (const auto& s : shapes) triangles += double(s.mesh.num_face_vertices.size());
    bench::Result r;
    // A failed load is still reported, with ok as 0; attrib.vertices is a flat x, y, z array,
    // hence the division by 3.
    r.Phase(t0, t1)
        .Add("ok", ok ? 1.0 : 0.0)
        .Add("shapes", double(shapes.size()))
        .Add("positions", double(attrib.vertices.size() / 3))
        .Add("triangles", triangles)
        .Add("materials", double(materials.size()))
        .Print();
    return ok ? 0 : 1;
}
