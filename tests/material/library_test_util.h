// Helpers for the library-name tests: a directory of fixture files and mtllib lines fed to the OBJ parser.
#pragma once

#include "../host_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"
#include "source/source.h"

#include "../test_process.h"

namespace librarytest {

// A directory of its own under the temporary directory, removed at the end.
class LibraryDir {
public:
    LibraryDir() {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("objimporter-lib-" + std::to_string(testprocess::ProcessId()) + "-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~LibraryDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // With its final separator, as the importer keeps a directory.
    std::wstring Directory() const {
#if defined(_WIN32)
        return m_path.wstring() + L"\\";
#else
        return orv::GStdStringTrans::StringToWString(m_path.string()) + L"/";
#endif
    }
    void Write(const std::wstring& name, const std::string& text) const {
        FileHandle f(OpenFileForWriting(Directory() + name));
        ASSERT_TRUE(f) << orv::GStdStringTrans::WstringToString(name);
        if (!text.empty()) {
            ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f.get()), text.size());
        }
        ASSERT_TRUE(CloseFile(f));
    }
    void MakeDirectory(const std::string& name) const { std::filesystem::create_directories(m_path / name); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The messages the lines log, each line fed as the OBJ reader hands it over.
inline std::vector<orv::CLogManager::Message> FeedLines(CObjImporterImpler& impler,
                                                        const std::vector<std::string>& lines) {
    HostRecords records;
    orv::CLogManager& log = *orv::CSingleton<orv::CLogManager>::GetInstance();
    log.ClearMessages();
    ObjParseState state{&impler};
    for (std::string line : lines) state(&line[0]);
    std::vector<orv::CLogManager::Message> messages = log.GetMessages();
    log.ClearMessages();
    return messages;
}

inline std::vector<std::wstring> Texts(const std::vector<orv::CLogManager::Message>& messages) {
    std::vector<std::wstring> texts;
    for (const orv::CLogManager::Message& m : messages) texts.push_back(m.text);
    return texts;
}

} // namespace librarytest
