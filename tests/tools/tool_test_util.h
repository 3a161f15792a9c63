// A scratch directory of the tool's tests: unique to the process (ctest runs the cases side by side), removed at
// the end.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../test_process.h"

class ScratchDir {
public:
    explicit ScratchDir(const std::string& strName) {
        m_path = std::filesystem::temp_directory_path() /
                 ("objimport-" + strName + "-" + std::to_string(testprocess::ProcessId()));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // A file below the directory, with its parent directories; returns its path as UTF-8.
    std::string Write(const std::string& strRelative, const std::string& bytes) const {
        std::filesystem::path p = m_path / std::filesystem::u8path(strRelative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p.u8string();
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a directory tree, relative, with forward slashes, sorted.
inline std::vector<std::string> ListTree(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(root).generic_u8string());
    std::sort(names.begin(), names.end());
    return names;
}
