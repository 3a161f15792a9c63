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
    const bench::Mark t0 = bench::Mark::Now();
    const bool ok = OpenMesh::IO::read_mesh(mesh, argv[1], options);
    const bench::Mark t1 = bench::Mark::Now();

    bench::Result r;
    r.Phase(t0, t1)
        .Add("ok", ok ? 1.0 : 0.0)
        .Add("vertices", double(mesh.n_vertices()))
        .Add("faces", double(mesh.n_faces()))
        .Print();
    return ok ? 0 : 1;
}
