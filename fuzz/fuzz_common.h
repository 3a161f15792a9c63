// What every fuzz target shares: a quiet log that does not grow over millions of runs, and the documented
// exceptions that may leave the importer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "orv/Log.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"

namespace fuzz {

inline void QuietLog() {
    static const bool once = [] {
        orv::CSingleton<orv::CLogManager>::GetInstance()->SetKeepMessages(false);
        return true;
    }();
    (void)once;
}

// The input as a mutable, zero-terminated text.
inline std::vector<char> Text(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    return text;
}

// Runs f; the only exceptions a load may let out are an allocation failure and the binary format's length
// error. Anything else escapes and the fuzzer reports it.
template <class F>
void AllowDocumentedExceptions(F f) {
    try {
        f();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
}

// What a host may rely on in any subtree a load returns: every index names a vertex the renderable holds,
// attribute arrays are absent or one entry per vertex, triangles come in threes.
inline void Fail(const char* what) {
    std::fprintf(stderr, "scene check failed: %s\n", what);
    std::abort();
}
inline void CheckRenderable(orv::CRenderable* r) {
    auto* p = dynamic_cast<orv::CPrimitiveRenderable*>(r);
    if (!p) Fail("a renderable that is not a primitive renderable");
    const size_t nVertices = p->GetVertexArray().size();
    if (nVertices == 0) Fail("a renderable without vertices");
    if (!p->GetNormalArray().empty() && p->GetNormalArray().size() != nVertices) Fail("normal array length");
    if (!p->GetTextureArray().empty() && p->GetTextureArray().size() != nVertices) Fail("texture array length");
    for (unsigned int i : p->GetIndexArray())
        if (i >= nVertices) Fail("an index beyond the vertex array");
    if (p->GetPrimitiveType() == orv::PT_TRIANGLES && p->GetIndexArray().size() % 3) Fail("triangle indices");
}
inline void CheckScene(orv::CSceneNode* node) {
    if (!node) Fail("a null node");
    if (orv::CGroupNodeBase* g = node->AsGroup())
        for (size_t i = 0; i < g->GetNumChildren(); ++i) CheckScene(g->GetChild(i));
    if (orv::CVisualNode* v = node->AsVisual())
        for (size_t i = 0; i < v->GetNumRenderables(); ++i) CheckRenderable(v->GetRenderable(i));
}

} // namespace fuzz
