// A model that cannot be read says so: one level-0 message naming the path and the system's reason, while the
// empty root and the progress a host relies on stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "source_test_util.h"

namespace {

using sourcetest::ProgressRecorder;
using sourcetest::TempFile;

struct LoadResult {
    std::vector<orv::CLogManager::Message> messages;
    std::vector<int> progress;
    size_t nRenderables = 0;
};

LoadResult LoadKeepingMessages(const std::wstring& strPath) {
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    const bool bKept = log.IsKeepingMessages();
    log.SetKeepMessages(true);
    log.ClearMessages();
    CObjImporter importer;
    ProgressRecorder progress;
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(strPath, &progress));
    LoadResult r{log.GetMessages(), progress.m_values, 0};
    log.ClearMessages();
    log.SetKeepMessages(bKept);
    if (root && root->AsVisual()) r.nRenderables = root->AsVisual()->GetNumRenderables();
    return r;
}

void ExpectOneMessage(const std::wstring& strPath, const std::wstring& strReason) {
    SCOPED_TRACE(orv::GStdStringTrans::WstringToString(strPath));
    const LoadResult r = LoadKeepingMessages(strPath);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, L"Obj unable to read file - " + strPath + L": " + strReason);
    EXPECT_EQ(r.messages[0].level, orv::CLogManager::LOG_ERROR);
    EXPECT_EQ(r.progress, (std::vector<int>{85, 100})); // the empty model's materials and groups
    EXPECT_EQ(r.nRenderables, 0u);
}

TEST(UnreadableSource, APathThatNamesNoFileIsLoggedWithTheSystemsReason) {
    const TempFile missing;
    ExpectOneMessage(missing.Path(), L"No such file or directory");
    const std::wstring strDirectory = missing.Directory();
#if defined(_WIN32)
    ExpectOneMessage(strDirectory, L"Permission denied"); // what the system says of a directory opened as a file
#else
    ExpectOneMessage(strDirectory, L"Is a directory");
    ExpectOneMessage(strDirectory.substr(0, strDirectory.size() - 1), L"Is a directory");
    const TempFile file;
    file.Write(std::string("v 0 0 0\n"));
    ExpectOneMessage(file.Path() + L"/model.obj", L"Not a directory");
#endif
}

// An ordinary model that loads logs nothing of the kind.
TEST(UnreadableSource, AReadableModelLogsNothing) {
    const TempFile file;
    file.Write(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    const LoadResult r = LoadKeepingMessages(file.Path());
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.nRenderables, 1u);
}

} // namespace
