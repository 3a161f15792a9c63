// The scene description for people: one block per renderable, then the totals.
#include "objimport.h"

namespace objimport {

namespace {

// Ends without a newline, as both callers finish the line themselves. %g keeps six significant
// digits, so these bounds are rounded where the JSON ones are not.
void PrintBox(FILE* pOut, const Box& b) {
    if (b.bEmpty) {
        std::fprintf(pOut, "(empty)");
        return;
    }
    std::fprintf(pOut, "(%g, %g, %g) .. (%g, %g, %g)", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
}

// Starts with a space so that calls can be chained on one line. The alpha is shown only when it
// differs from exactly 1, which keeps the usual opaque colours short.
void PrintColour(FILE* pOut, const char* name, const float* c) {
    std::fprintf(pOut, " %s %.3g %.3g %.3g", name, c[0], c[1], c[2]);
    if (c[3] != 1.0f) std::fprintf(pOut, " alpha %.3g", c[3]);
}

} // namespace

// Each renderable's block starts with a blank line and is numbered from 0, in the order of
// stats.renderables. Node numbers and the node count appear in group mode only.
void PrintInfoText(FILE* pOut, const std::string& strFile, const SceneStats& stats) {
    std::fprintf(pOut, "%s: %s mode, %zu renderable%s", strFile.c_str(), stats.bGroupRoot ? "group" : "flat",
                 stats.renderables.size(), stats.renderables.size() == 1 ? "" : "s");
    if (stats.bGroupRoot) std::fprintf(pOut, " in %zu node%s", stats.nNodes, stats.nNodes == 1 ? "" : "s");
    std::fprintf(pOut, "\n");
    for (size_t i = 0; i < stats.renderables.size(); ++i) {
        const RenderableStats& r = stats.renderables[i];
        std::fprintf(pOut, "\n[%zu] %s", i, PrimitiveName(r.nPrimitive));
        if (stats.bGroupRoot) std::fprintf(pOut, ", node %zu", r.nNode);
        std::fprintf(pOut, ": %zu vertices, %zu indices, %zu triangles, normals %s, texcoords %s\n", r.nVertices,
                     r.nIndices, r.nTriangles, r.bNormals ? "yes" : "no", r.bTexCoords ? "yes" : "no");
        std::fprintf(pOut, "    bounds ");
        PrintBox(pOut, r.bounds);
        std::fprintf(pOut, "\n    area %.6g\n    state", r.dArea);
        // The state line is still open here, so this branch has to end it before moving to the
        // next renderable.
        if (!r.state.bPresent) {
            std::fprintf(pOut, " (default)\n");
            continue;
        }
        PrintColour(pOut, "ambient", r.state.ambient);
        PrintColour(pOut, "diffuse", r.state.diffuse);
        PrintColour(pOut, "specular", r.state.specular);
        std::fprintf(pOut, " shininess %g", r.state.fShininess);
        // A negative mode means there is none to show; 0 is printed.
        if (r.state.nFaceMode >= 0) std::fprintf(pOut, " face mode %d", r.state.nFaceMode);
        std::fprintf(pOut, "\n");
        for (const TextureInfo& t : r.state.textures)
            std::fprintf(pOut, "    texture %s%s\n", t.strFile.c_str(), t.bClamp ? " (clamped)" : "");
    }
    // The totals are taken from stats and not summed again here, so they agree with the JSON
    // output for the same stats.
    std::fprintf(pOut, "\ntotal: %zu renderables, %zu vertices, %zu triangles, area %.6g, bounds ",
                 stats.renderables.size(), stats.nVertices, stats.nTriangles, stats.dArea);
    PrintBox(pOut, stats.bounds);
    std::fprintf(pOut, "\n");
}

} // namespace objimport
