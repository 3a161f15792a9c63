// OBJ text cut into lines by the reference splitter (tests/source/reference_lines.h) and fed to the statement
// parser, then the same text through the reader's own loop, which must give the same model, then through both
// scene builds: whatever the lines hold, no read outside a line, an array or an element's lists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/SceneNode.h"
#include "scene/scene.h"
#include "source/source.h"
#include "source/reference_lines.h"

namespace {
using sourcetest::SplitLines;

void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }

// The reader's own loop over the same two pieces, each padded as the reader pads its buffer.
void ParseInPieces(CObjImporterImpler& impler, const uint8_t* data, size_t size, size_t nCut) {
    ObjParseState state{&impler};
    std::vector<char> carry;
    auto piece = [&](const uint8_t* pBegin, const uint8_t* pEnd) {
        std::vector<char> buffer(carry);
        buffer.insert(buffer.end(), pBegin, pEnd);
        const size_t nLength = buffer.size();
        buffer.resize(nLength + 1 + kTextPadding, '\0');
        ParseObjLines(state, buffer.data(), nLength, carry);
    };
    piece(data, data + nCut);
    piece(data + nCut, data + size);
    HandOverLastLine(carry, ParseLine, &state);
}

bool SameList(const objImporter::IndexList& a, const objImporter::IndexList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

template <class A>
bool SameArray(const A& a, const A& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Both ways of cutting the text give the same model.
void CheckSameModel(const CObjImporterImpler& a, const CObjImporterImpler& b) {
    bool same = SameArray(a.m_positions, b.m_positions) && SameArray(a.m_normals, b.m_normals) &&
                SameArray(a.m_texCoords, b.m_texCoords) && a.m_groups.size() == b.m_groups.size();
    for (auto ga = a.m_groups.begin(), gb = b.m_groups.begin(); same && ga != a.m_groups.end(); ++ga, ++gb) {
        same = ga->first == gb->first && ga->second.m_elements.size() == gb->second.m_elements.size();
        for (size_t i = 0; same && i < ga->second.m_elements.size(); ++i) {
            const objImporter::CElement& ea = *ga->second.m_elements[i];
            const objImporter::CElement& eb = *gb->second.m_elements[i];
            same = ea.m_nKind == eb.m_nKind && SameList(ea.m_posIndices, eb.m_posIndices) &&
                   SameList(ea.m_nrmIndices, eb.m_nrmIndices) && SameList(ea.m_texIndices, eb.m_texIndices);
        }
    }
    if (!same) {
        std::fprintf(stderr, "the reader's line loop and the line splitter give different models\n");
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    CObjImporterImpler impler;
    const CLoadContext load(impler);
    // "mtllib" names resolve against this directory, which holds nothing
    impler.m_strDirectory = L"/nonexistent-fuzz-dir/";
    ObjParseState state{&impler};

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

    {
        CObjImporterImpler inPieces;
        const CLoadContext inPiecesLoad(inPieces);
        inPieces.m_strDirectory = impler.m_strDirectory;
        ParseInPieces(inPieces, data, size, nCut);
        CheckSameModel(inPieces, impler);
    }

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
