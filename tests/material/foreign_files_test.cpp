// A model may name any readable file as its material library. Real libraries read and log as they always did;
// a file that shows it is none gives one message naming it, and nothing of its content reaches the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"

#include "../host_records.h"
#include "../source/source_test_util.h"
#include "../test_load.h"

namespace {

using sourcetest::TempFile;
namespace fs = std::filesystem;

const std::wstring kNotHandled = L"*** line not handled *** :";

// Returns what reading one library logged. Messages are kept only while records lives, and the log
// is emptied on both sides of the read so that neither earlier messages nor these leak into
// another check.
std::vector<orv::CLogManager::Message> ReadLogged(CObjImporterImpler& impler, const std::wstring& path) {
    HostRecords records;
    orv::CLogManager* log = orv::CSingleton<orv::CLogManager>::GetInstance();
    log->ClearMessages();
    // True is expected even for a file that is given up or too large, so the result does not tell
    // whether materials were read; the messages and m_materials do.
    EXPECT_TRUE(ReadMtlFile(impler, path));
    std::vector<orv::CLogManager::Message> messages = log->GetMessages();
    log->ClearMessages();
    return messages;
}

// Each byte becomes one wide character of the same value. Without the step through unsigned char,
// a byte such as 0xEF would turn negative where char is signed and would not match the logged
// text.
std::wstring Widened(const std::string& s) {
    std::wstring w;
    for (char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines as the MTL reader cuts them, each as its not-handled message would show it.
std::set<std::wstring> LineMessages(const std::string& bytes) {
    // A set is enough because the caller asks only whether a message matches some line; repeated
    // lines fall together.
    std::set<std::wstring> lines;
    char line[kMtlLineMax + 1];
    // The loop has no step of its own: ReadMtlLine moves p past the line it cuts. Using the same
    // reader as the importer makes both cut lines at the same places.
    for (const char* p = bytes.data(); p < bytes.data() + bytes.size();) {
        const size_t n = ReadMtlLine(p, bytes.data() + bytes.size(), line);
        lines.insert(kNotHandled + Widened(std::string(line, n)));
    }
    return lines;
}

std::string Repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// The size check guards messages[0]. A failed ASSERT leaves only this helper, so the calling test
// goes on with its next check.
void ExpectGivenUp(const std::vector<orv::CLogManager::Message>& messages, const std::wstring& path, const char* what) {
    ASSERT_EQ(messages.size(), 1u) << what;
    EXPECT_EQ(messages[0].text, L"mtllib is not a material library - " + path) << what;
    EXPECT_EQ(messages[0].level, orv::CLogManager::LOG_ERROR) << what;
}

} // namespace

TEST(MtlForeignFiles, FilesThatAreNoLibraryAreNamedNotReplayed) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string binary;
    // 7 shares no factor with 256, so the 4096 bytes run through every byte value 16 times,
    // starting 0, 7, 14.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
    // The length is given because the text holds zero bytes and would otherwise end at the first.
    // 14 characters of two bytes make 28, and "\0001" is a zero byte followed by the digit 1.
    const std::string utf16 = std::string("n\0e\0w\0m\0t\0l\0 \0a\0\n\0K\0d\0 \0001\0\n\0", 28);
    // Each case shows in a different way that the file is no library. 64 lines ahead of newmtl are
    // one more than the 63 that the next test accepts, and a control or zero byte counts even
    // inside a comment.
    const Case cases[] = {
        {"account database", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"},
        {"statements but no newmtl", "Kd 1 1 1\nKs 0.5 0.5 0.5\nmap_Kd secret.png\n"},
        {"newmtl only after the first statements", Repeat("export SECRET=1\n", 64) + "newmtl late\nKd 1 1 1\n"},
        {"binary bytes", binary},
        {"text in UTF-16", utf16},
        {"a control byte before the first newmtl", "# made by\x01 a tool\nnewmtl m\nKd 1 1 1\n"},
        {"NUL inside a comment before the first newmtl", std::string("# a\0b\nnewmtl m\nKx 1\n", 20)},
    };
    for (const Case& c : cases) {
        TempFile file(L".mtl");
        file.Write(c.bytes);
        ImplerInLoad impler;
        ExpectGivenUp(ReadLogged(impler, file.Path()), file.Path(), c.what);
        // Nothing is kept from a file that was given up, even where a newmtl follows later in it.
        EXPECT_TRUE(impler.m_materials.empty()) << c.what;
    }
}

// Statements with no current material are logged and skipped without giving the file up, as long
// as a newmtl comes soon enough.
TEST(MtlForeignFiles, LibrariesLogTheirLinesAsBefore) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> logged; // lines not handled, in order
        size_t nMaterials;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // A newmtl that is not recognised opens no material, so the Kd after it is logged too. With
    // the byte order mark, "newmtl a" and its Kd are both logged and only b is stored, which makes
    // 1 material.
    const Case cases[] = {
        {"statements before the first newmtl",
         "Kd 1 1 1\n# c\nKs 1\nnewmtl m\nKx 2\n",
         {"Kd 1 1 1", "Ks 1", "Kx 2"},
         1},
        {"as many statements before newmtl as allowed", Repeat("Pr 1\n", 63) + "newmtl m\n",
         std::vector<std::string>(63, "Pr 1"), 1},
        {"newmtl without a name", "newmtl \nKd 1 1 1\nnewmtl b\n", {"newmtl", "Kd 1 1 1"}, 1},
        {"byte order mark", bom + "newmtl a\nKd 1 1 1\nnewmtl b\n", {bom + "newmtl a", "Kd 1 1 1"}, 1},
        {"NUL padding after the materials", "newmtl m\nKx 1\n" + std::string(5000, '\0'), {"Kx 1"}, 1},
        {"non-ASCII comments first", "# caf\xC3\xA9 \xB2\xE2\xCA\xD4\nnewmtl m\n", {}, 1},
        {"comments only", "# nothing\n\n$ here\n", {}, 0},
    };
    for (const Case& c : cases) {
        TempFile file(L".mtl");
        file.Write(c.bytes);
        ImplerInLoad impler;
        const std::vector<orv::CLogManager::Message> messages = ReadLogged(impler, file.Path());
        std::vector<std::wstring> expected, got;
        for (const std::string& line : c.logged) expected.push_back(kNotHandled + Widened(line));
        for (const auto& m : messages) got.push_back(m.text);
        // Comparing whole vectors checks number, order and text at once, so an extra message fails
        // as surely as a missing one.
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(impler.m_materials.size(), c.nMaterials) << c.what;
    }
}

// Every real library at hand: nothing in the log but its own lines, neither given up nor cut short.
TEST(MtlForeignFiles, RealLibrariesAreNeverGivenUp) {
    std::vector<fs::path> files;
    for (const char* dir :
         {OBJIMPORTER_TEST_DATA "/material", OBJIMPORTER_TEST_DATA "/source", "/usr/share/assimp/models/OBJ"}) {
        // With the error code, a directory that cannot be opened gives an empty range instead of
        // throwing, so the system's model directory may be absent.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".mtl") files.push_back(entry.path());
    }
    // Keeps the test from passing with little or nothing read when the directories are missing.
    ASSERT_GE(files.size(), 10u);
    for (const fs::path& path : files) {
        const std::string name = path.string();
        const std::string bytes = ReadFileBytes(name);
        const std::set<std::wstring> lines = LineMessages(bytes);
        ImplerInLoad impler;
        for (const auto& m : ReadLogged(impler, orv::GStdStringTrans::StringToWString(name))) {
            // Giving a file up or refusing its size is logged as an error, so the level alone
            // rules those out.
            EXPECT_EQ(m.level, orv::CLogManager::LOG_WARNING) << name;
            // The closing count of unlogged lines is a warning too, but it matches no line of the
            // file, so a library cut short fails here.
            EXPECT_EQ(lines.count(m.text), 1u) << name << ": " << orv::GStdStringTrans::WstringToString(m.text);
        }
    }
}

TEST(MtlForeignFiles, LineMessagesAreBoundedWithAClosingCount) {
    // The bound is read from the pool table, so the test follows if it is changed.
    const size_t nMessagesMax = GetPoolRow(POOL_LIBRARY_LINES).nMax;
    TempFile file(L".mtl");
    // The Kd stands after all the unhandled lines, 1234 of which are past the bound, to show that
    // reaching the bound stops the logging and not the reading.
    file.Write("newmtl m\n" + Repeat("Pm 0.5\n", int(nMessagesMax) + 1234) + "Kd 0.25 0.25 0.25\n");
    ImplerInLoad impler;
    const std::vector<orv::CLogManager::Message> messages = ReadLogged(impler, file.Path());
    // One message for each line up to the bound, and one more that gives the count of the rest.
    ASSERT_EQ(messages.size(), nMessagesMax + 1);
    for (size_t i = 0; i < nMessagesMax; ++i) ASSERT_EQ(messages[i].text, kNotHandled + L"Pm 0.5") << i;
    EXPECT_EQ(messages.back().text, L"*** lines not handled, not logged *** : 1234 in " + file.Path());
    EXPECT_EQ(messages.back().level, orv::CLogManager::LOG_WARNING);
    // the statements after the last logged line are still read
    EXPECT_FLOAT_EQ(impler.m_materials["m"].m_diffuse[0], 0.25f);
}

TEST(MtlForeignFiles, LibraryLargerThanTheLimitIsNotRead) {
    struct Case {
        int64_t nBytes;
        bool bRead;
    };
    // The limit is inclusive: a file of exactly kMtlFileBytesMax bytes is read, one byte more is
    // not.
    for (const Case& c : {Case{kMtlFileBytesMax, true}, Case{kMtlFileBytesMax + 1, false}}) {
        TempFile file(L".mtl");
        file.Write("newmtl big\nKd 0.5 0.5 0.5\n");
        // Resizing reaches the limit without writing all those bytes, and the material stands at
        // the very start, so only the size can keep it from being read.
        fs::resize_file(fs::path(file.Path()), uintmax_t(c.nBytes)); // the rest reads as zero bytes
        ImplerInLoad impler;
        const std::vector<orv::CLogManager::Message> messages = ReadLogged(impler, file.Path());
        EXPECT_EQ(impler.m_materials.count("big"), c.bRead ? 1u : 0u) << c.nBytes;
        if (c.bRead) {
            // The zero bytes after the material are padding and log nothing, however many there
            // are up to the limit.
            EXPECT_TRUE(messages.empty()) << c.nBytes;
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, L"mtllib larger than 64 MiB, not read - " + file.Path());
            EXPECT_EQ(messages[0].level, orv::CLogManager::LOG_ERROR);
        }
    }
}
