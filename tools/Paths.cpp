// File names: UTF-8 inside the tool, wide for the importer; what the tool checks before it calls Load.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "objimport.h"
#include "orv/StringTrans.h"
#include "source/source.h"

namespace objimport {

// Converts names between UTF-8 and wide strings and answers questions about paths through return
// values, with filesystem errors taken as "no". A model path goes through ProbeSource first, which
// reads at most one block; if the load then yields nothing, NoModelReason turns the same probe
// into the message. Texture names are resolved separately, by looking on disk.
std::wstring Utf8ToWide(const std::string& text) { return orv::GStdStringTrans::StringToWString(text); }

std::string WideToUtf8(const std::wstring& text) { return orv::GStdStringTrans::WstringToString(text); }

SourceProbe ProbeSource(const std::string& strPath) {
    SourceProbe probe;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(strPath), ec);
    // Bytes read from a pipe are gone for the later load, so streams return unopened. A failed
    // status falls through, and the open below reports why.
    if (!ec && (std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status) ||
                std::filesystem::is_socket(status))) {
        probe.bStream = true;
        return probe;
    }
    errno = 0;
    FILE* f = OpenFileForReading(Utf8ToWide(strPath));
    if (!f) {
        probe.strError = std::string("cannot be opened: ") + (errno ? std::strerror(errno) : "unknown reason");
        return probe;
    }
    unsigned char block[4096];
    errno = 0;
    size_t n = std::fread(block, 1, sizeof block, f);
    // a directory opens on Linux and fails at the first read
    if (std::ferror(f))
        probe.strError = std::string("cannot be read: ") + (errno ? std::strerror(errno) : "unknown reason");
    std::fclose(f);
    if (!probe.strError.empty()) return probe;
    probe.bBinaryModel = HasBinaryModelMagic(block, n);
    // Text holds no zero byte, so one within the n bytes read marks binary data. An empty file
    // sets neither flag.
    probe.bForeignBinary = !probe.bBinaryModel && std::memchr(block, 0, n) != nullptr;
    return probe;
}

std::string NoModelReason(const SourceProbe& probe) {
    // Streams come first: their content was never probed, so both binary flags are still false.
    if (probe.bStream) return "not a model: no usable points, lines or faces read";
    if (probe.bForeignBinary) return "not a model: binary data without the binary model file magic";
    if (probe.bBinaryModel) return "binary model file without any usable group";
    return "not a model: no points, lines or faces found";
}

// Returns the spelling that exists, or an empty string if none does.
std::string FindTextureFile(const std::string& strPath) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::u8path(strPath), ec)) return strPath;
#if !defined(_WIN32)
    // A backslash is legal in a POSIX name, so the path is tried unchanged first; then
    // "tex\wood.png" becomes "tex/wood.png".
    std::string strSlashed = strPath;
    std::replace(strSlashed.begin(), strSlashed.end(), '\\', '/');
    if (strSlashed != strPath && std::filesystem::is_regular_file(std::filesystem::u8path(strSlashed), ec))
        return strSlashed;
#endif
    return std::string();
}

// False for a missing path too, so PlanPack treats it as a file.
bool IsDirectory(const std::string& strPath) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::u8path(strPath), ec);
}

} // namespace objimport
