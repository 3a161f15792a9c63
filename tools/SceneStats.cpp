// What a loaded subtree holds, renderable by renderable: counts, bounds, surface area and render state.
#include <cmath>

#include "objimport.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"

namespace objimport {

void Box::Add(double x, double y, double z) {
    // a NaN or infinite coordinate would poison the framing of every later view
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    // The corners start at zero, so the first finite point must replace them: for a lone point (5,
    // 5, 5), taking the minimum with zero would stretch the box to the origin.
    if (bEmpty) {
        min = max = orv::CVec3<double>(x, y, z);
        bEmpty = false;
        return;
    }
    min.x = std::fmin(min.x, x), min.y = std::fmin(min.y, y), min.z = std::fmin(min.z, z);
    max.x = std::fmax(max.x, x), max.y = std::fmax(max.y, y), max.z = std::fmax(max.z, z);
}

void Box::Add(const Box& other) {
    // An empty box still holds zero corners, and adding those would pull the origin into this one.
    if (other.bEmpty) return;
    // The box is axis-aligned, so its two extreme corners carry its whole extent.
    Add(other.min.x, other.min.y, other.min.z);
    Add(other.max.x, other.max.y, other.max.z);
}

const char* PrimitiveName(int nPrimitive) {
    switch (nPrimitive) {
    case orv::PT_NONE: return "none";
    case orv::PT_POINTS: return "points";
    case orv::PT_LINES: return "lines";
    case orv::PT_LINE_STRIP: return "line_strip";
    case orv::PT_LINE_LOOP: return "line_loop";
    case orv::PT_TRIANGLES: return "triangles";
    default: return "unknown";
    }
}

// Half the length of the cross product of two edges: (0,0,0), (3,0,0), (0,4,0) gives the normal
// (0,0,12) and area 6. Winding does not matter, and collinear points give 0.
double TriangleArea(const orv::CVec3<float>& a, const orv::CVec3<float>& b, const orv::CVec3<float>& c) {
    double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
}

StateInfo DescribeStateSet(const orv::CStateSet* pStateSet) {
    StateInfo info;
    if (!pStateSet) return info;
    info.bPresent = true;
    auto copy = [](const orv::CColor& c, float* out) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; };
    copy(pStateSet->GetAmbient(), info.ambient);
    copy(pStateSet->GetDiffuse(), info.diffuse);
    copy(pStateSet->GetSpecular(), info.specular);
    info.fShininess = pStateSet->GetShininess();
    // -1 keeps "never set" distinct from a mode that was set.
    info.nFaceMode = pStateSet->HasFaceMode() ? int(pStateSet->GetFaceMode()) : -1;
    for (size_t i = 0; i < pStateSet->GetNumTextureStates(); ++i) {
        const orv::CTextureState* t = pStateSet->GetTextureState(i);
        // Null entries are dropped, so a position in info.textures may differ from the index in
        // the state set.
        if (!t) continue;
        TextureInfo ti;
        ti.strFile = orv::GStdStringTrans::WstringToString(t->GetFile());
        const auto& wraps = t->GetWrapCalls();
        // With no wrap calls this stays false; otherwise a single repeat or mirror call is enough
        // to clear it.
        ti.bClamp = !wraps.empty();
        for (const auto& w : wraps)
            if (w.second == orv::CTextureState::WRAP_REPEAT || w.second == orv::CTextureState::WRAP_MIRROR)
                ti.bClamp = false;
        info.textures.push_back(ti);
    }
    return info;
}

namespace {

// The pointer must not be null; Walk checks it. A renderable that is not a CPrimitiveRenderable
// keeps zero counts and an empty box, but still reports its primitive type and state.
RenderableStats Describe(orv::CRenderable* pRenderable, size_t nNode) {
    RenderableStats s;
    s.nNode = nNode;
    s.nPrimitive = pRenderable->GetPrimitiveType();
    s.state = DescribeStateSet(pRenderable->GetStateSet());
    auto* prim = dynamic_cast<orv::CPrimitiveRenderable*>(pRenderable);
    if (!prim) return s;
    const auto& pos = prim->GetVertexArray();
    const auto& idx = prim->GetIndexArray();
    s.nVertices = pos.size();
    s.nIndices = idx.size();
    s.bNormals = !prim->GetNormalArray().empty();
    s.bTexCoords = !prim->GetTextureArray().empty();
    // Every vertex counts towards the bounds, even one that no index uses.
    for (const auto& p : pos) s.bounds.Add(p);
    if (s.nPrimitive == orv::PT_TRIANGLES) {
        // Leftover indices are ignored: 7 indices make 2 triangles. Triangles skipped below for a
        // bad index stay in this count and only add no area.
        s.nTriangles = idx.size() / 3;
        for (size_t t = 0; t < s.nTriangles; ++t) {
            unsigned a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
            // the tool describes whatever it is handed, so an index past the vertices is not trusted
            if (a >= pos.size() || b >= pos.size() || c >= pos.size()) continue;
            s.dArea += TriangleArea(pos[a], pos[b], pos[c]);
        }
    }
    return s;
}

void Walk(orv::CSceneNode* pNode, SceneStats& stats) {
    if (!pNode) return;
    if (orv::CVisualNode* v = pNode->AsVisual()) {
        // The number is taken before descending, so parents precede children, and a visual node
        // without renderables still uses one up.
        size_t nNode = stats.nNodes++;
        for (size_t i = 0; i < v->GetNumRenderables(); ++i)
            if (orv::CRenderable* r = v->GetRenderable(i)) stats.renderables.push_back(Describe(r, nNode));
    }
    // Not an else branch: a node that is both visual and group has its renderables and its
    // children visited. A node reachable by two paths is counted twice.
    if (orv::CGroupNodeBase* g = pNode->AsGroup())
        for (size_t i = 0; i < g->GetNumChildren(); ++i) Walk(g->GetChild(i), stats);
}

} // namespace

SceneStats CollectSceneStats(orv::CSceneNode* pRoot) {
    SceneStats stats;
    // A null root gives false here, and Walk then leaves the statistics empty.
    stats.bGroupRoot = pRoot && pRoot->AsGroup() != nullptr;
    Walk(pRoot, stats);
    for (const RenderableStats& r : stats.renderables) {
        stats.nVertices += r.nVertices;
        stats.nTriangles += r.nTriangles;
        stats.dArea += r.dArea;
        stats.bounds.Add(r.bounds);
    }
    return stats;
}

} // namespace objimport
