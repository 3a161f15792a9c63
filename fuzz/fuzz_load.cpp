// Whole loads through the exported class: the input is an OBJ file (or a binary model file) and, after the
// separator line "#--mtl--", the MTL file beside it, both written to a directory of this process.
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_common.h"
#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"

namespace {

const char kSeparator[] = "\n#--mtl--\n";

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (size) f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!f) std::abort();
}

// Removed at exit; a plain array, so that no destructor has run before the handler reads it.
char g_directory[4096];

const std::filesystem::path& Directory() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("objimporter-fuzz-load-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::snprintf(g_directory, sizeof g_directory, "%s", d.string().c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_directory, ec);
        });
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::QuietLog();
    const uint8_t* end = data + size;
    const uint8_t* found = std::search(data, end, kSeparator, kSeparator + sizeof kSeparator - 1);
    const uint8_t* sep = found == end ? nullptr : found;
    const uint8_t* mtl = sep ? sep + sizeof kSeparator - 1 : end;
    WriteFile(Directory() / "model.obj", data, size_t((sep ? sep : end) - data));
    WriteFile(Directory() / "lib.mtl", mtl, size_t(end - mtl));

    orv::CMaterialLibrary library;
    CObjImporter importer;
    CImportOptions options;
    const uint8_t flags = size ? data[size - 1] : 0;
    options.m_bSeparateGroups = flags & 1;
    if (flags & 2) options.m_pMaterialLibrary = &library;
    importer.SetImportOptions(options);
    fuzz::AllowDocumentedExceptions([&] {
        orv::CRefPtr<orv::CSceneNode> root(importer.Load((Directory() / "model.obj").wstring()));
        fuzz::CheckScene(root.get());
        // a second load on the same importer starts over, whatever the first left behind
        orv::CRefPtr<orv::CSceneNode> again(importer.Load((Directory() / "model.obj").wstring()));
        fuzz::CheckScene(again.get());
    });
    return 0;
}
