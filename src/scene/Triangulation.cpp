// Triangulation of faces beyond triangles. Quadrilaterals split at their reflex corner, if any. Larger polygons
// are ear-clipped in the coordinate plane that their area vector faces; the loop and its float arithmetic are
// fixed so that the same polygon always gives the same triangles. Ear clipping rests on Meisters' two-ears
// theorem ("Polygons have ears", 1975); the k-d tree is Bentley's (1975), its box bound our own (below).
//
// The ear test checks every corner of the polygon against the candidate triangle, which is quadratic in the
// corner count. For large polygons a k-d tree over the projected corners skips whole boxes of them: a box is
// skipped only when bounds on the test's own float arithmetic (every rounding step is monotone) prove that no
// point of the box can pass it, so the triangles stay exactly those of the full scan. Plain bounding-box culling
// would not do: on the long thin triangles of a large convex polygon the test is badly conditioned, and points
// far from the triangle can pass it.
//
// The loop keeps each corner's answer until a neighbour is cut, and skips the known non-ears in one step, so a
// polygon of n corners has at most 3n ear tests however often the loop walks round it. Past a work budget
// linear in n (hostile faces: near-degenerate or self-crossing ones over shared vertices) the test is the
// convexity test alone, which keeps the cost linear and the triangles n - 2 with the face's winding.
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/scene.h"

namespace {

using V3 = orv::CVec3<float>;

#if !defined(__SSE2__)
V3 Sub(const V3& a, const V3& b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
#endif

struct Point2 {
    float u, v;
};

bool SamePoint(const Point2& a, const Point2& b) { return a.u == b.u && a.v == b.v; }

// The inside test for one triangle (Qp, Qc, Qn), with what does not depend on the tested point computed once.
class TriangleTest {
public:
    // The box bounds are needed by the tree only.
    TriangleTest(const Point2& p, const Point2& c, const Point2& n, bool bBounds) : m_p(p) {
        m_e0u = n.u - p.u;
        m_e0v = n.v - p.v;
        m_e1u = c.u - p.u;
        m_e1v = c.v - p.v;
        m_d00 = m_e0u * m_e0u + m_e0v * m_e0v;
        m_d01 = m_e0u * m_e1u + m_e0v * m_e1v;
        m_d11 = m_e1u * m_e1u + m_e1v * m_e1v;
        m_inv = 1.0 / (double(m_d00) * m_d11 - double(m_d01) * m_d01);
        // before rounding, beta's numerator d00 d12 - d01 d02 is (d00 E1 - d01 E0) . (t - Qp); gamma's likewise
        m_gBu = double(m_d00) * m_e1u - double(m_d01) * m_e0u;
        m_gBv = double(m_d00) * m_e1v - double(m_d01) * m_e0v;
        m_gGu = double(m_d11) * m_e0u - double(m_d01) * m_e1u;
        m_gGv = double(m_d11) * m_e0v - double(m_d01) * m_e1v;
        if (bBounds) PrepareBounds();
    }

    // A degenerate triangle divides by zero (or by an overflowed determinant): every beta and gamma is then
    // infinite, zero times infinite (NaN) or zero, and no point passes.
    bool CanContainAny() const { return std::isfinite(m_inv) && m_inv != 0.0; }

    bool Inside(const Point2& t) const {
        const float etu = t.u - m_p.u, etv = t.v - m_p.v;
        const float d02 = m_e0u * etu + m_e0v * etv;
        const float d12 = m_e1u * etu + m_e1v * etv;
        const double beta = (double(m_d00) * d12 - double(m_d01) * d02) * m_inv;
        const double gamma = (double(m_d11) * d02 - double(m_d01) * d12) * m_inv;
        return beta > 0 && gamma > 0 && beta + gamma < 1;
    }

    // Whether any of the points passes Inside, those at the triangle's own corners left out. The loop has no
    // early exit and no short cut, so that it vectorises.
    bool AnyInside(const float* __restrict pU, const float* __restrict pV, uint32_t nCount, const Point2& c,
                   const Point2& n) const {
        const float pu = m_p.u, pv = m_p.v, e0u = m_e0u, e0v = m_e0v, e1u = m_e1u, e1v = m_e1v;
        const double d00 = m_d00, d01 = m_d01, d11 = m_d11, inv = m_inv;
        int nAny = 0;
        for (uint32_t k = 0; k < nCount; ++k) {
            const float tu = pU[k], tv = pV[k];
            const float etu = tu - pu, etv = tv - pv;
            const float d02 = e0u * etu + e0v * etv;
            const float d12 = e1u * etu + e1v * etv;
            const double beta = (d00 * d12 - d01 * d02) * inv;
            const double gamma = (d11 * d02 - d01 * d12) * inv;
            const int nOwn = ((tu == pu) & (tv == pv)) | ((tu == c.u) & (tv == c.v)) | ((tu == n.u) & (tv == n.v));
            nAny |= (beta > 0) & (gamma > 0) & (beta + gamma < 1) & !nOwn;
        }
        return nAny != 0;
    }

    // True only when no point of the box passes Inside. Bounding each float step by interval arithmetic is
    // useless here: beta's numerator cancels two large terms. Instead each numerator is taken as a linear
    // function of the rounded offset Et (its range over a box comes from the box's corners), plus the rounding
    // of the float dot products: two roundings of at most 2^-24, bounded by the box's distance from Qp. The
    // rounding of Et itself is common to both dot products and cancels like Et does, so it only widens the
    // linear range. The 1e-12 terms cover the double roundings, the 1e-44 underflow. A
    // point whose arithmetic overflows gets an infinite or NaN beta or gamma and never passes.
    bool ExcludesBox(float u0, float v0, float u1, float v1) const {
        const double du0 = double(u0) - m_p.u, du1 = double(u1) - m_p.u;
        const double dv0 = double(v0) - m_p.v, dv1 = double(v1) - m_p.v;
        const double cu = 0.5 * (du0 + du1), cv = 0.5 * (dv0 + dv1); // box centre and half sides
        const double hu = 0.5 * (du1 - du0), hv = 0.5 * (dv1 - dv0);
        const double mu = (std::fabs(cu) + hu) * (1 + 1e-12), mv = (std::fabs(cv) + hv) * (1 + 1e-12);
        if (OutsideSlab(m_e0u, m_e0v, m_s0lo, m_s0hi, cu, cv, hu, hv, mu, mv)) return true;
        if (OutsideSlab(m_e1u, m_e1v, m_s1lo, m_s1hi, cu, cv, hu, hv, mu, mv)) return true;
        const double bC = m_gBu * cu + m_gBv * cv, gC = m_gGu * cu + m_gGv * cv, sC = bC + gC;
        const double bR = m_hBu * hu + m_hBv * hv + m_wBu * mu + m_wBv * mv + m_fTiny;
        const double gR = m_hGu * hu + m_hGv * hv + m_wGu * mu + m_wGv * mv + m_fTiny;
        const double sR = m_hSu * hu + m_hSv * hv + m_wSu * mu + m_wSv * mv + 2 * m_fTiny;
        // beta and gamma are both positive only when both numerators have the sign of inv
        if (m_inv > 0) {
            if (bC + bR <= 0 || gC + gR <= 0) return true;
            return (sC - sR) * m_inv >= 1 + 1e-9; // beta + gamma >= 1 whatever the last roundings
        }
        if (bC - bR >= 0 || gC - gR >= 0) return true;
        return (sC + sR) * m_inv >= 1 + 1e-9;
    }

private:
    // The double steps of the test are exact products and a few roundings, so beta and gamma are within a few
    // units of 2^-53 of the exact beta' and gamma' of the float dot products d02 and d12. Solving those for d02
    // gives d02 = d01 beta' + d00 gamma': a passing point has d02 within the range of 0, d01 and d00, and d12
    // within that of 0, d01 and d11. Unlike beta's numerator, d02 is only a rounding or three away from
    // E0 . (t - Qp), so this slab stays narrow however thin the triangle: on a near-degenerate triangle, where
    // the bounds below let every box through, it keeps all but the boxes around the triangle's own length.
    static bool OutsideSlab(float eu, float ev, double lo, double hi, double cu, double cv, double hu, double hv,
                            double mu, double mv) {
        const double au = std::fabs(double(eu)), av = std::fabs(double(ev));
        const double c = double(eu) * cu + double(ev) * cv;
        const double r = au * hu + av * hv + (3.01 * 0x1p-24 + 1e-12) * (au * mu + av * mv) + 1e-44;
        return c + r < lo || c - r > hi;
    }

    // The box-independent parts of ExcludesBox: the linear terms' half-range factors |g| and the widening per
    // unit of distance from Qp, for the dot-product roundings (kRound) and for the rounding of Et and of the
    // double arithmetic (kLinear).
    void PrepareBounds() {
        const double kRound = 2.01 * 0x1p-24 + 1e-12, kLinear = 0x1p-24 + 1e-12;
        const double a0u = std::fabs(double(m_e0u)) * kRound, a0v = std::fabs(double(m_e0v)) * kRound;
        const double a1u = std::fabs(double(m_e1u)) * kRound, a1v = std::fabs(double(m_e1v)) * kRound;
        const double d00 = m_d00, d11 = m_d11, ad01 = std::fabs(double(m_d01));
        m_hBu = std::fabs(m_gBu), m_hBv = std::fabs(m_gBv);
        m_hGu = std::fabs(m_gGu), m_hGv = std::fabs(m_gGv);
        m_hSu = std::fabs(m_gBu + m_gGu), m_hSv = std::fabs(m_gBv + m_gGv);
        m_wBu = d00 * a1u + ad01 * a0u + kLinear * m_hBu, m_wBv = d00 * a1v + ad01 * a0v + kLinear * m_hBv;
        m_wGu = d11 * a0u + ad01 * a1u + kLinear * m_hGu, m_wGv = d11 * a0v + ad01 * a1v + kLinear * m_hGv;
        m_wSu = m_wBu + m_wGu + kLinear * m_hSu, m_wSv = m_wBv + m_wGv + kLinear * m_hSv;
        m_fTiny = (d00 + d11 + 2 * ad01) * 1e-44;
        const double fSlack0 = 1e-12 * (d00 + ad01), fSlack1 = 1e-12 * (d11 + ad01);
        m_s0lo = std::min(0.0, double(m_d01)) - fSlack0, m_s0hi = std::max(d00, double(m_d01)) + fSlack0;
        m_s1lo = std::min(0.0, double(m_d01)) - fSlack1, m_s1hi = std::max(d11, double(m_d01)) + fSlack1;
    }

    Point2 m_p;
    float m_e0u, m_e0v, m_e1u, m_e1v;
    float m_d00, m_d01, m_d11;
    double m_inv;
    double m_gBu, m_gBv, m_gGu, m_gGv;
    double m_hBu, m_hBv, m_hGu, m_hGv, m_hSu, m_hSv;
    double m_wBu, m_wBv, m_wGu, m_wGv, m_wSu, m_wSv;
    double m_fTiny;
    double m_s0lo, m_s0hi, m_s1lo, m_s1hi; // where d02 and d12 of a passing point lie
};

// Ear clipping's work in units of one point put through the inside test: roughly what a box of the tree and a
// candidate's own set-up cost next to it.
constexpr uint64_t kWorkPerBox = 4, kWorkPerTest = 16;

// A static k-d tree over the projected corners, removed ones included (the ear test sees them all).
class PointTree {
public:
    void Build(const Point2* Q, uint32_t n) {
        m_pQ = Q;
        m_order.clear();
        // a point with a NaN coordinate never passes the inside test, so the tree can leave it out
        for (uint32_t i = 0; i < n; ++i)
            if (!std::isnan(Q[i].u) && !std::isnan(Q[i].v)) m_order.push_back(i);
        m_nodes.clear();
        if (m_order.empty()) return;
        // Repeated points answer the test alike (it sees only coordinates, and compares with ==): one of each
        // is enough, so that a face cycling through a few vertices does not make every query scan them all.
        std::sort(m_order.begin(), m_order.end(),
                  [&](uint32_t a, uint32_t b) { return Q[a].u < Q[b].u || (Q[a].u == Q[b].u && Q[a].v < Q[b].v); });
        m_order.erase(
            std::unique(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) { return SamePoint(Q[a], Q[b]); }),
            m_order.end());
        m_nodes.resize(1);
        BuildNode(0, 0, static_cast<uint32_t>(m_order.size()));
        // the leaves' points side by side in tree order, for a tight loop over them
        m_u.resize(m_order.size());
        m_v.resize(m_order.size());
        for (size_t k = 0; k < m_order.size(); ++k) m_u[k] = Q[m_order[k]].u, m_v[k] = Q[m_order[k]].v;
    }

    // Whether a corner other than those at the triangle's own points passes the inside test. nWork grows by
    // the boxes and points looked at.
    bool AnyInside(const TriangleTest& test, const Point2& c, const Point2& n, uint64_t& nWork) const {
        if (m_nodes.empty()) return false;
        uint32_t stack[64];
        uint32_t nTop = 0;
        stack[nTop++] = 0;
        while (nTop) {
            const Node& node = m_nodes[stack[--nTop]];
            nWork += kWorkPerBox;
            if (test.ExcludesBox(node.u0, node.v0, node.u1, node.v1)) continue;
            if (node.nLeft == 0) {
                nWork += node.nCount;
                if (test.AnyInside(m_u.data() + node.nFirst, m_v.data() + node.nFirst, node.nCount, c, n)) return true;
                continue;
            }
            stack[nTop++] = node.nLeft;
            stack[nTop++] = node.nLeft + 1;
        }
        return false;
    }

private:
    static constexpr uint32_t kLeafSize = 64;

    struct Node {
        float u0, v0, u1, v1;
        uint32_t nFirst, nCount;
        uint32_t nLeft; // children at nLeft and nLeft + 1; 0 for a leaf
    };

    void BuildNode(uint32_t nSlot, uint32_t nFirst, uint32_t nCount) {
        const Point2* Q = m_pQ;
        const Point2& q0 = Q[m_order[nFirst]];
        Node node{q0.u, q0.v, q0.u, q0.v, nFirst, nCount, 0};
        for (uint32_t k = nFirst; k < nFirst + nCount; ++k) {
            const Point2& q = Q[m_order[k]];
            node.u0 = std::min(node.u0, q.u);
            node.v0 = std::min(node.v0, q.v);
            node.u1 = std::max(node.u1, q.u);
            node.v1 = std::max(node.v1, q.v);
        }
        if (nCount > kLeafSize) {
            // split the longer side at the median; depth stays below 32 for any 32-bit count
            const bool bByU = double(node.u1) - node.u0 >= double(node.v1) - node.v0;
            const uint32_t nHalf = nCount / 2;
            auto first = m_order.begin() + nFirst;
            std::nth_element(first, first + nHalf, first + nCount,
                             [&](uint32_t a, uint32_t b) { return bByU ? Q[a].u < Q[b].u : Q[a].v < Q[b].v; });
            node.nLeft = static_cast<uint32_t>(m_nodes.size());
            m_nodes.resize(m_nodes.size() + 2);
            BuildNode(node.nLeft, nFirst, nHalf);
            BuildNode(node.nLeft + 1, nFirst + nHalf, nCount - nHalf);
        }
        m_nodes[nSlot] = node;
    }

    const Point2* m_pQ = nullptr;
    std::vector<uint32_t> m_order;
    std::vector<Node> m_nodes;
    std::vector<float> m_u, m_v;
};

// Corners projected onto the plane that the polygon's area vector faces most, ordered counter-clockwise.
void Project(const V3* P, uint32_t n, Point2* Q) {
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    for (uint32_t i = 0, i1 = 1 % n, i2 = 2 % n; i < n; ++i) {
        const V3& a = P[i];
        const V3& b = P[i1];
        const V3& c = P[i2];
        i1 = i2;
        i2 = i2 + 1 < n ? i2 + 1 : 0;
        nx = nx + b.y * (c.z - a.z);
        ny = ny + b.z * (c.x - a.x);
        nz = nz + b.x * (c.y - a.y);
    }
    const float ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    int nU, nV; // 0 x, 1 y, 2 z
    float s;
    if (ax > ay && ax > az) {
        nU = 1, nV = 2, s = nx;
    } else if (ax > ay) {
        nU = 0, nV = 1, s = nz;
    } else if (ay > az) {
        nU = 2, nV = 0, s = ny;
    } else {
        nU = 0, nV = 1, s = nz;
    }
    if (s < 0) std::swap(nU, nV);
    for (uint32_t i = 0; i < n; ++i) {
        const float c[3] = {P[i].x, P[i].y, P[i].z};
        Q[i] = Point2{c[nU], c[nV]};
    }
}

// Corner numbers in ascending order, a 64-ary tree of bits: the first set number at or after any other, and
// setting or clearing one, each in a step per level (at most six for 32-bit numbers).
class CornerSet {
public:
    void Reset(uint32_t n) {
        m_levels.clear();
        m_words.clear();
        size_t nBits = n;
        do {
            const size_t nWords = (nBits + 63) / 64;
            m_levels.push_back(m_words.size());
            m_words.resize(m_words.size() + nWords, 0);
            nBits = nWords;
        } while (nBits > 1);
        m_levels.push_back(m_words.size());
    }

    void Insert(uint32_t i) {
        for (size_t l = 0; l + 1 < m_levels.size(); ++l, i >>= 6) {
            uint64_t& w = m_words[m_levels[l] + (i >> 6)];
            const bool bHadAny = w != 0;
            w |= uint64_t(1) << (i & 63);
            if (bHadAny) return;
        }
    }

    void Erase(uint32_t i) {
        for (size_t l = 0; l + 1 < m_levels.size(); ++l, i >>= 6) {
            uint64_t& w = m_words[m_levels[l] + (i >> 6)];
            w &= ~(uint64_t(1) << (i & 63));
            if (w != 0) return;
        }
    }

    bool Contains(uint32_t i) const { return (m_words[i >> 6] >> (i & 63)) & 1; }

    // The least member >= i, or UINT32_MAX when there is none.
    uint32_t NextFrom(uint32_t i) const {
        const size_t nTop = m_levels.size() - 1;
        size_t l = 0;
        uint64_t pos = i;
        for (;; ++l) {
            if (l == nTop) return UINT32_MAX;
            const uint64_t w = pos >> 6;
            if (m_levels[l] + w < m_levels[l + 1]) {
                const uint64_t bits = m_words[m_levels[l] + w] & (~uint64_t(0) << (pos & 63));
                if (bits) {
                    pos = (w << 6) | uint64_t(__builtin_ctzll(bits));
                    break;
                }
            }
            pos = w + 1; // the words after w are the bits after w one level up
        }
        while (l-- > 0) pos = (pos << 6) | uint64_t(__builtin_ctzll(m_words[m_levels[l] + pos]));
        return static_cast<uint32_t>(pos);
    }

private:
    std::vector<size_t> m_levels; // where each level's words start, and the end
    std::vector<uint64_t> m_words;
};

// The same for a polygon of at most 64 corners, in one word.
class CornerWord {
public:
    static constexpr uint32_t kMax = 64;
    void Reset(uint32_t) { m_bits = 0; }
    void Insert(uint32_t i) { m_bits |= uint64_t(1) << i; }
    void Erase(uint32_t i) { m_bits &= ~(uint64_t(1) << i); }
    bool Contains(uint32_t i) const { return (m_bits >> i) & 1; }
    uint32_t NextFrom(uint32_t i) const {
        const uint64_t bits = i < kMax ? m_bits & (~uint64_t(0) << i) : 0;
        return bits ? static_cast<uint32_t>(__builtin_ctzll(bits)) : UINT32_MAX;
    }

private:
    uint64_t m_bits = 0;
};

// A small polygon's corners live on the stack, a large one's on the heap.
template <class T>
struct HeapArray {
    std::vector<T> v;
    void Resize(uint32_t n) { v.resize(n); }
    T* data() { return v.data(); }
    T& operator[](size_t i) { return v[i]; }
    const T& operator[](size_t i) const { return v[i]; }
};
template <class T>
struct StackArray {
    T a[CornerWord::kMax];
    void Resize(uint32_t) {}
    T* data() { return a; }
    T& operator[](size_t i) { return a[i]; }
    const T& operator[](size_t i) const { return a[i]; }
};

// The ear test's convexity term: positive when (p, c, n) turns clockwise.
double NegativeArea(const Point2& qp, const Point2& qc, const Point2& qn) {
    return 0.5 * ((double(qn.v) - double(qc.v)) * double(qp.u) + (double(qp.v) - double(qn.v)) * double(qc.u) +
                  (double(qc.v) - double(qp.v)) * double(qn.u));
}

// Whether no corner can pass the inside test of any triangle of the fan around the last corner, proved without running
// the tests. The tests see the corners only as their float offsets w_j = Q_j - Q_{n-1}. When the w_j turn
// counter-clockwise within a half turn, each angle between two of them has a sine of at least kFanSine, so a corner
// before the fan triangle's first lies beyond its first edge and one after its last beyond its second: gamma's
// numerator (beta's) is cross(e1, e0) cross(e1, w) before rounding, at least kFanSine^2 |e1|^2 |e0| |w| in size, while
// each float dot product it is made of is within about 2u |x| |y| of its value (u = 2^-24), which moves it by at most
// about 8u |e1|^2 |e0| |w|; the determinant stays positive the same way, and the double steps round without changing a
// sign. The bounds on |w| keep the float steps from overflow and from underflow's absolute errors.
constexpr double kFanSine = 0.01; // its square, 1e-4, is some 200 times the 8u the argument needs

bool FanIsClear(const Point2* Q, uint32_t n) {
    const Point2& p = Q[n - 1];
    float wu[CornerWord::kMax], wv[CornerWord::kMax];
    double len2[CornerWord::kMax];
    for (uint32_t j = 0; j + 1 < n; ++j) {
        wu[j] = Q[j].u - p.u;
        wv[j] = Q[j].v - p.v;
        if (!(std::fabs(wu[j]) <= 0x1p40f && std::fabs(wv[j]) <= 0x1p40f)) return false; // NaN fails too
        len2[j] = double(wu[j]) * wu[j] + double(wv[j]) * wv[j];
        if (!(len2[j] >= 0x1p-100)) return false;
    }
    // exact products, one rounding: the sign is exact
    auto cross = [&](uint32_t a, uint32_t b) { return double(wu[a]) * wv[b] - double(wv[a]) * wu[b]; };
    const double k2 = kFanSine * kFanSine;
    for (uint32_t j = 1; j + 1 < n; ++j) {
        if (!(cross(0, j) > 0)) return false; // within the half turn after w_0
        const double s = cross(j - 1, j);
        if (!(s > 0 && s * s >= k2 * len2[j - 1] * len2[j])) return false;
    }
    const double s = cross(0, n - 2);
    return s * s >= k2 * len2[0] * len2[n - 2];
}

// The clipping loop with the ear test's answers kept. Whether a corner is an ear depends only on the corner and
// its two live neighbours, so an answer holds until a neighbour is cut. The loop walks forward from where it
// stands to the first corner not yet tested since its neighbours last changed, skipping the known non-ears in
// a step; it stops at the last live corner on its way, where a walk
// wraps, and counts the wrap as a step-by-step walk would. So it cuts exactly the triangles of the loop that
// tests every corner it passes, while each corner is tested at most once more than it has neighbours cut.
// kSmall: at most CornerWord::kMax corners and no tree, nothing allocated.
template <bool kSmall>
class EarClipper {
public:
    EarClipper(const V3* P, uint32_t n, uint32_t nTreeMin, uint32_t nBudgetPerCorner)
        : m_n(n), m_bTree(!kSmall && n >= nTreeMin) {
        m_Q.Resize(n);
        m_succ.Resize(n);
        m_pred.Resize(n);
        Project(P, n, m_Q.data());
        for (uint32_t i = 0; i < n; ++i) {
            m_succ[i] = i + 1 < n ? i + 1 : 0;
            m_pred[i] = i > 0 ? i - 1 : n - 1;
        }
        m_candidates.Reset(n);
        for (uint32_t i = 0; i < n; ++i) m_candidates.Insert(i);
        if (m_bTree) m_tree.Build(m_Q.data(), n);
        m_nBudget = uint64_t(nBudgetPerCorner) * n;
    }

    void Run(std::vector<uint32_t>& tri) {
        tri.reserve(tri.size() + 3 * size_t(m_n - 2));
        if (kSmall && RunFan(tri)) return;
        uint32_t cur = 0, nWraps = 0;
        for (uint32_t nCuts = 0; nCuts + 3 < m_n; ++nCuts) {
            uint32_t c;
            for (;;) {
                if (m_bTree && m_nWork > m_nBudget && !m_bConvexOnly) ConvexOnlyFromNowOn();
                c = m_candidates.NextFrom(cur);
                if (c < m_last) {
                    if (IsEar(c)) break;
                    cur = c + 1;
                    continue;
                }
                // after two passes over the start without an ear the polygon is cut where it stands
                c = m_last;
                if (++nWraps == 2 || IsEar(c)) break;
                cur = m_first;
            }
            cur = Cut(c, tri);
            nWraps = 0;
        }
        uint32_t last[3] = {cur, m_succ[cur], m_succ[m_succ[cur]]};
        std::sort(last, last + 3);
        tri.insert(tri.end(), last, last + 3);
    }

    EarClipStats Stats() const {
        EarClipStats stats;
        stats.nTests = m_nTests;
        stats.nWork = m_nWork;
        stats.bConvexOnly = m_bConvexOnly;
        return stats;
    }

private:
    // A polygon whose every ear test would pass, as FanIsClear proves: the loop would cut corner 0, 1, ... in
    // turn, each an ear of the last corner, and end with the last three. The same triangles and counts.
    bool RunFan(std::vector<uint32_t>& tri) {
        const uint32_t n = m_n;
        if (n < 4 || !FanIsClear(m_Q.data(), n)) return false;
        for (uint32_t i = 0; i + 3 < n; ++i)
            if (NegativeArea(m_Q[n - 1], m_Q[i], m_Q[i + 1]) > 0) return false;
        const size_t nStart = tri.size();
        tri.resize(nStart + 3 * size_t(n - 2));
        uint32_t* pOut = tri.data() + nStart;
        for (uint32_t i = 0; i + 3 < n; ++i, pOut += 3) pOut[0] = n - 1, pOut[1] = i, pOut[2] = i + 1;
        pOut[0] = n - 3, pOut[1] = n - 2, pOut[2] = n - 1;
        m_nTests += n - 3;
        m_nWork += (kWorkPerTest + n) * (n - 3);
        return true;
    }

    // A corner found to be an ear is cut at once, so a candidate's answer is never kept, only a non-ear's.
    bool IsEar(uint32_t c) {
        if (!m_candidates.Contains(c)) return false;
        const bool bEar = TestEar(m_pred[c], c, m_succ[c]);
        if (!bEar) m_candidates.Erase(c);
        return bEar;
    }

    // Emits (pred, c, succ), unlinks c and leaves its neighbours to be tested anew; returns c's successor.
    uint32_t Cut(uint32_t c, std::vector<uint32_t>& tri) {
        const uint32_t p = m_pred[c], nx = m_succ[c];
        tri.push_back(p);
        tri.push_back(c);
        tri.push_back(nx);
        m_succ[p] = nx;
        m_pred[nx] = p;
        m_candidates.Erase(c);
        if (c == m_last) m_last = p;
        if (c == m_first) m_first = nx;
        m_candidates.Insert(p);
        m_candidates.Insert(nx);
        return nx;
    }

    // The answers found so far were given by the full test; from now on they are the convexity test's.
    void ConvexOnlyFromNowOn() {
        m_bConvexOnly = true;
        uint32_t k = m_first;
        do {
            m_candidates.Insert(k);
            k = m_succ[k];
        } while (k != m_first);
    }

    bool TestEar(uint32_t p, uint32_t c, uint32_t nx) {
        ++m_nTests;
        m_nWork += kWorkPerTest;
        const Point2 &qp = m_Q[p], &qc = m_Q[c], &qn = m_Q[nx];
        if (NegativeArea(qp, qc, qn) > 0) return false;
        if (m_bConvexOnly) return true;
        const TriangleTest test(qp, qc, qn, m_bTree);
        if (!test.CanContainAny()) return true;
        if (m_bTree) return !m_tree.AnyInside(test, qc, qn, m_nWork);
        // Corners at the triangle's own points are left out: its three by number, any other at one of them only
        // once it passes, which few do.
        for (uint32_t i = 0; i < m_n; ++i) {
            if (i == p || i == c || i == nx) continue;
            const Point2& t = m_Q[i];
            if (test.Inside(t) && !SamePoint(t, qp) && !SamePoint(t, qc) && !SamePoint(t, qn)) {
                m_nWork += i;
                return false;
            }
        }
        m_nWork += m_n;
        return true;
    }

    template <class T>
    using Array = typename std::conditional<kSmall, StackArray<T>, HeapArray<T>>::type;

    const uint32_t m_n;
    const bool m_bTree;
    Array<Point2> m_Q;
    Array<uint32_t> m_succ, m_pred; // live neighbours
    // live corners not known to be no ear: untested since their neighbours last changed
    typename std::conditional<kSmall, CornerWord, CornerSet>::type m_candidates;
    PointTree m_tree;
    uint32_t m_first = 0, m_last = m_n - 1;
    uint64_t m_nTests = 0, m_nWork = 0, m_nBudget = 0;
    bool m_bConvexOnly = false;
};

} // namespace

#if defined(__SSE2__)
// NormalizeVector in each lane: the same operations in the same order, so the same bits.
void NormalizeLanes(__m128& X, __m128& Y, __m128& Z) {
    const __m128 L = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(X, X), _mm_mul_ps(Y, Y)), _mm_mul_ps(Z, Z)));
    const __m128 bShort = _mm_cmplt_ps(L, _mm_set1_ps(std::numeric_limits<float>::epsilon()));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128 inv = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(one, _mm_cvtps_pd(L))),
                                     _mm_cvtpd_ps(_mm_div_pd(one, _mm_cvtps_pd(_mm_movehl_ps(L, L)))));
    // a short vector normalises to zero
    X = _mm_andnot_ps(bShort, _mm_mul_ps(X, inv));
    Y = _mm_andnot_ps(bShort, _mm_mul_ps(Y, inv));
    Z = _mm_andnot_ps(bShort, _mm_mul_ps(Z, inv));
}

// Lane m takes lane m + k (mod 4).
template <int k>
__m128 Rotate(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE((3 + k) & 3, (2 + k) & 3, (1 + k) & 3, k & 3));
}

// x1 y1 + x2 y2 + x3 y3 in each lane, in that order.
__m128 DotLanes(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}
#endif

uint32_t QuadSplitCorner(const V3* P) {
    // Corner m looks along its two edges and its diagonal. Each edge serves two corners and each diagonal two,
    // in opposite directions, and negating a vector negates its normalised form exactly (only a zero's sign can
    // differ, which no dot product, sum or arc cosine here tells apart): the edges' and diagonals' normalisations
    // serve every corner. Of corner m, a is back along its edge from m - 1, b along its diagonal, c along its
    // edge to m + 1.
    float ba[4], cb[4];
#if defined(__SSE2__)
    // the four corners in the four lanes
    const __m128 Px = _mm_setr_ps(P[0].x, P[1].x, P[2].x, P[3].x);
    const __m128 Py = _mm_setr_ps(P[0].y, P[1].y, P[2].y, P[3].y);
    const __m128 Pz = _mm_setr_ps(P[0].z, P[1].z, P[2].z, P[3].z);
    __m128 Ex = _mm_sub_ps(Rotate<1>(Px), Px), Ey = _mm_sub_ps(Rotate<1>(Py), Py), Ez = _mm_sub_ps(Rotate<1>(Pz), Pz);
    NormalizeLanes(Ex, Ey, Ez);
    // corner m towards corner m + 2: the diagonals, and from corners 2 and 3 the same negated
    __m128 Dx = _mm_sub_ps(Rotate<2>(Px), Px), Dy = _mm_sub_ps(Rotate<2>(Py), Py), Dz = _mm_sub_ps(Rotate<2>(Pz), Pz);
    NormalizeLanes(Dx, Dy, Dz);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 Ax = _mm_xor_ps(Rotate<3>(Ex), sign), Ay = _mm_xor_ps(Rotate<3>(Ey), sign),
                 Az = _mm_xor_ps(Rotate<3>(Ez), sign);
    _mm_storeu_ps(ba, DotLanes(Dx, Dy, Dz, Ax, Ay, Az));
    _mm_storeu_ps(cb, DotLanes(Ex, Ey, Ez, Dx, Dy, Dz));
#else
    V3 edge[4]; // corner m towards corner m + 1
    for (uint32_t m = 0; m < 4; ++m) edge[m] = NormalizeVector(Sub(P[(m + 1) & 3], P[m]));
    const V3 diag[2] = {NormalizeVector(Sub(P[2], P[0])), NormalizeVector(Sub(P[3], P[1]))};
    for (uint32_t m = 0; m < 4; ++m) {
        const V3& e = edge[(m + 3) & 3];
        const V3 a(-e.x, -e.y, -e.z);
        const V3& d = diag[m & 1];
        const V3 b = m < 2 ? d : V3(-d.x, -d.y, -d.z);
        const V3& c = edge[m];
        ba[m] = Dot(b, a);
        cb[m] = Dot(c, b);
    }
#endif
    for (uint32_t m = 0; m < 4; ++m) {
        // acos x + acos y <= pi - (x + y) on [-1, 1], so a clearly positive sum cannot exceed pi: most convex
        // corners need no arc cosine
        if (double(ba[m]) + double(cb[m]) >= 1e-3) continue;
        const float s = std::acos(ba[m]) + std::acos(cb[m]);
        if (double(s) > 3.141592653589793) return m;
    }
    return 0;
}

void EarClip(const V3* P, uint32_t n, std::vector<uint32_t>& tri, uint32_t nTreeMin, uint32_t nBudgetPerCorner,
             EarClipStats* pStats) {
    if (n <= CornerWord::kMax && n < nTreeMin) {
        EarClipper<true> clipper(P, n, nTreeMin, nBudgetPerCorner);
        clipper.Run(tri);
        if (pStats) *pStats = clipper.Stats();
        return;
    }
    EarClipper<false> clipper(P, n, nTreeMin, nBudgetPerCorner);
    clipper.Run(tri);
    if (pStats) *pStats = clipper.Stats();
}
