#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "polygon_shapes.h"
#include "scene_test_util.h"
#include "../test_digest.h"

using namespace scenetest;
using polygonshapes::Circle;
using polygonshapes::FixedComb;
using polygonshapes::kPi;
using polygonshapes::LatticeConvexPolygon;
using polygonshapes::Spiral;
using polygonshapes::TwoRadiusStar;

namespace {

// The ear-clipping loop written out plainly, every corner tested against every candidate: what the tree in
// EarClip must agree with triangle for triangle.
std::vector<uint32_t> ReferenceEarClip(const std::vector<V3>& P) {
    const uint32_t n = static_cast<uint32_t>(P.size());
    float nx = 0, ny = 0, nz = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const V3 &a = P[i], &b = P[(i + 1) % n], &c = P[(i + 2) % n];
        nx = nx + b.y * (c.z - a.z);
        ny = ny + b.z * (c.x - a.x);
        nz = nz + b.x * (c.y - a.y);
    }
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    std::vector<float> U(n), W(n);
    for (uint32_t i = 0; i < n; ++i) {
        float u, v, s;
        if (ax > ay && ax > az) {
            u = P[i].y, v = P[i].z, s = nx;
        } else if (ax > ay) {
            u = P[i].x, v = P[i].y, s = nz;
        } else if (ay > az) {
            u = P[i].z, v = P[i].x, s = ny;
        } else {
            u = P[i].x, v = P[i].y, s = nz;
        }
        if (s < 0) std::swap(u, v);
        U[i] = u, W[i] = v;
    }
    auto inside = [&](uint32_t p, uint32_t c, uint32_t nn, uint32_t t) {
        const float e0u = U[nn] - U[p], e0v = W[nn] - W[p];
        const float e1u = U[c] - U[p], e1v = W[c] - W[p];
        const float etu = U[t] - U[p], etv = W[t] - W[p];
        const float d00 = e0u * e0u + e0v * e0v, d01 = e0u * e1u + e0v * e1v, d02 = e0u * etu + e0v * etv;
        const float d11 = e1u * e1u + e1v * e1v, d12 = e1u * etu + e1v * etv;
        const double inv = 1.0 / (double(d00) * double(d11) - double(d01) * double(d01));
        const double beta = (double(d00) * double(d12) - double(d01) * double(d02)) * inv;
        const double gamma = (double(d11) * double(d02) - double(d01) * double(d12)) * inv;
        return beta > 0 && gamma > 0 && beta + gamma < 1;
    };
    auto same = [&](uint32_t a, uint32_t b) { return U[a] == U[b] && W[a] == W[b]; };
    std::vector<bool> removed(n, false);
    std::vector<uint32_t> out;
    uint32_t cur = 0, prev = n - 1, wraps = 0, cuts = 0;
    while (cuts < n - 3) {
        uint32_t next = (cur + 1) % n;
        while (removed[next]) next = (next + 1) % n;
        bool cut = false;
        if (next < cur && ++wraps == 2) cut = true;
        if (!cut) {
            const double D = 0.5 * ((double(W[next]) - double(W[cur])) * double(U[prev]) +
                                    (double(W[prev]) - double(W[next])) * double(U[cur]) +
                                    (double(W[cur]) - double(W[prev])) * double(U[next]));
            bool ear = !(D > 0);
            for (uint32_t i = 0; ear && i < n; ++i) {
                if (same(i, cur) || same(i, next) || same(i, prev)) continue;
                if (inside(prev, cur, next, i)) ear = false;
            }
            cut = ear;
        }
        if (!cut) {
            prev = cur;
            cur = next;
            continue;
        }
        out.insert(out.end(), {prev, cur, next});
        removed[cur] = true;
        wraps = 0;
        cur = next;
        ++cuts;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (!removed[i]) out.push_back(i);
    return out;
}

// The quadrilateral rule without the shortcut that skips arc cosines.
uint32_t ReferenceQuadSplit(const V3* P) {
    for (uint32_t m = 0; m < 4; ++m) {
        auto dir = [&](uint32_t k) {
            const V3& q = P[(m + k) % 4];
            return NormalizeVector(V3(q.x - P[m].x, q.y - P[m].y, q.z - P[m].z));
        };
        const V3 a = dir(3), b = dir(2), c = dir(1);
        const float s = std::acos(b.x * a.x + b.y * a.y + b.z * a.z) + std::acos(c.x * b.x + c.y * b.y + c.z * b.z);
        if (double(s) > 3.141592653589793) return m;
    }
    return 0;
}

std::vector<uint32_t> TreeEarClip(const std::vector<V3>& P) {
    std::vector<uint32_t> tri;
    EarClip(P.data(), static_cast<uint32_t>(P.size()), tri, 0);
    return tri;
}

// A plane other than the coordinate planes, so that every projection branch gets its turn.
std::vector<V3> Tilt(const std::vector<V3>& P, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(0, 2 * kPi);
    const double a = angle(rng), b = angle(rng);
    std::vector<V3> out;
    for (const V3& p : P) {
        const double x = p.x * std::cos(a) - p.y * std::sin(a), y = p.x * std::sin(a) + p.y * std::cos(a);
        const double z = y * std::sin(b) + p.z * std::cos(b);
        out.emplace_back(float(x + 3), float(y * std::cos(b) - p.z * std::sin(b)), float(z - 1));
    }
    return out;
}

// Simple and counter-clockwise: the angles around the origin rise with gaps below a half turn, so the origin
// sees every edge.
std::vector<V3> StarShaped(uint32_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<V3> P;
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * kPi * (i + 0.9 * unit(rng)) / n;
        const double r = 0.2 + unit(rng);
        P.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
    }
    return P;
}

// Simple, counter-clockwise and far from star-shaped: k teeth of random heights over a bar.
std::vector<V3> Comb(uint32_t k, std::mt19937& rng) {
    std::uniform_real_distribution<float> height(2, 5);
    std::vector<V3> P = {{0, 0, 0}, {float(2 * k), 0, 0}};
    for (uint32_t i = k; i-- > 0;) {
        const float h = height(rng);
        P.insert(P.end(),
                 {{float(2 * i + 2), h, 0}, {float(2 * i + 1), h, 0}, {float(2 * i + 1), 1, 0}, {float(2 * i), 1, 0}});
    }
    return P;
}

// FNV-1a over the corner numbers: pins the triangles of polygons too large for the reference loop.
uint64_t Digest(const std::vector<uint32_t>& tri) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t x : tri)
        for (int b = 0; b < 4; ++b) h = (h ^ ((x >> (8 * b)) & 255)) * 1099511628211ull;
    return h;
}

// n - 2 triangles of corner numbers in range, each a rotation of an increasing triple: the face's cyclic order.
::testing::AssertionResult InFaceOrder(const std::vector<uint32_t>& tri, uint32_t n) {
    if (tri.size() != 3 * size_t(n - 2)) return ::testing::AssertionFailure() << tri.size() / 3 << " triangles";
    for (size_t t = 0; t < tri.size(); t += 3) {
        const uint32_t a = tri[t], b = tri[t + 1], c = tri[t + 2];
        if (a >= n || b >= n || c >= n || (a > b) + (b > c) + (c > a) != 1)
            return ::testing::AssertionFailure() << "triangle " << t / 3 << ": " << a << " " << b << " " << c;
    }
    return ::testing::AssertionSuccess();
}

double Area2(const V3& a, const V3& b, const V3& c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

} // namespace

TEST(Triangulation, Quadrilaterals) {
    struct Case {
        std::vector<V3> corners;
        std::vector<unsigned int> indices;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
        {{{0, 0, 0}, {2, 1, 0}, {0, 2, 0}, {1, 1, 0}}, {3, 0, 1, 3, 1, 2}}, // corner 3 is reflex
        {{{1, 1, 0}, {0, 0, 0}, {2, 1, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3}}, // reflex corner first
        {{{0, 2, 0}, {1, 1, 0}, {0, 0, 0}, {2, 1, 0}}, {1, 2, 3, 1, 3, 0}}, // reflex corner second
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2, 0, 2, 3}}, // all NaN: m stays 0
    };
    for (const Case& c : cases) {
        CObjImporterImpler impler;
        auto r = Build(impler, OnePolygon(impler, c.corners));
        ASSERT_TRUE(r);
        // coincident corners share a position index only when the file says so; here each has its own
        EXPECT_EQ(r->GetIndexArray(), c.indices) << c.corners[0].x << "," << c.corners[0].y;
    }
}

TEST(Triangulation, QuadShortcutAgreesWithTheFullRule) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grid(-3, 3);
    std::uniform_real_distribution<float> real(-1, 1);
    int nReflex = 0;
    for (int k = 0; k < 200000; ++k) {
        V3 P[4];
        for (V3& p : P)
            p = k % 2 ? V3(float(grid(rng)), float(grid(rng)), k % 4 == 1 ? 0.0f : float(grid(rng)))
                      : V3(real(rng), real(rng), k % 4 == 0 ? 0.0f : real(rng) * 1e-3f);
        const uint32_t m = QuadSplitCorner(P);
        ASSERT_EQ(m, ReferenceQuadSplit(P)) << k;
        nReflex += m != 0;
    }
    EXPECT_GT(nReflex, 1000); // the reflex branch was exercised, not only m = 0
}

TEST(Triangulation, ConvexPolygonsFanAroundTheirLastCorner) {
    for (bool bReversed : {false, true}) {
        std::vector<V3> hexagon = Circle(6);
        for (V3& p : hexagon) p = V3(p.x, 0.5f, p.y); // in the x-z plane
        if (bReversed) std::reverse(hexagon.begin(), hexagon.end());
        CObjImporterImpler impler;
        auto r = Build(impler, OnePolygon(impler, hexagon));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetIndexArray(), (std::vector<unsigned int>{5, 0, 1, 5, 1, 2, 5, 2, 3, 3, 4, 5})) << bReversed;
    }
    for (uint32_t n : {5u, 9u, 64u, 1000u}) {
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i + 3 < n; ++i) expected.insert(expected.end(), {n - 1, i, i + 1});
        expected.insert(expected.end(), {n - 3, n - 2, n - 1});
        EXPECT_EQ(TreeEarClip(Circle(n)), expected) << n;
    }
}

TEST(Triangulation, SimplePolygonsGiveTrianglesThatTileThem) {
    std::mt19937 rng(11);
    for (int k = 0; k < 300; ++k) {
        const std::vector<V3> P = k % 2 ? StarShaped(5 + k % 120, rng) : Comb(1 + k % 40, rng);
        const uint32_t n = static_cast<uint32_t>(P.size());
        double area = 0;
        for (uint32_t i = 0; i < n; ++i) area += Area2(V3(0, 0, 0), P[i], P[(i + 1) % n]);
        std::vector<uint32_t> tri;
        EarClip(P.data(), n, tri);
        ASSERT_EQ(tri.size(), 3 * size_t(n - 2)) << k;
        double sum = 0;
        for (size_t t = 0; t < tri.size(); t += 3) {
            const double a = Area2(P[tri[t]], P[tri[t + 1]], P[tri[t + 2]]);
            EXPECT_GE(a, -1e-9 * area) << "triangle against the polygon's winding, case " << k;
            sum += std::fabs(a);
        }
        EXPECT_NEAR(sum, area, 1e-5 * area) << "triangles overlap or leave gaps, case " << k;
    }
}

TEST(Triangulation, TreeAgreesWithThePlainLoop) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> real(-1, 1);
    std::uniform_int_distribution<int> grid(0, 3);
    auto check = [&](const std::vector<V3>& P, const char* what, int k) {
        ASSERT_EQ(TreeEarClip(P), ReferenceEarClip(P)) << what << " " << k << ", n = " << P.size();
        std::vector<uint32_t> plain;
        EarClip(P.data(), static_cast<uint32_t>(P.size()), plain, UINT32_MAX);
        ASSERT_EQ(plain, ReferenceEarClip(P)) << what << " (no tree) " << k;
    };
    for (int k = 0; k < 400; ++k) {
        const uint32_t n = 5 + k % 90;
        check(Tilt(StarShaped(n, rng), rng), "star", k);
        check(Tilt(Comb(1 + k % 30, rng), rng), "comb", k);
        std::vector<V3> random(n), lattice(n), collinear(n);
        for (uint32_t i = 0; i < n; ++i) {
            random[i] = V3(real(rng), real(rng), real(rng) * 0.1f);
            lattice[i] = V3(float(grid(rng)), float(grid(rng)), 0.0f); // repeated points and exact ties
            collinear[i] = V3(float(i % 7), 2.0f * float(i % 7), 0.0f);
        }
        check(random, "non-simple", k);
        check(lattice, "lattice", k);
        check(collinear, "collinear", k);
        std::vector<V3> repeated = StarShaped(n, rng);
        for (uint32_t i = 0; i + 1 < n; i += 3) repeated[i + 1] = repeated[i];
        check(repeated, "repeated corners", k);
    }
    check(std::vector<V3>(40, V3(1, 2, 3)), "one point", 0);
    check(std::vector<V3>(40, V3(NAN, 0, 0)), "NaN", 0);
    // large convex polygons make long thin candidate triangles, where the inside test is badly conditioned
    for (uint32_t n : {3000u, 4099u}) check(Tilt(Circle(n, 100.0f), rng), "circle", int(n));
    check(LatticeConvexPolygon(6000), "lattice convex", 6000);
    std::vector<V3> flower = Circle(2000);
    for (uint32_t i = 0; i < flower.size(); i += 2) flower[i] = V3(flower[i].x * 0.97f, flower[i].y * 0.97f, 0);
    check(flower, "zigzag circle", 0);
}

// The polygons most faces are: a few corners, convex ones (regular, random, far from the origin where the
// test's float differences cancel, with near-collinear runs at the edge of what the fan's proof takes, at huge
// and tiny scales, tilted), repeated corners, and random ones, convex or not.
TEST(Triangulation, SmallPolygonsAgreeWithThePlainLoop) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> real(-1, 1);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> grid(0, 2);
    const float kScales[] = {1.0f, 1e-6f, 1e6f, 1e-25f, 1e25f, 3e-38f};
    for (int k = 0; k < 40000; ++k) {
        const uint32_t n = 4 + k % 29;
        std::vector<V3> P(n);
        const float fOffset = float(k % 1000) * 37.0f;
        // a convex polygon: rising angles, gaps at the kind's size
        std::vector<double> angle(n);
        const double fGap = k % 3 == 0 ? 0.0101 + 0.002 * unit(rng) : 0.3 + unit(rng);
        for (uint32_t i = 0; i < n; ++i) angle[i] = (i ? angle[i - 1] : 0) + fGap * (k % 2 ? 1 : unit(rng));
        const double fSpan = angle[n - 1] + fGap;
        for (uint32_t i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n, b = fSpan > 2 * kPi ? 2 * kPi * angle[i] / fSpan : angle[i];
            switch (k % 8) {
            case 0: P[i] = V3(float(std::cos(a)) + fOffset, float(std::sin(a)), 0.0f); break;
            case 1: P[i] = V3(float(i), float(i) * 0.5f + real(rng) * 1e-6f, real(rng) * 1e-7f); break;
            case 2: P[i] = V3(float(grid(rng)), float(grid(rng)), float(grid(rng))); break;
            case 3: P[i] = V3(real(rng), real(rng), real(rng)); break;
            case 4:
                P[i] = V3(float(std::cos(a)) * (1 + 0.3f * real(rng)), float(std::sin(a)), 1e-3f * real(rng));
                break;
            case 5: P[i] = V3(float(std::cos(b)) * 3 + fOffset * 0.01f, float(std::sin(b)), 0.0f); break;
            case 6: {
                const float s = kScales[(k / 8) % 6];
                P[i] = V3(float(std::cos(b)) * s, float(std::sin(b)) * s * 0.5f, s);
                break;
            }
            default: P[i] = V3(float(std::cos(b)), float(std::sin(b)), float(std::cos(b)) * 0.7f);
            }
        }
        if (k % 8 == 7) P = Tilt(P, rng);
        if (k % 16 == 5) std::swap(P[k % n], P[(k + 1) % n]); // no longer convex
        std::vector<uint32_t> tri;
        EarClip(P.data(), n, tri);
        ASSERT_EQ(tri, ReferenceEarClip(P)) << "case " << k << ", n = " << n;
    }
}

TEST(Triangulation, LargeSimplePolygonsKeepTheFullLoopsTriangles) {
    // Digests of the triangles of the loop that tests every corner it passes: the spiral of four turns and the
    // circle of 100,000 from the plain scan (minutes), the others from the loop before it kept its answers,
    // which they fitted within its budget.
    struct Case {
        const char* name;
        std::vector<V3> P;
        uint64_t digest;
    };
    const Case cases[] = {
        {"circle of 40,000", Circle(40000), 0xdc03d1284320d895},
        {"circle of 40,000, radius 100", Circle(40000, 100.0f), 0x3a5ae35a16061a34},
        {"circle of 100,000", Circle(100000), 0x8f9bec2108bb3577},
        {"spiral of 40,000, one turn", Spiral(40000, 1), 0xb902518fa1ba8dd3},
        {"spiral of 40,000, four turns", Spiral(40000), 0xf2a42c7d4d95028a},
        {"comb of 10,000 teeth", FixedComb(10000), 0x1956caca9e82a430},
        {"star of 40,000", TwoRadiusStar(40000), 0x974b6da442406dfe},
        {"lattice convex of 20,000", LatticeConvexPolygon(20000), 0xa2fb1acb8bbc74e3},
    };
    // beside the digests, their trail names the first 64 triangles that differ
    testdigest::Trail trail(64);
    bool bAllHold = true;
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.P.size());
        std::vector<uint32_t> tri;
        EarClipStats stats;
        EarClip(c.P.data(), n, tri, kEarTreeMinCorners, kEarClipBudgetPerCorner, &stats);
        EXPECT_FALSE(stats.bConvexOnly) << c.name << ": " << stats.nWork / n << " per corner";
        trail.Segment(c.name, 3 * sizeof(uint32_t));
        trail.Bytes(tri.data(), tri.size() * sizeof(uint32_t));
        bAllHold = bAllHold && Digest(tri) == c.digest;
        EXPECT_EQ(Digest(tri), c.digest) << c.name << ": first difference: "
                                         << trail.FirstDifference(testdigest::ReadPins("triangulation.txt"));
        EXPECT_LE(stats.nTests, 3 * uint64_t(n)) << c.name;
    }
    EXPECT_EQ(testdigest::CheckTrail(bAllHold, trail, "triangulation.txt"), "");
}

TEST(Triangulation, HostileFacesCostLinearWorkAndKeepTheFaceOrder) {
    // Shapes that the corner-by-corner loop walked round many times, or whose ear tests scanned most corners:
    // corners in jumbled order (self-crossing), a circle flattened to near-degenerate triangles, corners
    // scattered near a line, a circle that rounding bends inwards at many corners. Each may take at most 3n ear tests
    // and its budget plus the tests after it ran out.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0, 1);
    auto jumbled = [&](std::vector<V3> P) {
        std::shuffle(P.begin(), P.end(), rng);
        return P;
    };
    std::vector<V3> flat = Circle(1000), flatLarge = Circle(100000), nearLine(1000);
    for (V3& p : flat) p = V3(p.x, p.y * 1e-5f, 0);
    for (V3& p : flatLarge) p = V3(p.x, p.y * 1e-5f, 0); // past the budget
    for (V3& p : nearLine) p = V3(unit(rng), unit(rng) * 1e-6f, 0);
    struct Case {
        const char* name;
        std::vector<V3> P;
    };
    const Case cases[] = {
        {"jumbled circle", jumbled(Circle(1000))},
        {"jumbled spiral", jumbled(Spiral(20000))},
        {"flattened circle", flat},
        {"flattened circle of 100,000", flatLarge},
        {"near a line", nearLine},
        {"circle of 250,000", Circle(250000)},
    };
    int nOverBudget = 0;
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.P.size());
        std::vector<uint32_t> tri;
        EarClipStats stats;
        EarClip(c.P.data(), n, tri, kEarTreeMinCorners, kEarClipBudgetPerCorner, &stats);
        EXPECT_TRUE(InFaceOrder(tri, n)) << c.name;
        EXPECT_LE(stats.nTests, 3 * uint64_t(n)) << c.name;
        EXPECT_LE(stats.nWork, uint64_t(kEarClipBudgetPerCorner + 64) * n) << c.name;
        nOverBudget += stats.bConvexOnly;
    }
    EXPECT_GT(nOverBudget, 0); // the budget's way out was taken, not only the full test
}

TEST(Triangulation, PastTheBudgetConvexCornersAreCut) {
    // With no budget the loop cuts on convexity alone: on an exactly convex polygon, what the full test gives.
    const std::vector<V3> convex = LatticeConvexPolygon(2000);
    std::vector<uint32_t> full, convexOnly;
    EarClip(convex.data(), 2000, full, 0);
    EarClipStats stats;
    EarClip(convex.data(), 2000, convexOnly, 0, 0, &stats);
    EXPECT_TRUE(stats.bConvexOnly);
    EXPECT_EQ(convexOnly, full);
    std::mt19937 rng(9);
    for (const std::vector<V3>& P : {FixedComb(500), Spiral(2000), Comb(300, rng)}) {
        std::vector<uint32_t> tri;
        EarClip(P.data(), static_cast<uint32_t>(P.size()), tri, 0, 0);
        EXPECT_TRUE(InFaceOrder(tri, static_cast<uint32_t>(P.size())));
    }
}
