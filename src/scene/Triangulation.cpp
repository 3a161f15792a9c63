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

    // True only when no point of the box passes Inside. Each quantity of Inside is bounded by evaluating the
    // same expression at the box corner that makes it smallest or largest; a NaN bound never proves anything.
    bool ExcludesBox(float u0, float v0, float u1, float v1) const {
        const float etuLo = u0 - m_p.u, etuHi = u1 - m_p.u;
        const float etvLo = v0 - m_p.v, etvHi = v1 - m_p.v;
        float d02Lo, d02Hi, d12Lo, d12Hi;
        DotBounds(m_e0u, m_e0v, etuLo, etuHi, etvLo, etvHi, d02Lo, d02Hi);
        DotBounds(m_e1u, m_e1v, etuLo, etuHi, etvLo, etvHi, d12Lo, d12Hi);
        const bool bPos = m_d01 >= 0;
        double bLo = double(m_d00) * d12Lo - double(m_d01) * (bPos ? d02Hi : d02Lo);
        double bHi = double(m_d00) * d12Hi - double(m_d01) * (bPos ? d02Lo : d02Hi);
        double gLo = double(m_d11) * d02Lo - double(m_d01) * (bPos ? d12Hi : d12Lo);
        double gHi = double(m_d11) * d02Hi - double(m_d01) * (bPos ? d12Lo : d12Hi);
        bLo *= m_inv;
        bHi *= m_inv;
        gLo *= m_inv;
        gHi *= m_inv;
        if (m_inv < 0) {
            std::swap(bLo, bHi);
            std::swap(gLo, gHi);
        }
        return bHi <= 0 || gHi <= 0 || bLo + gLo >= 1;
    }

private:
    static void DotBounds(float eu, float ev, float uLo, float uHi, float vLo, float vHi, float& lo, float& hi) {
        const float tuLo = eu >= 0 ? eu * uLo : eu * uHi, tuHi = eu >= 0 ? eu * uHi : eu * uLo;
        const float tvLo = ev >= 0 ? ev * vLo : ev * vHi, tvHi = ev >= 0 ? ev * vHi : ev * vLo;
        lo = tuLo + tvLo;
        hi = tuHi + tvHi;
    }

    Point2 m_p;
    float m_e0u, m_e0v, m_e1u, m_e1v;
    float m_d00, m_d01, m_d11;
    double m_inv;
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
        m_nodes.resize(1);
        BuildNode(0, 0, static_cast<uint32_t>(m_order.size()));
    }

    // Whether a corner other than those at the triangle's own points passes the inside test.
    bool AnyInside(const TriangleTest& test, const Point2& p, const Point2& c, const Point2& n) const {
        if (m_nodes.empty()) return false;
        uint32_t stack[64];
        uint32_t nTop = 0;
        stack[nTop++] = 0;
        while (nTop) {
            const Node& node = m_nodes[stack[--nTop]];
            if (test.ExcludesBox(node.u0, node.v0, node.u1, node.v1)) continue;
            if (node.nLeft == 0) {
                for (uint32_t k = node.nFirst; k < node.nFirst + node.nCount; ++k) {
                    const Point2& t = (*m_pQ)[m_order[k]];
                    if (SamePoint(t, p) || SamePoint(t, c) || SamePoint(t, n)) continue;
                    if (test.Inside(t)) return true;
                }
                continue;
            }
            stack[nTop++] = node.nLeft;
            stack[nTop++] = node.nLeft + 1;
        }
        return false;
    }

private:
    static constexpr uint32_t kLeafSize = 8;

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
    for (uint32_t m = 0; m < 4; ++m) {
        const V3 a = NormalizeVector(Sub(P[(m + 3) & 3], P[m]));
        const V3 b = NormalizeVector(Sub(P[(m + 2) & 3], P[m]));
        const V3 c = NormalizeVector(Sub(P[(m + 1) & 3], P[m]));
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

    uint32_t cur = 0, prev = n - 1, nWraps = 0;
    for (uint32_t nCuts = 0; nCuts + 3 < n;) {
        const uint32_t next = succ[cur];
        // after two passes over the start without an ear the polygon is cut where it stands
        bool bForced = false;
        if (next < cur && ++nWraps == 2) bForced = true;
        if (!bForced) {
            const Point2 &qp = Q[prev], &qc = Q[cur], &qn = Q[next];
            const double D = 0.5 * ((double(qn.v) - double(qc.v)) * double(qp.u) +
                                    (double(qp.v) - double(qn.v)) * double(qc.u) +
                                    (double(qc.v) - double(qp.v)) * double(qn.u));
            bool bEar = !(D > 0);
            if (bEar) {
                const TriangleTest test(qp, qc, qn);
                if (test.CanContainAny()) {
                    if (bTree) {
                        bEar = !tree.AnyInside(test, qp, qc, qn);
                    } else {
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
