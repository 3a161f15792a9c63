// OBJ text through the line splitter and the statement parser, then through both scene builds: whatever the
// lines hold, no read outside a line, an array or an element's lists.
#include <cstring>

#include "fuzz_common.h"
#include "importer/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/SceneNode.h"
#include "scene/scene.h"
#include "source/source.h"

namespace {
void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    CObjImporterImpler impler;
    // "mtllib" names resolve against this directory, which holds nothing
    impler.m_strDirectory = L"/nonexistent-fuzz-dir/";
    std::vector<char*> tokens, parts;
    float x = 0, y = 0, z = 0, w = 0;
    ObjParseState state{tokens, x, y, z, &impler, w, parts};

    // two chunks cut at a point the input chooses, so that the carry-over is exercised as well
    const size_t nCut = size ? data[0] % (size + 1) : 0;
    std::vector<char> carry;
    std::vector<char> first(data, data + nCut);
    first.push_back('\0');
    SplitLines(first.data(), nCut, carry, ParseLine, &state);
    std::vector<char> second(carry);
    second.insert(second.end(), data + nCut, data + size);
    second.push_back('\0');
    SplitLines(second.data(), second.size() - 1, carry, ParseLine, &state);
    HandOverLastLine(carry, ParseLine, &state);

    // the grouped build for inputs whose last byte is odd, the flat one otherwise
    if (size && (data[size - 1] & 1)) {
        orv::CRefPtr<orv::CGroupNode> root(new orv::CGroupNode);
        BuildGroupedScene(impler, root.get());
        fuzz::CheckScene(root.get());
    } else {
        orv::CRefPtr<orv::CVisualNode> root(new orv::CVisualNode);
        BuildFlatScene(impler, root.get());
        fuzz::CheckScene(root.get());
    }
    return 0;
}
