// The host stand-in keeps what a load hands it and nothing more: no log history and no record of calls,
// unless a test or tool asks for them; the sink hears every message either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objimporter/ObjImporter.h"
#include "orv/CallRecording.h"
#include "orv/Log.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"

#include "../host_records.h"
#include "../source/source_test_util.h"

namespace {

orv::CLogManager& Log() { return *orv::CSingleton<orv::CLogManager>::GetInstance(); }

// Two groups, one with a material, and two lines that log: an unknown statement and a missing library.
struct Model {
    // Both files exist before the constructor body runs, which lets the OBJ text name the library
    // by the path of its temporary file.
    sourcetest::TempFile obj, mtl{L".mtl"};
    Model() {
        mtl.Write("newmtl m\nKd 1 0 0\n");
        obj.Write("mtllib " + orv::GStdStringTrans::WstringToString(mtl.Path()) +
                  "\nmtllib no-such-library.mtl\nbogus statement\n"
                  "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng b\nusemtl m\nf 1 2 3\n");
    }
};

struct Loaded {
    orv::CRefPtr<orv::CSceneNode> root;
    size_t nLogged = 0;
    std::vector<std::wstring> sunk;
};

// The counts are taken as differences and expectations follow the recording switch, so the same
// helper serves both tests: with recording on the one material accounts for 3 library calls and 7
// on its appearance, with it off for 0 and 0.
Loaded Load(const Model& model) {
    Loaded out;
    Log().ClearMessages();
    // The lambda captures nothing and reaches the result through the context pointer, which is the
    // address of a local.
    Log().SetSink([](void* pContext, const std::wstring& text,
                     orv::CLogManager::EnLogLevel) { static_cast<Loaded*>(pContext)->sunk.push_back(text); },
                  &out);
    const size_t nBefore = Log().GetMessageCount();
    CObjImporter importer;
    orv::CMaterialLibrary library;
    CImportOptions options;
    options.m_bSeparateGroups = true;
    options.m_pMaterialLibrary = &library;
    importer.SetImportOptions(options);
    out.root = importer.Load(model.obj.Path());
    out.nLogged = Log().GetMessageCount() - nBefore;
    // The sink must be taken off before returning, or a later message would be written through a
    // pointer into this finished call.
    Log().SetSink(nullptr, nullptr);
    EXPECT_EQ(library.GetCalls().size(), orv::CCallRecording::IsEnabled() ? 3u : 0u)
        << "three calls for the one material, or none";
    for (const auto& appearance : library.GetAppearances())
        EXPECT_EQ(appearance->GetCalls().size(), orv::CCallRecording::IsEnabled() ? 7u : 0u);
    return out;
}

// A null root or one that is not a group counts as 0, so asserting 2 groups first also guards the
// unchecked calls in Renderable.
size_t Groups(const Loaded& l) { return l.root && l.root->AsGroup() ? l.root->AsGroup()->GetNumChildren() : 0; }

orv::CRenderable* Renderable(const Loaded& l, size_t i) {
    return l.root->AsGroup()->GetChild(i)->AsVisual()->GetRenderable(0);
}

TEST(HostRecords, NothingIsKeptByDefault) {
    const Model model;
    const Loaded l = Load(model);
    ASSERT_EQ(Groups(l), 2u);
    EXPECT_EQ(l.nLogged, 2u);
    EXPECT_EQ(l.sunk.size(), 2u) << "a host hears every message through its sink";
    EXPECT_TRUE(Log().GetMessages().empty());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(Renderable(l, i)->GetCallTrace().empty()) << i;
        EXPECT_EQ(Renderable(l, i)->GetSetStateSetCalls(), 0) << i;
    }
    // Child 1 is the group under usemtl m. Its state set is there although its trace is empty, so
    // switching recording off drops the record and not the effect.
    EXPECT_NE(Renderable(l, 1)->GetStateSet(), nullptr) << "what the calls did still holds";
}

// The HostRecords must stand before Load runs, since messages and calls are kept only as they
// happen.
TEST(HostRecords, SwitchedOnTheyAreKeptAsCallsAreMade) {
    const Model model;
    HostRecords records;
    const Loaded l = Load(model);
    ASSERT_EQ(Groups(l), 2u);
    ASSERT_EQ(Log().GetMessages().size(), 2u);
    EXPECT_EQ(Log().GetMessages()[0].text, l.sunk[0]);
    EXPECT_EQ(Log().GetMessages()[1].text, l.sunk[1]);
    const std::vector<std::string> built = {"ModifyVertexDeclaration", "SetPrimitiveType", "SetIndexArray",
                                            "SetVertexArray", "SetNormalArray"};
    // Both groups are built by the same five calls; the material adds a sixth at the end.
    std::vector<std::string> withStateSet = built;
    withStateSet.push_back("SetStateSet");
    // the group without a material comes first in the table
    EXPECT_EQ(Renderable(l, 0)->GetCallTrace(), built);
    EXPECT_EQ(Renderable(l, 1)->GetCallTrace(), withStateSet);
    EXPECT_EQ(Renderable(l, 0)->GetSetStateSetCalls(), 0);
    EXPECT_EQ(Renderable(l, 1)->GetSetStateSetCalls(), 1);
    // The log is one object for the whole process, so the two kept messages are removed before
    // other tests look at it.
    Log().ClearMessages();
}

} // namespace
