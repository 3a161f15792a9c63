// A packed model names its textures as the MTL file did, relative to the model's directory; written elsewhere,
// those names would resolve from the wrong place. They are rewritten relative to the output's directory, in the
// separator style the name was written in.
#include <algorithm>
#include <filesystem>
#include <set>

#include "model/ObjImporterImpler.h"
#include "objimport.h"

namespace objimport {

namespace fs = std::filesystem;

namespace {

fs::path AbsoluteDirectory(const std::string& strDirectory) {
    std::error_code ec;
    fs::path dir = fs::absolute(fs::u8path(strDirectory.empty() ? "." : strDirectory), ec);
    dir = (ec ? fs::u8path(strDirectory) : dir).lexically_normal();
    // "m/" and "m" are one directory
    if (dir.filename().empty() && dir.has_relative_path()) dir = dir.parent_path();
    return dir;
}

// A name of Windows with backslashes is no path on Linux until they are turned round, as render turns them.
fs::path NamePath(const std::string& strName) {
#if defined(_WIN32)
    return fs::u8path(strName);
#else
    std::string slashed = strName;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return fs::u8path(slashed);
#endif
}

} // namespace

std::string RebaseTextureName(const std::string& strName, const std::string& strModelDir,
                              const std::string& strOutputDir) {
    if (IsAbsolutePathName(strName)) return strName;
    const fs::path from = AbsoluteDirectory(strModelDir), to = AbsoluteDirectory(strOutputDir);
    if (from == to) return strName; // not moved: the name stays as written, byte for byte
    const fs::path target = (from / NamePath(strName)).lexically_normal();
    fs::path relative = target.lexically_relative(to);
    // another drive has no relative way there
    std::string rebased = relative.empty() ? target.u8string() : relative.generic_u8string();
    const bool bBackslashes = strName.find('\\') != std::string::npos && strName.find('/') == std::string::npos;
    if (bBackslashes) std::replace(rebased.begin(), rebased.end(), '/', '\\');
    return rebased;
}

std::vector<std::string> RebaseTextures(CObjImporterImpler& impler, const std::string& strModelDir,
                                        const std::string& strOutputDir, const std::string& strModel) {
    std::vector<std::string> warnings;
    // the textures the scene's render states name, as render reads them: the diffuse maps of the materials that
    // the model's groups use, joined to the model's directory as the importer joins them
    std::set<std::string> used, checked;
    for (const auto& group : impler.m_groups)
        if (!group.second.m_elements.empty()) used.insert(group.first.m_strMaterial.str());
    const bool bSeparated = strModelDir.empty() || strModelDir.back() == '/' || strModelDir.back() == '\\';
    for (auto& material : impler.m_materials) {
        const bool bUsed = used.count(material.first) != 0;
        for (ObjTextureMap& map : material.second.m_textureMaps) {
            if (map.m_strFile.empty()) continue;
            if (bUsed && map.m_nKind == TEX_DIFFUSE && checked.insert(map.m_strFile).second) {
                const std::string strPath = IsAbsolutePathName(map.m_strFile) ? map.m_strFile
                                            : bSeparated                      ? strModelDir + map.m_strFile
                                                                              : strModelDir + "/" + map.m_strFile;
                if (FindTextureFile(strPath).empty())
                    warnings.push_back(strModel + ": texture " + map.m_strFile + " does not exist");
            }
            map.m_strFile = RebaseTextureName(map.m_strFile, strModelDir, strOutputDir);
        }
    }
    return warnings;
}

} // namespace objimport
