// Ear clipping of large single polygons: the time for one convex polygon of 100,000 corners (and a few other
// shapes), with the k-d tree and, for the smaller sizes, with the plain all-corners scan for comparison.
//
// Standalone build, outside CMake:
//   g++ -O2 -std=c++17 -ffp-contract=off -Isrc -Isrc/host -Itests bench/triangulate_bench.cpp src/scene/Triangulation.cpp
//     src/scene/VectorMath.cpp -o triangulate_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "scene/polygon_shapes.h"
#include "scene/scene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using V3 = orv::CVec3<float>;
using polygonshapes::LatticeConvexPolygon;

// Convex only up to rounding: past some 30,000 corners float rounding bends many corners inwards, and the
// clipping loop itself (not the ear test) then walks the polygon many times over.
std::vector<V3> Circle(uint32_t n) {
    std::vector<V3> P;
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        P.emplace_back(float(100 * std::cos(a)), float(100 * std::sin(a)), 0.0f);
    }
    return P;
}

// Alternate corners of the lattice polygon pulled inwards: concave at every other corner.
std::vector<V3> Zigzag(uint32_t n) {
    std::vector<V3> P = LatticeConvexPolygon(n);
    for (uint32_t i = 1; i + 1 < n; i += 2)
        P[i] = V3(0.45f * (P[i - 1].x + P[i + 1].x) + 0.1f * P[i].x, 0.45f * (P[i - 1].y + P[i + 1].y) + 0.1f * P[i].y, 0);
    return P;
}

double Seconds(const std::vector<V3>& P, uint32_t nTreeMin, size_t& nTriangles) {
    std::vector<uint32_t> tri;
    const auto t0 = std::chrono::steady_clock::now();
    EarClip(P.data(), static_cast<uint32_t>(P.size()), tri, nTreeMin);
    const auto t1 = std::chrono::steady_clock::now();
    nTriangles = tri.size() / 3;
    return std::chrono::duration<double>(t1 - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    // --quick: sizes up to 10,000 only; --plain-all: the plain scan at 100,000 corners too (minutes)
    bool bQuick = false, bPlainAll = false;
    for (int i = 1; i < argc; ++i) {
        bQuick |= std::strcmp(argv[i], "--quick") == 0;
        bPlainAll |= std::strcmp(argv[i], "--plain-all") == 0;
    }
    struct Shape {
        const char* name;
        std::vector<V3> (*make)(uint32_t);
    };
    const Shape shapes[] = {{"convex", LatticeConvexPolygon}, {"zigzag", Zigzag}, {"circle", Circle}};
    std::printf("%-8s %8s %12s %12s %8s %10s\n", "shape", "corners", "tree_s", "plain_s", "ratio", "triangles");
    for (const Shape& s : shapes) {
        for (uint32_t n : {1000u, 10000u, 100000u}) {
            if (bQuick && n > 10000) continue;
            // past 10,000 corners rounding makes many of these corners reflex, and the clipping loop's own walk
            // (not the ear test) grows faster than linearly until the work budget cuts the rest as a fan: about
            // 2 s at 100,000, and triangles that are no longer the full loop's
            if (s.make != LatticeConvexPolygon && n > 10000) continue;
            const std::vector<V3> P = s.make(n);
            size_t nTree = 0, nPlain = 0;
            const double tTree = Seconds(P, 0, nTree);
            // the plain scan is quadratic: past 10,000 corners it runs for minutes
            if (n <= 10000 || bPlainAll) {
                const double tPlain = Seconds(P, UINT32_MAX, nPlain);
                std::printf("%-8s %8u %12.4f %12.4f %8.1f %10zu%s\n", s.name, n, tTree, tPlain, tPlain / tTree, nTree,
                            nTree == nPlain ? "" : "  MISMATCH");
                std::fflush(stdout);
            } else {
                std::printf("%-8s %8u %12.4f %12s %8s %10zu\n", s.name, n, tTree, "-", "-", nTree);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
