// A message costs its line once: it quotes a bounded prefix of what it is about, and a message past its cap is
// never built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Messages.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "../source/source_test_util.h"

namespace {

using sourcetest::TempFile;

std::vector<orv::CLogManager::Message> LoadLogged(const std::wstring& strPath) {
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    const bool bKept = log.IsKeepingMessages();
    log.SetKeepMessages(true);
    log.ClearMessages();
    CObjImporter importer;
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(strPath));
    std::vector<orv::CLogManager::Message> messages = log.GetMessages();
    log.ClearMessages();
    log.SetKeepMessages(bKept);
    return messages;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Lines and names of every length a message quotes, through a whole load: up to 1,000 bytes whole, past it cut
// at a character's start and the rest counted.
TEST(MessageQuote, LongLinesAndNamesAreQuotedByABoundedPrefix) {
    const std::string x999(999, 'x');
    const std::string longLine = x999 + "\xC3\xA9" + std::string(3u << 20, 'y'); // the cut falls inside the é
    std::string vertex = "v";
    std::wstring vertexShown = L"v";
    for (int i = 0; i < 1000; ++i) vertex += " 1", vertexShown += i < 499 ? L" 1" : L"";
    vertexShown += L" "; // the thousandth byte
    const std::string name(100000, 'n');
    const struct {
        std::string line;
        std::wstring expected;
    } cases[] = {
        {"what " + std::string(995, 'w'), L"*** line not handled *** :what " + std::wstring(995, L'w')},
        {longLine, L"*** line not handled *** :" + Widen(x999) + L" ... (" + std::to_wstring(longLine.size() - 999) +
                       L" more bytes)"},
        {vertex, L"vertex error : " + vertexShown + L" ... (1001 more bytes)"},
        {"mtllib " + name, L"Obj unable to read mtllib - " + std::wstring(1000, L'n') + L" ... (99000 more bytes)"},
        {"mtllib " + std::string(5000, 'm'),
         L"Obj unable to read mtllib - " + std::wstring(1000, L'm') + L" ... (4000 more bytes)"},
    };
    for (const auto& c : cases) {
        TempFile file;
        file.Write(c.line + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        const std::vector<orv::CLogManager::Message> messages = LoadLogged(file.Path());
        ASSERT_EQ(messages.size(), 1u) << c.line.substr(0, 40);
        EXPECT_EQ(messages[0].text, c.expected) << c.line.substr(0, 40);
    }
}

// A library's line is widened byte for byte, and its path, a wide text, is cut by characters.
TEST(MessageQuote, BytesAndWideTextsAreCutAlike) {
    EXPECT_EQ(QuoteBytes("a\xE9", 2), std::wstring(L"a\xE9"));
    const std::string bytes(1500, '\xE9');
    EXPECT_EQ(QuoteBytes(bytes.data(), bytes.size()), std::wstring(1000, L'\xE9') + L" ... (500 more bytes)");
    EXPECT_EQ(QuoteText(std::wstring(1000, L'p')), std::wstring(1000, L'p'));
    EXPECT_EQ(QuoteText(std::wstring(1001, L'p')), std::wstring(1000, L'p') + L" ... (1 more characters)");
}

// Every pool logs its cap, then counts; its closing message names what it counted in (the texture pool counts in
// one conversion, and names nothing); a pool opened again counts afresh.
TEST(MessageLog, EachPoolLogsItsCapThenOneClosingCount) {
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    const bool bKept = log.IsKeepingMessages();
    log.SetKeepMessages(true);
    const struct {
        MessageId id;
        MessagePool pool;
        std::wstring closing;
    } cases[] = {
        {MSG_VERTEX_ERROR, POOL_LOAD_ERRORS, L"*** errors not logged *** : 7 in m.obj"},
        {MSG_OBJ_LINE_NOT_HANDLED, POOL_LOAD_LINES, L"*** lines not handled, not logged *** : 7 in m.obj"},
        {MSG_LIBRARY_LINE_NOT_HANDLED, POOL_LIBRARY_LINES, L"*** lines not handled, not logged *** : 7 in m.obj"},
        {MSG_TEXTURE_REFUSED_NETWORK, POOL_TEXTURE_REFUSALS, L"*** textures not used, not logged *** : 7"},
    };
    for (const auto& c : cases) {
        CMessageLog messages;
        for (int round = 0; round < 2; ++round) {
            log.ClearMessages();
            const size_t nMax = GetPoolRow(c.pool).nMax;
            for (size_t i = 0; i < nMax + 7; ++i) messages.Report(c.id, "t", 1);
            messages.Close(c.pool, L"m.obj");
            ASSERT_EQ(log.GetMessages().size(), nMax + 1) << c.id;
            EXPECT_EQ(log.GetMessages()[0].text, GetMessageRow(c.id).pPrefix + std::wstring(L"t"));
            EXPECT_EQ(log.GetMessages()[0].level, GetMessageRow(c.id).level);
            EXPECT_EQ(log.GetMessages().back().text, c.closing);
            EXPECT_EQ(log.GetMessages().back().level, GetPoolRow(c.pool).level);
        }
    }
    log.ClearMessages();
    log.SetKeepMessages(bKept);
}

} // namespace
