// A host's use of the importer: the log through a sink, an observer that outlives the importer, a check that
// tells a file that cannot be read from one that holds nothing, and a walk over the returned scene.
//   load_model MODEL.obj
#include <objimporter/ObjImporter.h>
#include <orv/Log.h>
#include <orv/Referenced.h>
#include <orv/Renderable.h>
#include <orv/SceneNode.h>
#include <orv/StateSet.h>
#include <orv/StringTrans.h>
#include <orv/Subject.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

#if defined(_WIN32)
// argv holds the names in the ANSI code page, which cannot spell every file name; the wide command line can.
std::filesystem::path Argument(char**, int index) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::filesystem::path arg = args && index < count ? args[index] : L"";
    LocalFree(args);
    return arg;
}

std::wstring WidePath(const std::filesystem::path& path) { return path.native(); }
#else
std::filesystem::path Argument(char** argv, int index) { return argv[index]; }

// The library opens the UTF-8 encoding of the wide path; path.wstring() would throw for any name that is not
// ASCII.
std::wstring WidePath(const std::filesystem::path& path) {
    return orv::GStdStringTrans::StringToWString(path.native());
}
#endif

// Progress arrives as kObjImportProgress with the percentage in the pointer argument itself.
struct Progress : orv::IObserver {
    int nLast = -1;
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress) nLast = static_cast<int>(reinterpret_cast<intptr_t>(pArg));
    }
};

// Skipped lines and unreadable material libraries reach the host only through its log.
void LogToStderr(void* pContext, const std::wstring& text, orv::CLogManager::EnLogLevel level) {
    ++*static_cast<int*>(pContext);
    std::fprintf(stderr, "log %d: %ls\n", static_cast<int>(level), text.c_str());
}

void Describe(orv::CVisualNode& node) {
    for (size_t i = 0; i < node.GetNumRenderables(); ++i) {
        auto* mesh = dynamic_cast<orv::CPrimitiveRenderable*>(node.GetRenderable(i));
        if (!mesh) continue;
        const char* kind = mesh->GetPrimitiveType() == orv::PT_TRIANGLES ? "triangles"
                           : mesh->GetPrimitiveType() == orv::PT_LINES   ? "lines"
                                                                         : "points";
        std::printf("  %s: %zu vertices, %zu indices, %s normals\n", kind, mesh->GetVertexArray().size(),
                    mesh->GetIndexArray().size(), mesh->GetNormalArray().empty() ? "no" : "with");
        if (orv::CStateSet* state = mesh->GetStateSet())
            for (size_t t = 0; t < state->GetNumTextureStates(); ++t)
                std::printf("  texture %ls\n", state->GetTextureState(t)->GetFile().c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_model MODEL.obj\n");
        return 2;
    }
    const std::filesystem::path path = Argument(argv, 1);
    const std::wstring widePath = WidePath(path);
    // Load reports no failure: a file that cannot be opened gives an empty root, like a file without geometry.
    if (!std::ifstream(path)) {
        std::fprintf(stderr, "load_model: cannot open %s\n", argv[1]);
        return 1;
    }

    int nMessages = 0;
    orv::CLogManager::SingletonInstance()->SetSink(LogToStderr, &nMessages);

    // Declared before the importer, so destroyed after it: an observer stays attached for the importer's whole
    // life and hears every later load, and one destroyed first would be called by the next Load.
    Progress progress;
    CObjImporter importer;
    CImportOptions options = importer.GetImportOptions();
    options.m_bSeparateGroups = true; // a CGroupNode with one CVisualNode per group
    importer.SetImportOptions(options);

    int nRenderables = 0;
    for (int nLoad = 1; nLoad <= 2; ++nLoad) {
        // the second load passes no observer, and the one attached by the first still hears it
        progress.nLast = -1;
        orv::CRefPtr<orv::CSceneNode> root = nLoad == 1 ? importer.Load(widePath, &progress) : importer.Load(widePath);
        std::printf("load %d: progress %d%%\n", nLoad, progress.nLast);
        if (progress.nLast != 100) return 1;
        nRenderables = 0;
        orv::CGroupNodeBase* groups = root->AsGroup();
        for (size_t i = 0; groups && i < groups->GetNumChildren(); ++i) {
            if (orv::CVisualNode* node = groups->GetChild(i)->AsVisual()) {
                std::printf(" group %zu\n", i);
                Describe(*node);
                nRenderables += static_cast<int>(node->GetNumRenderables());
            }
        }
    }
    orv::CLogManager::SingletonInstance()->SetSink(nullptr, nullptr);
    std::printf("%d renderable(s), %d log message(s)\n", nRenderables, nMessages);
    // the file opened but gave nothing to draw: not a model, or every line of it unusable (see the log)
    return nRenderables > 0 ? 0 : 1;
}
