// Polygon shapes shared by the triangulation tests and benchmark.
#pragma once

#include <algorithm>
#include <cmath>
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

constexpr double kPi = 3.14159265358979323846;

// cos and sin of k / n of a turn from basic operations alone (a quarter turn's symmetry, then Taylor series),
// so that every platform's shapes have the same corners whatever its cos and sin.
inline void TurnCosSin(uint64_t k, uint64_t n, double& c, double& s) {
    k %= n;
    const uint64_t q = 4 * k / n, r = 4 * k - q * n;
    const double a = double(r) / double(n) * (kPi / 2), a2 = a * a;
    double tc = 1, ts = a, sc = 1, ss = a;
    for (int j = 1; j <= 12; ++j) {
        tc = -tc * a2 / double((2 * j - 1) * (2 * j));
        ts = -ts * a2 / double((2 * j) * (2 * j + 1));
        sc += tc;
        ss += ts;
    }
    const double cq[4] = {sc, -ss, -sc, ss}, sq[4] = {ss, sc, -ss, -sc};
    c = cq[q], s = sq[q];
}

// Corners on a circle: convex only up to rounding, which past some 30,000 corners bends many of them inwards.
inline std::vector<V3> Circle(uint32_t n, float fRadius = 1.0f) {
    std::vector<V3> P;
    for (uint32_t i = 0; i < n; ++i) {
        double c, s;
        TurnCosSin(i, n, c, s);
        P.emplace_back(float(fRadius * c), float(fRadius * s), 0.0f);
    }
    return P;
}

// A band half a unit wide wound in a spiral of the given turns, out along one side and back along the other:
// simple, and every ear is cut in a long narrow strip that other turns face.
inline std::vector<V3> Spiral(uint32_t n, uint32_t turns = 4) {
    std::vector<V3> P;
    const uint32_t m = n / 2;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = k < m ? k : n - 1 - k;
        double c, s;
        TurnCosSin(uint64_t(turns) * i, n - m, c, s);
        const double r = 1 + 2 * kPi * turns * i / (n - m) + (k < m ? 0.0 : 0.5);
        P.emplace_back(float(r * c), float(r * s), 0.0f);
    }
    return P;
}

// Simple and far from star-shaped: k teeth over a bar, of heights between 2 and 5 from a fixed sequence.
inline std::vector<V3> FixedComb(uint32_t k) {
    std::vector<V3> P = {{0, 0, 0}, {float(2 * k), 0, 0}};
    uint32_t seed = 12345;
    for (uint32_t i = k; i-- > 0;) {
        seed = seed * 1664525u + 1013904223u;
        const float h = 2 + 3 * float(seed >> 8) / float(1u << 24);
        P.insert(P.end(),
                 {{float(2 * i + 2), h, 0}, {float(2 * i + 1), h, 0}, {float(2 * i + 1), 1, 0}, {float(2 * i), 1, 0}});
    }
    return P;
}

// Corners alternating between two radii: simple, concave at every other corner.
inline std::vector<V3> TwoRadiusStar(uint32_t n) {
    std::vector<V3> P;
    for (uint32_t i = 0; i < n; ++i) {
        double c, s;
        TurnCosSin(i, n, c, s);
        const double r = i % 2 ? 0.3 : 1.0;
        P.emplace_back(float(r * c), float(r * s), 0.0f);
    }
    return P;
}

} // namespace polygonshapes
