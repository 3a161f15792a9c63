// What the README tells host developers, through the shared library as a host links it: observers stay attached
// for the importer's life unless they detach themselves, an observer's exception cancels the load, and texture
// names arrive as the MTL file wrote them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "objimporter/ObjImporter.h"
#include "orv/Referenced.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"
#include "orv/Subject.h"
#include "../threads/thread_model.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kQuad = (fs::path(OBJIMPORTER_TEST_DATA) / "dll" / "quad.obj").wstring();

struct Percentages : orv::IObserver {
    std::vector<int> seen;
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress) seen.push_back(static_cast<int>(reinterpret_cast<intptr_t>(pArg)));
    }
    // what this observer heard since the last call
    std::vector<int> Take() {
        std::vector<int> taken;
        taken.swap(seen);
        return taken;
    }
};

void Load(CObjImporter& importer, orv::IObserver* pObserver = nullptr) {
    orv::CRefPtr<orv::CSceneNode> root = importer.Load(kQuad, pObserver);
    ASSERT_TRUE(root.valid());
}

} // namespace

TEST(HostContract, AnObserverHearsEveryLaterLoadOfItsImporterOnce) {
    Percentages first, second;
    CObjImporter importer;
    Load(importer, &first);
    const std::vector<int> oneLoad = first.Take();
    ASSERT_FALSE(oneLoad.empty());
    EXPECT_EQ(oneLoad.back(), 100);

    // no observer passed: the one attached before hears it all the same
    Load(importer);
    EXPECT_EQ(first.Take(), oneLoad);

    // a second observer joins the first; passing the first again does not make it hear twice
    Load(importer, &second);
    EXPECT_EQ(first.Take(), oneLoad);
    EXPECT_EQ(second.Take(), oneLoad);
    Load(importer, &first);
    EXPECT_EQ(first.Take(), oneLoad);
    EXPECT_EQ(second.Take(), oneLoad);

    // a copy starts without observers
    CObjImporter copy(importer);
    Load(copy);
    EXPECT_TRUE(first.Take().empty());
    EXPECT_TRUE(second.Take().empty());
}

// The host's own exception, thrown at each report in turn, leaves Load unchanged, and the importer's next load
// gives the whole scene (that nothing is left behind is counted in tests/alloc/, on Linux).
TEST(HostContract, AnObserverThatThrowsCancelsTheLoad) {
    struct Cancel {
        int nAt;
    };
    struct Canceller : orv::IObserver {
        int nThrowAt = 0;
        int nSeen = 0;
        void Update(orv::ISubject*, uint32_t, void*) override {
            if (++nSeen == nThrowAt) throw Cancel{nSeen};
        }
    } observer;
    for (bool bGroups : {false, true}) {
        CObjImporter importer;
        CImportOptions options;
        options.m_bSeparateGroups = bGroups;
        importer.SetImportOptions(options);
        uint64_t nWant = 0;
        {
            orv::CRefPtr<orv::CSceneNode> root = importer.Load(kQuad, &observer);
            nWant = threadtest::SceneDigest(root.get());
        }
        const int nReports = observer.nSeen;
        ASSERT_GE(nReports, 3);
        for (int k = 1; k <= nReports; ++k) {
            observer.nSeen = 0;
            observer.nThrowAt = k;
            int nCaught = 0;
            try {
                orv::CRefPtr<orv::CSceneNode> root = importer.Load(kQuad);
            } catch (const Cancel& c) {
                nCaught = c.nAt;
            }
            EXPECT_EQ(nCaught, k) << bGroups;
            observer.nThrowAt = 0;
            orv::CRefPtr<orv::CSceneNode> root = importer.Load(kQuad);
            EXPECT_EQ(threadtest::SceneDigest(root.get()), nWant) << bGroups << " after a cancel at report " << k;
        }
        observer.nSeen = 0;
    }
}

// Counts the progress it hears; once told to leave, detaches and deletes itself from inside Update.
struct LeavesFromUpdate : orv::IObserver {
    int& nHeard;
    bool& bLeave;
    bool& bDestroyed;
    LeavesFromUpdate(int& heard, bool& leave, bool& destroyed) : nHeard(heard), bLeave(leave), bDestroyed(destroyed) {}
    ~LeavesFromUpdate() override { bDestroyed = true; }
    void Update(orv::ISubject* pSubject, uint32_t nCode, void*) override {
        if (nCode != kObjImportProgress) return;
        ++nHeard;
        if (!bLeave) return;
        EXPECT_TRUE(pSubject->Detach(this));
        delete this;
    }
};

// Under the sanitizers a call into the deleted observer, in the load it leaves or a later one, is a report.
TEST(HostContract, AnObserverMayDetachAndDestroyItselfInsideUpdate) {
    int nHeard = 0;
    bool bLeave = false, bDestroyed = false;
    Percentages before, after;
    CObjImporter importer;
    Load(importer, &before);
    const std::vector<int> oneLoad = before.Take();
    ASSERT_GT(oneLoad.size(), 1u);

    Load(importer, new LeavesFromUpdate(nHeard, bLeave, bDestroyed));
    EXPECT_EQ(nHeard, static_cast<int>(oneLoad.size()));
    EXPECT_EQ(before.Take(), oneLoad);

    // attached behind the one that leaves at this load's first notification: it still hears that one
    bLeave = true;
    nHeard = 0;
    Load(importer, &after);
    EXPECT_TRUE(bDestroyed);
    EXPECT_EQ(nHeard, 1);
    EXPECT_EQ(before.Take(), oneLoad);
    EXPECT_EQ(after.Take(), oneLoad);

    Load(importer);
    EXPECT_EQ(nHeard, 1);
    EXPECT_EQ(before.Take(), oneLoad);
    EXPECT_EQ(after.Take(), oneLoad);
}

TEST(HostContract, TextureNamesArriveAsWrittenAfterTheModelsFolder) {
    std::random_device rd;
    const fs::path dir =
        fs::temp_directory_path() / ("objimporter_host_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    std::ofstream(dir / "model.mtl", std::ios::binary)
        << "newmtl rel\nmap_Kd tex\\Wood Grain.PNG\nnewmtl abs\nmap_Kd D:\\maps\\stone.png\n";
    std::ofstream(dir / "model.obj", std::ios::binary)
        << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl rel\nf 1 2 3\nusemtl abs\nf 1 2 3\n";

    CObjImporter importer;
    const std::wstring folder = dir.wstring() + L"/";
    orv::CRefPtr<orv::CSceneNode> root = importer.Load(folder + L"model.obj");
    std::vector<std::wstring> files;
    orv::CVisualNode* visual = root->AsVisual();
    ASSERT_NE(visual, nullptr);
    for (size_t i = 0; i < visual->GetNumRenderables(); ++i)
        if (orv::CStateSet* state = visual->GetRenderable(i)->GetStateSet())
            for (size_t t = 0; t < state->GetNumTextureStates(); ++t)
                files.push_back(state->GetTextureState(t)->GetFile());
    std::error_code ec;
    fs::remove_all(dir, ec);
    // the renderables come in material order: abs before rel
    EXPECT_EQ(files, (std::vector<std::wstring>{L"D:\\maps\\stone.png", folder + L"tex\\Wood Grain.PNG"}));
}
