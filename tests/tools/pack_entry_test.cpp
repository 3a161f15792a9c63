#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objimport.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "tool_test_util.h"
#include "../threads/thread_model.h"

namespace {

// Each message with its level in front.
std::vector<std::wstring> TakeMessages() {
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    std::vector<std::wstring> messages;
    for (const orv::CLogManager::Message& m : log.GetMessages())
        messages.push_back(std::to_wstring(m.level) + L" " + m.text);
    log.ClearMessages();
    return messages;
}

// pack reads through the entry Load reads through: a hostile model gives the same messages, closing counts
// included, and the file it writes loads as the same scene.
TEST(ToolPack, ReadsAModelAsLoadDoes) {
    ScratchDir dir("pack-entry");
    std::string obj;
    for (int i = 0; i < 1005; ++i) obj += "v 1 2 3 4 5\n";
    for (int i = 0; i < 1003; ++i) obj += "what " + std::to_string(i) + "\n";
    obj += "mtllib missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string strModel = dir.Write("bad.obj", obj);
    const std::string strPacked = (dir.Path() / "bad.bin").u8string();
    const std::wstring strWide = objimport::Utf8ToWide(strModel);

    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    const bool bKept = log.IsKeepingMessages();
    log.SetKeepMessages(true);
    log.ClearMessages();
    CObjImporter importer;
    orv::CRefPtr<orv::CSceneNode> loaded(importer.Load(strWide));
    const std::vector<std::wstring> fromLoad = TakeMessages();
    const objimport::PackResult packed = objimport::PackModel(strModel, strPacked, nullptr);
    const std::vector<std::wstring> fromPack = TakeMessages();
    log.SetKeepMessages(bKept);

    ASSERT_TRUE(packed.bOk) << packed.strReason;
    ASSERT_EQ(fromLoad.size(), 2002u);
    EXPECT_EQ(fromLoad[2000], L"0 *** errors not logged *** : 6 in " + strWide);
    EXPECT_EQ(fromLoad.back(), L"3 *** lines not handled, not logged *** : 3 in " + strWide);
    EXPECT_TRUE(fromPack == fromLoad);

    orv::CRefPtr<orv::CSceneNode> reloaded(importer.Load(objimport::Utf8ToWide(strPacked)));
    EXPECT_EQ(threadtest::SceneDigest(reloaded.get()), threadtest::SceneDigest(loaded.get()));
}

// info --json at the debug level keeps what the library logs, and the library logs a bounded number of lines not
// handled, however many the file holds.
TEST(ToolLogCapture, KeepsNoMoreThanTheLibraryLogs) {
    ScratchDir dir("log-capture");
    std::string obj;
    for (int i = 0; i < 5000; ++i) obj += "what " + std::to_string(i) + "\n";
    const std::wstring strModel = objimport::Utf8ToWide(dir.Write("unknown.obj", obj));
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    std::vector<orv::CLogManager::Message> kept;
    const size_t nBefore = log.GetMessageCount();
    {
        objimport::LogCapture capture(orv::CLogManager::LOG_DEBUG, true);
        CObjImporter importer;
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(strModel));
        kept = capture.TakeKept();
    }
    EXPECT_EQ(kept.size(), log.GetMessageCount() - nBefore);
    ASSERT_EQ(kept.size(), 1001u);
    EXPECT_EQ(kept.back().text, L"*** lines not handled, not logged *** : 4000 in " + strModel);
}

} // namespace
