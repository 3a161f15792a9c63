// Polygon shapes shared by the triangulation tests and benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "orv/Vec.h"

namespace polygonshapes {

using V3 = orv::CVec3<float>;

// A convex polygon of n corners (n even) with integer corners, exactly convex in float: the edge vectors are
// primitive lattice vectors in order of angle, so no three corners are collinear and no rounding bends it.
inline std::vector<V3> LatticeConvexPolygon(uint32_t n) {
    struct Edge {
        int64_t a, b;
    };
    std::vector<Edge> edges;
    for (int64_t k = 1; edges.size() < n; ++k) {
        edges.clear();
        for (int64_t a = -k; a <= k; ++a)
            for (int64_t b = -k; b <= k; ++b)
                if (std::abs(a) + std::abs(b) <= k && std::gcd(a, b) == 1) edges.push_back({a, b});
    }
    // the set is symmetric: drop the longest opposite pairs, so the edges still sum to zero
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        const int64_t lx = std::abs(x.a) + std::abs(x.b), ly = std::abs(y.a) + std::abs(y.b);
        if (lx != ly) return lx < ly;
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    std::vector<Edge> kept;
    for (const Edge& e : edges) {
        if (kept.size() >= n) break;
        if (e.b > 0 || (e.b == 0 && e.a > 0)) kept.push_back(e), kept.push_back({-e.a, -e.b});
    }
    auto half = [](const Edge& e) { return e.b > 0 || (e.b == 0 && e.a > 0) ? 0 : 1; };
    std::sort(kept.begin(), kept.end(), [&](const Edge& x, const Edge& y) {
        if (half(x) != half(y)) return half(x) < half(y);
        return x.a * y.b - x.b * y.a > 0;
    });
    std::vector<V3> P;
    int64_t x = 0, y = 0;
    for (const Edge& e : kept) {
        P.emplace_back(float(x), float(y), 0.0f);
        x += e.a, y += e.b;
    }
    return P;
}

} // namespace polygonshapes
