// The three commands. Each checks what the importer will not report: that the input can be read, that a model
// came back, that the output was written; and says which file failed and why.
#include <memory>

#include "importer/ObjImporterImpler.h"
#include "objimport.h"
#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"
#include "source/source.h"

namespace objimport {

namespace {

int Fail(const std::string& strFile, const std::string& strReason) {
    std::fprintf(stderr, "objimport: %s: %s\n", strFile.c_str(), strReason.c_str());
    return 1;
}

// Log messages go to stderr as they arrive, filtered by level, and are kept for the JSON output.
struct LogCapture {
    int nLevel = 1;
    ProgressBar* pBar = nullptr;
    std::vector<orv::CLogManager::Message> kept;

    static void Sink(void* pContext, const std::wstring& text, orv::CLogManager::EnLogLevel level) {
        auto* self = static_cast<LogCapture*>(pContext);
        if (int(level) > self->nLevel) return;
        if (self->pBar) self->pBar->Clear();
        std::fprintf(stderr, "%s: %s\n", LogLevelName(level), WideToUtf8(text).c_str());
        self->kept.push_back({text, level});
    }

    explicit LogCapture(int nShowLevel) : nLevel(nShowLevel) {
        orv::CLogManager* log = orv::CSingleton<orv::CLogManager>::GetInstance();
        log->SetKeepMessages(false); // a file of unknown lines would otherwise keep one message per line
        log->SetSink(&LogCapture::Sink, this);
    }
    ~LogCapture() {
        orv::CLogManager* log = orv::CSingleton<orv::CLogManager>::GetInstance();
        log->SetSink(nullptr, nullptr);
        log->SetKeepMessages(true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

bool WantProgress(const ToolOptions& options) {
    return options.nProgress == 1 || (options.nProgress == -1 && IsTerminal(stderr));
}

std::string NoModelReason(const SourceProbe& probe) {
    if (probe.bForeignBinary) return "not a model: binary data without the binary model file magic";
    if (probe.bBinaryModel) return "binary model file without any usable group";
    return "not a model: no points, lines or faces found";
}

// Everything a loaded scene needs kept alive: the library its state sets may come from, and the root.
struct LoadedScene {
    std::unique_ptr<orv::CMaterialLibrary> library;
    orv::CRefPtr<orv::CSceneNode> root;
    SceneStats stats;
};

bool LoadScene(const ToolOptions& options, LogCapture& log, LoadedScene& scene) {
    SourceProbe probe = ProbeSource(options.strInput);
    if (!probe.strError.empty()) {
        Fail(options.strInput, probe.strError);
        return false;
    }
    if (options.bMaterialLibrary) scene.library = std::make_unique<orv::CMaterialLibrary>();
    // the bar outlives the importer it is attached to
    ProgressBar bar(stderr);
    CObjImporter importer;
    CImportOptions importOptions;
    importOptions.m_bSeparateGroups = options.bGroups;
    importOptions.m_pMaterialLibrary = scene.library.get();
    importer.SetImportOptions(importOptions);

    bool bProgress = WantProgress(options);
    log.pBar = bProgress ? &bar : nullptr;
    scene.root = importer.Load(Utf8ToWide(options.strInput), bProgress ? &bar : nullptr);
    bar.Clear();
    log.pBar = nullptr;

    scene.stats = CollectSceneStats(scene.root.get());
    if (scene.stats.renderables.empty()) {
        Fail(options.strInput, NoModelReason(probe));
        return false;
    }
    return true;
}

} // namespace

int RunInfo(const ToolOptions& options) {
    LogCapture log(options.nLogLevel);
    LoadedScene scene;
    if (!LoadScene(options, log, scene)) return 1;
    if (options.bJson) std::fputs(InfoJson(options.strInput, scene.stats, log.kept).c_str(), stdout);
    else PrintInfoText(stdout, options.strInput, scene.stats);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunPack(const ToolOptions& options) {
    LogCapture log(options.nLogLevel);
    SourceProbe probe = ProbeSource(options.strInput);
    if (!probe.strError.empty()) return Fail(options.strInput, probe.strError);

    CObjImporterImpler impler;
    ProgressBar bar(stderr);
    bool bProgress = WantProgress(options);
    if (bProgress) {
        impler.Attach(&bar);
        log.pBar = &bar;
    }
    impler.ReadSource(Utf8ToWide(options.strInput));
    bar.Clear();
    log.pBar = nullptr;
    if (bProgress) impler.Detach(&bar);

    size_t nElements = 0;
    for (const auto& g : impler.m_groups) nElements += g.second.m_elements.size();
    if (nElements == 0) return Fail(options.strInput, NoModelReason(probe));

    std::vector<unsigned char> data;
    if (!EncodeBinaryModel(impler, data))
        return Fail(options.strInput, "too large for the binary model file's 32-bit counts");
    std::string strError;
    if (!WriteWholeFile(options.strOutput, data, strError)) return Fail(options.strOutput, strError);
    std::printf("%s: %zu bytes, %zu groups, %zu materials, %zu positions\n", options.strOutput.c_str(), data.size(),
                impler.m_groups.size(), impler.m_materials.size(), impler.m_positions.size());
    return 0;
}

int RunRender(const ToolOptions& options) {
    LogCapture log(options.nLogLevel);
    LoadedScene scene;
    if (!LoadScene(options, log, scene)) return 1;

    View view;
    view.nWidth = options.nWidth;
    view.nHeight = options.nHeight;
    view.fYaw = options.fYaw;
    view.fPitch = options.fPitch;
    view.nBackground = options.nBackground;
    view.nSupersample = options.nSupersample;
    TextureCache textures;
    Image image = RenderScene(scene.root.get(), view, textures);
    for (const std::string& f : textures.GetFailures())
        std::fprintf(stderr, "objimport: warning: texture %s (drawn without it)\n", f.c_str());

    std::vector<unsigned char> png;
    if (!EncodePng(image, png)) return Fail(options.strOutput, "the image could not be encoded");
    std::string strError;
    if (!WriteWholeFile(options.strOutput, png, strError)) return Fail(options.strOutput, strError);
    std::printf("%s: %dx%d, %zu renderables, %zu triangles\n", options.strOutput.c_str(), image.nWidth,
                image.nHeight, scene.stats.renderables.size(), scene.stats.nTriangles);
    return 0;
}

int RunTool(const std::vector<std::string>& args) {
    ToolOptions options;
    std::string strError;
    if (!ParseCommandLine(args, options, strError)) {
        std::fprintf(stderr, "objimport: %s\n%s", strError.c_str(), UsageText());
        return 2;
    }
    switch (options.command) {
    case Command::Info: return RunInfo(options);
    case Command::Pack: return RunPack(options);
    case Command::Render: return RunRender(options);
    case Command::Version: std::printf("objimport %s\n", OBJIMPORTER_VERSION); return 0;
    case Command::Help: break;
    }
    std::fputs(UsageText(), stdout);
    return 0;
}

} // namespace objimport
