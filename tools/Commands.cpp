// The three commands. Each checks what the importer will not report: that the input can be read, that a model
// came back, that the output was written; and says which file failed and why.
#include <cerrno>
#include <memory>

#include "objimport.h"
#include "objimporter/ObjImporter.h"
#include "orv/MaterialLibrary.h"
#include "orv/SceneNode.h"

namespace objimport {

namespace {

// Returns the exit status of a failed command, so callers can report and leave at once.
int Fail(const std::string& strFile, const std::string& strReason) {
    std::fprintf(stderr, "objimport: %s: %s\n", strFile.c_str(), strReason.c_str());
    return 1;
}

// Everything a loaded scene needs kept alive: the library its state sets may come from, and the root.
struct LoadedScene {
    // Members are destroyed in reverse order, so the root is released before the library its state
    // sets may come from. Keep the library declared first.
    std::unique_ptr<orv::CMaterialLibrary> library;
    orv::CRefPtr<orv::CSceneNode> root;
    SceneStats stats;
};

// Prepares and probes the input, loads it, then collects its statistics. Each failure is reported
// here under the display name, so a caller that gets false just returns 1.
bool LoadScene(const ToolOptions& options, LogCapture& log, LoadedScene& scene) {
    InputFile input(options.strInput);
    std::string strError;
    if (!input.Prepare(strError)) {
        Fail(input.DisplayName(), strError);
        return false;
    }
    SourceProbe probe = ProbeSource(input.LoadPath());
    if (!probe.strError.empty()) {
        Fail(input.DisplayName(), probe.strError);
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
    log.SetBar(bProgress ? &bar : nullptr);
    std::string strThrown;
    try {
        scene.root = importer.Load(Utf8ToWide(input.LoadPath()), bProgress ? &bar : nullptr);
    } catch (...) {
        // Kept instead of reported on the spot: the bar is first cleared and detached, so the
        // message does not run into a half-drawn line.
        strThrown = DescribeCurrentException();
    }
    bar.Clear();
    // The log belongs to the caller and outlives the local bar, so it must not keep the pointer.
    log.SetBar(nullptr);
    if (!strThrown.empty()) {
        Fail(input.DisplayName(), "cannot be loaded: " + strThrown);
        return false;
    }

    scene.stats = CollectSceneStats(scene.root.get());
    // A load that ends without an exception can still yield nothing to draw. That counts as a
    // failure, and the probe made before the load supplies the reason.
    if (scene.stats.renderables.empty()) {
        Fail(input.DisplayName(), NoModelReason(probe));
        return false;
    }
    return true;
}

// The progress bar of a single pack: the single bar, with log messages printed around it.
struct SinglePackProgress {
    ProgressBar bar{stderr};
    LogCapture& log;
    SinglePackProgress(LogCapture& capture, bool bShow) : log(capture) { log.SetBar(bShow ? &bar : nullptr); }
    // Runs also when PackModel throws, so the log is never left pointing at a bar that is gone.
    ~SinglePackProgress() {
        bar.Clear();
        log.SetBar(nullptr);
    }
};

} // namespace

int RunInfo(const ToolOptions& options) {
    // For JSON the second argument is true, and the messages taken from the log later become part
    // of the printed object.
    LogCapture log(options.nLogLevel, options.bJson);
    LoadedScene scene;
    if (!LoadScene(options, log, scene)) return 1;
    // Cleared after the load, so that an errno value seen once the printing is done cannot stem
    // from the load.
    errno = 0;
    if (options.bJson)
        std::fputs(InfoJson(options.strInput, scene.stats, log.TakeKept()).c_str(), stdout);
    else
        PrintInfoText(stdout, options.strInput, scene.stats);
    return FinishStandardOutput();
}

int RunPack(const ToolOptions& options) {
    if (options.bBatch) return RunBatchPack(options);
    LogCapture log(options.nLogLevel, false);
    PackResult r;
    {
        bool bProgress = WantProgress(options);
        // Lives in a block of its own so that the bar is gone before the warnings and the result
        // are printed.
        SinglePackProgress progress(log, bProgress);
        r = PackModel(options.strInput, options.strOutput, bProgress ? &progress.bar : nullptr);
    }
    for (const std::string& w : r.warnings) std::fprintf(stderr, "objimport: warning: %s\n", w.c_str());
    if (!r.bOk) return Fail(r.strFile, r.strReason);
    // The summary would otherwise be mixed into the model's bytes.
    if (options.strOutput == kStandardStream) return 0; // stdout holds the model
    errno = 0;
    std::printf("%s: %zu bytes, %zu groups, %zu materials, %zu positions\n", options.strOutput.c_str(), r.nBytes,
                r.nGroups, r.nMaterials, r.nPositions);
    return FinishStandardOutput();
}

int RunRender(const ToolOptions& options) {
    if (options.strOutput == kStandardStream && IsTerminal(stdout)) // before the work, not after
        return Fail(OutputDisplayName(options.strOutput), "is a terminal; redirect it or name a file");
    LogCapture log(options.nLogLevel, false);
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
    Image image;
    std::vector<unsigned char> encoded;
    // Drawing and encoding both finish in memory before WriteOutput is called, so a failure in
    // either leaves an existing output file as it was.
    try {
        image = RenderScene(scene.root.get(), view, textures);
        if (!EncodeImage(image, options.imageFormat, encoded))
            return Fail(OutputDisplayName(options.strOutput), "the image could not be encoded");
    } catch (...) {
        return Fail(OutputDisplayName(options.strOutput), "cannot be drawn: " + DescribeCurrentException());
    }
    // A texture that fails does not fail the command; the image is written all the same.
    for (const std::string& f : textures.GetFailures())
        std::fprintf(stderr, "objimport: warning: texture %s (drawn without it)\n", f.c_str());

    std::string strError;
    if (!WriteOutput(options.strOutput, encoded, strError)) return Fail(OutputDisplayName(options.strOutput), strError);
    if (options.strOutput == kStandardStream) return 0; // stdout holds the image
    errno = 0;
    std::printf("%s: %dx%d, %zu renderables, %zu triangles\n", options.strOutput.c_str(), image.nWidth, image.nHeight,
                scene.stats.renderables.size(), scene.stats.nTriangles);
    return FinishStandardOutput();
}

// Returns the exit status: 2 for a command line that cannot be parsed, 1 for a command that
// failed, otherwise what the command or the final flush of standard output gives. Help leaves the
// switch and prints the usage at the end.
int RunTool(const std::vector<std::string>& args) {
    ToolOptions options;
    std::string strError;
    if (!ParseCommandLine(args, options, strError)) {
        std::fprintf(stderr, "objimport: %s\n", strError.c_str());
        return 2;
    }
    // the commands catch what a load throws; this is for anything else, so that the tool never aborts
    try {
        switch (options.command) {
        case Command::Info: return RunInfo(options);
        case Command::Pack: return RunPack(options);
        case Command::Render: return RunRender(options);
        case Command::Version:
            errno = 0;
            std::printf("objimport %s\n", OBJIMPORTER_VERSION);
            return FinishStandardOutput();
        case Command::Help: break;
        }
    } catch (...) {
        // strInput is empty for a batch, which keeps its names in inputs, and for --version; the
        // tool's own name then stands in the message.
        return Fail(options.strInput.empty() ? "objimport" : options.strInput, DescribeCurrentException());
    }
    errno = 0;
    std::fputs(UsageText(options.helpFor).c_str(), stdout);
    return FinishStandardOutput();
}

} // namespace objimport
