// Triangulation of faces beyond triangles. Quadrilaterals split at their reflex corner, if any. Larger polygons
// are ear-clipped in the coordinate plane that their area vector faces; the loop and its float arithmetic are
// fixed so that the same polygon always gives the same triangles.
//
// The ear test checks every corner of the polygon against the candidate triangle, which is quadratic in the
// corner count. For large polygons a k-d tree over the projected corners skips whole boxes of them: a box is
// skipped only when bounds on the test's own float arithmetic (every rounding step is monotone) prove that no
// point of the box can pass it, so the triangles stay exactly those of the full scan. Plain bounding-box culling
// would not do: on the long thin triangles of a large convex polygon the test is badly conditioned, and points
// far from the triangle can pass it.
#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace {

using V3 = orv::CVec3<float>;

V3 Sub(const V3& a, const V3& b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Point2 {
    float u, v;
};

bool SamePoint(const Point2& a, const Point2& b) { return a.u == b.u && a.v == b.v; }

// The inside test for one triangle (Qp, Qc, Qn), with what does not depend on the tested point computed once.
class TriangleTest {
public:
    TriangleTest(const Point2& p, const Point2& c, const Point2& n) : m_p(p) {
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
        PrepareBounds();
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
    }

    Point2 m_p;
    float m_e0u, m_e0v, m_e1u, m_e1v;
    float m_d00, m_d01, m_d11;
    double m_inv;
    double m_gBu, m_gBv, m_gGu, m_gGv;
    double m_hBu, m_hBv, m_hGu, m_hGv, m_hSu, m_hSv;
    double m_wBu, m_wBv, m_wGu, m_wGv, m_wSu, m_wSv;
    double m_fTiny;
};

// A static k-d tree over the projected corners, removed ones included (the ear test sees them all).
class PointTree {
public:
    void Build(const std::vector<Point2>& Q) {
        m_pQ = &Q;
        m_order.clear();
        // a point with a NaN coordinate never passes the inside test, so the tree can leave it out
        for (uint32_t i = 0; i < Q.size(); ++i)
            if (!std::isnan(Q[i].u) && !std::isnan(Q[i].v)) m_order.push_back(i);
        m_nodes.clear();
        if (m_order.empty()) return;
        // Repeated points answer the test alike (it sees only coordinates, and compares with ==): one of each
        // is enough, and a face that cycles through a few vertices no longer makes every query scan them all.
        std::sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
            return Q[a].u < Q[b].u || (Q[a].u == Q[b].u && Q[a].v < Q[b].v);
        });
        m_order.erase(std::unique(m_order.begin(), m_order.end(),
                                  [&](uint32_t a, uint32_t b) { return SamePoint(Q[a], Q[b]); }),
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
            ++nWork;
            if (test.ExcludesBox(node.u0, node.v0, node.u1, node.v1)) continue;
            if (node.nLeft == 0) {
                nWork += node.nCount;
                if (test.AnyInside(m_u.data() + node.nFirst, m_v.data() + node.nFirst, node.nCount, c, n))
                    return true;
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
        const std::vector<Point2>& Q = *m_pQ;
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
            std::nth_element(first, first + nHalf, first + nCount, [&](uint32_t a, uint32_t b) {
                return bByU ? Q[a].u < Q[b].u : Q[a].v < Q[b].v;
            });
            node.nLeft = static_cast<uint32_t>(m_nodes.size());
            m_nodes.resize(m_nodes.size() + 2);
            BuildNode(node.nLeft, nFirst, nHalf);
            BuildNode(node.nLeft + 1, nFirst + nHalf, nCount - nHalf);
        }
        m_nodes[nSlot] = node;
    }

    const std::vector<Point2>* m_pQ = nullptr;
    std::vector<uint32_t> m_order;
    std::vector<Node> m_nodes;
    std::vector<float> m_u, m_v;
};

// Corners projected onto the plane that the polygon's area vector faces most, ordered counter-clockwise.
void Project(const V3* P, uint32_t n, std::vector<Point2>& Q) {
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const V3& a = P[i];
        const V3& b = P[(i + 1) % n];
        const V3& c = P[(i + 2) % n];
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
    Q.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float c[3] = {P[i].x, P[i].y, P[i].z};
        Q[i] = Point2{c[nU], c[nV]};
    }
}

} // namespace

uint32_t QuadSplitCorner(const V3* P) {
    // Corner m looks along its two edges and its diagonal. Each edge serves two corners and each diagonal two,
    // in opposite directions, and negating a vector negates its normalised form exactly (only a zero's sign can
    // differ, which no dot product, sum or arc cosine here tells apart): six normalisations instead of twelve.
    V3 edge[4]; // corner m towards corner m + 1
    for (uint32_t m = 0; m < 4; ++m) edge[m] = NormalizeVector(Sub(P[(m + 1) & 3], P[m]));
    const V3 diag[2] = {NormalizeVector(Sub(P[2], P[0])), NormalizeVector(Sub(P[3], P[1]))};
    for (uint32_t m = 0; m < 4; ++m) {
        const V3& e = edge[(m + 3) & 3];
        const V3 a(-e.x, -e.y, -e.z);
        const V3& d = diag[m & 1];
        const V3 b = m < 2 ? d : V3(-d.x, -d.y, -d.z);
        const V3& c = edge[m];
        const float ba = Dot(b, a), cb = Dot(c, b);
        // acos x + acos y <= pi - (x + y) on [-1, 1], so a clearly positive sum cannot exceed pi: most convex
        // corners need no arc cosine
        if (double(ba) + double(cb) >= 1e-3) continue;
        const float s = std::acos(ba) + std::acos(cb);
        if (double(s) > 3.141592653589793) return m;
    }
    return 0;
}

void EarClip(const V3* P, uint32_t n, std::vector<uint32_t>& tri, uint32_t nTreeMin) {
    std::vector<Point2> Q;
    Project(P, n, Q);
    std::vector<uint32_t> succ(n); // next corner not removed; prev is always cur's live predecessor
    for (uint32_t i = 0; i < n; ++i) succ[i] = i + 1 < n ? i + 1 : 0;

    PointTree tree;
    const bool bTree = n >= nTreeMin;
    if (bTree) tree.Build(Q);

    // The loop may test O(n) candidates per cut, each against O(n) points: cubic on a self-crossing or
    // float-jagged face, where a line of a few hundred KB held a load for minutes. Past the work budget the rest
    // is cut where it stands, as after two fruitless passes: a fan, still n - 2 triangles with the face's
    // winding. The simple polygons measured stay below it (a 40,000-corner spiral needs 7,100 per corner of
    // the 8,200 allowed), so their triangles are those of the full loop.
    uint32_t nLog2 = 0;
    while (nLog2 < 32 && (uint64_t(1) << nLog2) < n) ++nLog2;
    const uint64_t nBudget = std::max<uint64_t>(kEarClipMinBudget, uint64_t(kEarClipBudgetPerCorner) * n * nLog2);
    uint64_t nWork = 0;

    uint32_t cur = 0, prev = n - 1, nWraps = 0;
    for (uint32_t nCuts = 0; nCuts + 3 < n;) {
        const uint32_t next = succ[cur];
        // after two passes over the start without an ear the polygon is cut where it stands
        bool bForced = nWork > nBudget;
        if (next < cur && ++nWraps == 2) bForced = true;
        if (!bForced) {
            ++nWork;
            const Point2 &qp = Q[prev], &qc = Q[cur], &qn = Q[next];
            const double D = 0.5 * ((double(qn.v) - double(qc.v)) * double(qp.u) +
                                    (double(qp.v) - double(qn.v)) * double(qc.u) +
                                    (double(qc.v) - double(qp.v)) * double(qn.u));
            bool bEar = !(D > 0);
            if (bEar) {
                const TriangleTest test(qp, qc, qn);
                if (test.CanContainAny()) {
                    if (bTree) {
                        bEar = !tree.AnyInside(test, qc, qn, nWork);
                    } else {
                        nWork += n;
                        for (uint32_t i = 0; i < n && bEar; ++i) {
                            if (SamePoint(Q[i], qp) || SamePoint(Q[i], qc) || SamePoint(Q[i], qn)) continue;
                            if (test.Inside(Q[i])) bEar = false;
                        }
                    }
                }
            }
            if (!bEar) {
                prev = cur;
                cur = next;
                continue;
            }
        }
        tri.push_back(prev);
        tri.push_back(cur);
        tri.push_back(next);
        succ[prev] = next;
        nWraps = 0;
        cur = next;
        ++nCuts;
    }
    uint32_t last[3] = {cur, succ[cur], succ[succ[cur]]};
    std::sort(last, last + 3);
    tri.insert(tri.end(), last, last + 3);
}
