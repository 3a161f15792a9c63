// The mesh-library peer: OpenMesh's OBJ reader (Debian libopenmesh-dev) into a polygon mesh with vertex normals
// and texture coordinates requested, so that it keeps what the file gives.
//
//   bench_openmesh FILE
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>

#include <string>

#include "bench_child.h"

using Mesh = OpenMesh::PolyMesh_ArrayKernelT<>;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_openmesh FILE\n");
        return 2;
    }
    Mesh mesh;
    mesh.request_vertex_normals();
    mesh.request_vertex_texcoords2D();
    OpenMesh::IO::Options options = OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::VertexTexCoord;
    const auto t0 = bench::Clock::now();
    const bool ok = OpenMesh::IO::read_mesh(mesh, argv[1], options);
    const auto t1 = bench::Clock::now();

    bench::Result r;
    r.Add("seconds", bench::Seconds(t0, t1))
        .Add("ok", ok ? 1.0 : 0.0)
        .Add("vertices", double(mesh.n_vertices()))
        .Add("faces", double(mesh.n_faces()))
        .Print();
    return ok ? 0 : 1;
}
