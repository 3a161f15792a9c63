// A directory of its own under the temporary directory for one test, removed with the object. The process id
// keeps apart the tests ctest runs at once.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "../test_process.h"

namespace threadtest {

class TempDir {
public:
    explicit TempDir(const std::string& strName)
        : m_dir(std::filesystem::temp_directory_path() /
                ("objimporter-threads-" + strName + "-" + std::to_string(testprocess::ProcessId()))) {
        std::filesystem::create_directories(m_dir);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path Write(const std::string& strName, const std::string& text) const {
        std::ofstream(m_dir / strName, std::ios::binary) << text;
        return m_dir / strName;
    }
    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

} // namespace threadtest
