/*
 * Loads one model twice, from OBJ text and from the binary file written out of its parsed form,
 * and checks that both give the same scene. The test parses the text, writes the binary beside it,
 * then loads each path through the importer with groups separated and not. ExpectSameNode walks
 * the two trees in step and passes each pair of renderables down to the state, array and call
 * trace comparisons. Its count is then held against the parsed model's groups, so a scene that
 * lost renderables on both sides still fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"
#include "source/source.h"
#include "source_test_util.h"
#include "writer/BinaryModelWriter.h"

#include "../host_records.h"
#include "../test_load.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDataDir = fs::path(OBJIMPORTER_TEST_DATA) / "source";

struct NodeDeleter {
    void operator()(orv::CSceneNode* p) const {
        orv::CRefPtr<orv::CSceneNode> hold(p); // the count starts at 0: this reference deletes it
    }
};
using NodePtr = std::unique_ptr<orv::CSceneNode, NodeDeleter>;

// Loaded with the calls recorded, so that the two scenes' call traces can be compared too.
NodePtr LoadScene(const std::wstring& path, bool bSeparateGroups) {
    HostRecords records;
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = bSeparateGroups;
    importer.SetImportOptions(options);
    return NodePtr(importer.Load(path));
}

// Exact equality without a tolerance: the binary form has to keep each channel's value, not come
// close to it.
void ExpectSameColor(const orv::CColor& a, const orv::CColor& b) {
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

void ExpectSameStateSet(const orv::CStateSet* a, const orv::CStateSet* b) {
    // Two missing state sets count as equal. An ASSERT here leaves only this function, so the
    // caller goes on to compare the arrays.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    ExpectSameColor(a->GetAmbient(), b->GetAmbient());
    ExpectSameColor(a->GetDiffuse(), b->GetDiffuse());
    ExpectSameColor(a->GetSpecular(), b->GetSpecular());
    EXPECT_EQ(a->GetShininess(), b->GetShininess());
    EXPECT_EQ(a->HasFaceMode(), b->HasFaceMode());
    EXPECT_EQ(a->GetFaceMode(), b->GetFaceMode());
    ASSERT_EQ(a->GetNumTextureStates(), b->GetNumTextureStates());
    for (size_t i = 0; i < a->GetNumTextureStates(); ++i) {
        EXPECT_EQ(a->GetTextureState(i)->GetFile(), b->GetTextureState(i)->GetFile());
        EXPECT_EQ(a->GetTextureState(i)->GetUnit(), b->GetTextureState(i)->GetUnit());
        EXPECT_EQ(a->GetTextureState(i)->GetWrapCalls(), b->GetTextureState(i)->GetWrapCalls());
    }
}

// Compares bytes rather than values: equal NaN patterns match, while 0.0 and -0.0 differ. The size
// check comes first because memcmp reads a.size() elements from both, and empty vectors are
// skipped since their data() may be null.
template <class V>
void ExpectSameBits(const std::vector<V>& a, const std::vector<V>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    if (!a.empty()) {
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(V)), 0) << what;
    }
}

void ExpectSameRenderable(orv::CRenderable* ra, orv::CRenderable* rb) {
    EXPECT_EQ(ra->GetPrimitiveType(), rb->GetPrimitiveType());
    EXPECT_EQ(ra->GetCallTrace(), rb->GetCallTrace());
    ExpectSameStateSet(ra->GetStateSet(), rb->GetStateSet());
    auto* a = dynamic_cast<orv::CPrimitiveRenderable*>(ra);
    auto* b = dynamic_cast<orv::CPrimitiveRenderable*>(rb);
    // Both must be primitive renderables or neither; for neither, the checks above are all there
    // is to compare.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(a->GetNormalCode(), b->GetNormalCode());
    EXPECT_EQ(a->GetTexCoordSets(), b->GetTexCoordSets());
    EXPECT_EQ(a->GetIndexArray(), b->GetIndexArray());
    ExpectSameBits(a->GetVertexArray(), b->GetVertexArray(), "positions");
    ExpectSameBits(a->GetNormalArray(), b->GetNormalArray(), "normals");
    ExpectSameBits(a->GetTextureArray(), b->GetTextureArray(), "texture coordinates");
}

// Sums the index array sizes over the whole tree; renderables of other types add nothing.
size_t IndexCount(orv::CSceneNode* node) {
    size_t n = 0;
    if (orv::CGroupNodeBase* g = node->AsGroup())
        for (size_t i = 0; i < g->GetNumChildren(); ++i) n += IndexCount(g->GetChild(i));
    if (orv::CVisualNode* v = node->AsVisual())
        for (size_t i = 0; i < v->GetNumRenderables(); ++i)
            if (auto* p = dynamic_cast<orv::CPrimitiveRenderable*>(v->GetRenderable(i))) n += p->GetIndexArray().size();
    return n;
}

// Returns the number of renderables compared.
size_t ExpectSameNode(orv::CSceneNode* a, orv::CSceneNode* b) {
    // EXPECT throughout, since gtest's ASSERT macros need a void function. Failures therefore
    // don't stop the walk, and each loop is bounded by both counts: with 3 children against 2, the
    // mismatch is reported and two pairs are still compared.
    size_t n = 0;
    EXPECT_EQ(a->AsGroup() == nullptr, b->AsGroup() == nullptr);
    EXPECT_EQ(a->AsVisual() == nullptr, b->AsVisual() == nullptr);
    if (a->AsGroup() && b->AsGroup()) {
        EXPECT_EQ(a->AsGroup()->GetNumChildren(), b->AsGroup()->GetNumChildren());
        for (size_t i = 0; i < a->AsGroup()->GetNumChildren() && i < b->AsGroup()->GetNumChildren(); ++i)
            n += ExpectSameNode(a->AsGroup()->GetChild(i), b->AsGroup()->GetChild(i));
    }
    if (a->AsVisual() && b->AsVisual()) {
        EXPECT_EQ(a->AsVisual()->GetNumRenderables(), b->AsVisual()->GetNumRenderables());
        for (size_t i = 0; i < a->AsVisual()->GetNumRenderables() && i < b->AsVisual()->GetNumRenderables(); ++i) {
            ExpectSameRenderable(a->AsVisual()->GetRenderable(i), b->AsVisual()->GetRenderable(i));
            ++n;
        }
    }
    return n;
}

} // namespace

TEST(SceneRoundTrip, BinaryFileLoadsTheSameSceneAsItsText) {
    // beside the text and its MTL file, so that texture paths resolve against the same directory
    const fs::path dir = fs::temp_directory_path() / ("objimporter-scene-" + std::to_string(sourcetest::ProcessId()));
    // An existing directory is no error here, and the copies overwrite, so leftovers under the
    // same process id do no harm.
    fs::create_directories(dir);
    fs::copy_file(kDataDir / "roundtrip.obj", dir / "roundtrip.obj", fs::copy_options::overwrite_existing);
    fs::copy_file(kDataDir / "roundtrip.mtl", dir / "roundtrip.mtl", fs::copy_options::overwrite_existing);
    const std::wstring text = (dir / "roundtrip.obj").wstring();
    const std::wstring binary = (dir / "roundtrip.bin").wstring();

    ImplerInLoad parsed;
    ASSERT_TRUE(ReadSource(parsed, text));
    ASSERT_TRUE(WriteBinaryModel(parsed, binary));

    for (bool bSeparateGroups : {true, false}) {
        NodePtr fromText = LoadScene(text, bSeparateGroups);
        NodePtr fromBinary = LoadScene(binary, bSeparateGroups);
        // Stops before the walk, which dereferences both roots.
        ASSERT_TRUE(fromText && fromBinary);
        // every group of the model makes a renderable; an empty scene would compare equal and prove nothing
        EXPECT_EQ(ExpectSameNode(fromText.get(), fromBinary.get()), parsed.m_groups.size()) << bSeparateGroups;
        // Matching renderables could still all be empty, so at least one index must exist.
        EXPECT_GT(IndexCount(fromText.get()), 0u);
    }
    // With an error code, a failed removal doesn't throw and so can't fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}
