// Ear clipping of large single polygons: the time per shape and size with the k-d tree, its ear tests and work
// per corner, whether the work budget ran out, and for the smaller sizes the plain all-corners scan for
// comparison (which must give the same triangles).
//
// Standalone build, outside CMake:
//   g++ -O3 -std=c++17 -ffp-contract=off -Isrc -Isrc/host -Itests bench/triangulate_bench.cpp
//   src/scene/Triangulation.cpp
//     -o triangulate_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "scene/polygon_shapes.h"
#include "scene/scene.h"

namespace {

using V3 = orv::CVec3<float>;
using namespace polygonshapes;

std::vector<V3> RadiusOneCircle(uint32_t n) { return Circle(n); }
std::vector<V3> FourTurnSpiral(uint32_t n) { return Spiral(n); }
std::vector<V3> CombOfCorners(uint32_t n) { return FixedComb(n / 4); }

// Alternate corners of the lattice polygon pulled inwards: concave at every other corner.
std::vector<V3> Zigzag(uint32_t n) {
    std::vector<V3> P = LatticeConvexPolygon(n);
    for (uint32_t i = 1; i + 1 < n; i += 2)
        P[i] =
            V3(0.45f * (P[i - 1].x + P[i + 1].x) + 0.1f * P[i].x, 0.45f * (P[i - 1].y + P[i + 1].y) + 0.1f * P[i].y, 0);
    return P;
}

// A circle's corners in random order: self-crossing everywhere.
std::vector<V3> Jumbled(uint32_t n) {
    std::vector<V3> P = Circle(n);
    std::mt19937 rng(n);
    std::shuffle(P.begin(), P.end(), rng);
    return P;
}

// A circle squashed 100,000 times: every ear a near-degenerate triangle.
std::vector<V3> Flattened(uint32_t n) {
    std::vector<V3> P = Circle(n);
    for (V3& p : P) p = V3(p.x, p.y * 1e-5f, 0);
    return P;
}

struct Run {
    double seconds = 0;
    std::vector<uint32_t> tri;
    EarClipStats stats;
};

Run Clip(const std::vector<V3>& P, uint32_t nTreeMin) {
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    EarClip(P.data(), static_cast<uint32_t>(P.size()), r.tri, nTreeMin, kEarClipBudgetPerCorner, &r.stats);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // --quick: sizes up to 10,000 only; --plain-all: the plain scan at every size (hours at a million corners)
    bool bQuick = false, bPlainAll = false;
    for (int i = 1; i < argc; ++i) {
        bQuick |= std::strcmp(argv[i], "--quick") == 0;
        bPlainAll |= std::strcmp(argv[i], "--plain-all") == 0;
    }
    struct Shape {
        const char* name;
        std::vector<V3> (*make)(uint32_t);
        uint32_t nMax; // the lattice polygon takes minutes to make past 100,000 corners
    };
    const Shape shapes[] = {{"convex", LatticeConvexPolygon, 100000}, {"zigzag", Zigzag, 100000},
                            {"circle", RadiusOneCircle, UINT32_MAX},  {"spiral", FourTurnSpiral, UINT32_MAX},
                            {"star", TwoRadiusStar, UINT32_MAX},      {"comb", CombOfCorners, UINT32_MAX},
                            {"jumbled", Jumbled, UINT32_MAX},         {"flat", Flattened, UINT32_MAX}};
    std::printf("%-8s %8s %10s %8s %9s %7s %10s %8s %10s\n", "shape", "corners", "tree_s", "tests/n", "work/n",
                "budget", "plain_s", "ratio", "triangles");
    for (const Shape& s : shapes) {
        for (uint32_t n : {1000u, 10000u, 100000u, 1000000u}) {
            if ((bQuick && n > 10000) || n > s.nMax) continue;
            const std::vector<V3> P = s.make(n);
            const Run tree = Clip(P, 0);
            const double nCorners = double(P.size());
            std::printf("%-8s %8zu %10.4f %8.2f %9.1f %7s", s.name, P.size(), tree.seconds,
                        tree.stats.nTests / nCorners, tree.stats.nWork / nCorners,
                        tree.stats.bConvexOnly ? "out" : "within");
            // the plain scan is quadratic: past 10,000 corners it runs for minutes
            if (n <= 10000 || bPlainAll) {
                const Run plain = Clip(P, UINT32_MAX);
                std::printf(" %10.4f %8.1f %10zu%s\n", plain.seconds, plain.seconds / tree.seconds, tree.tri.size() / 3,
                            tree.stats.bConvexOnly || plain.tri == tree.tri ? "" : "  MISMATCH");
            } else {
                std::printf(" %10s %8s %10zu\n", "-", "-", tree.tri.size() / 3);
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
