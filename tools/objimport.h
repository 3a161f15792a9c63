// The objimport tool: loads a model as a host would, then describes, packs or draws what came back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "orv/Log.h"
#include "orv/Subject.h"
#include "orv/Vec.h"

class CObjImporterImpler;

namespace orv {
class CSceneNode;
class CStateSet;
} // namespace orv

namespace objimport {

// CommandLine.cpp
enum class Command { Help, Version, Info, Pack, Render };
enum class ImageFormat { Png, Jpeg, Bmp, Tga };

// A file name that means standard input, or standard output where one file is written.
extern const char* const kStandardStream;

struct ToolOptions {
    Command command = Command::Help;
    Command helpFor = Command::Help; // Help: whose usage; Help itself for the whole tool's
    std::string strInput;            // UTF-8, or kStandardStream
    std::string strOutput;           // UTF-8; pack's second argument or -o, render's -o; kStandardStream for stdout
    // pack's batch form: models and directories (searched for *.obj), outputs beside them or under strOutDir
    bool bBatch = false;
    std::vector<std::string> inputs;
    std::string strOutDir;
    int nJobs = 0; // loads at once; 0: one per core
    bool bGroups = false;
    bool bMaterialLibrary = false;
    bool bJson = false;
    int nLogLevel = 1;  // messages at this level or more severe (lower) are shown
    int nProgress = -1; // -1: when stderr is a terminal; 0 never; 1 always
    int nWidth = 800;
    int nHeight = 600;
    float fYaw = 35.0f;   // degrees about the up axis
    float fPitch = 25.0f; // degrees above the horizon
    uint32_t nBackground = 0xFFFFFF;
    int nSupersample = 2;
    ImageFormat imageFormat = ImageFormat::Png; // render's, from -o
};

// One row of the option table.
struct OptionSpec {
    const char* shortName; // null when there is none
    const char* longName;
    const char* valueName; // null for a flag
    unsigned nCommands;    // bit 1 << Command for each command that takes it
    const char* help;
    const char* limit; // what a missing or bad value is told: "expects ..."
    // false when the value is out of the option's limit
    bool (*apply)(const std::string& value, ToolOptions& options);
    bool AppliesTo(Command command) const;
};
const OptionSpec* OptionTableBegin();
const OptionSpec* OptionTableEnd();

// Parses the arguments after the program name; false with one line naming the bad argument and its limit, and
// where the usage is.
bool ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options, std::string& strError);
const char* CommandName(Command command);
// "error", "warning", "info", "debug" or a number 0..3; -1 for anything else.
int ParseLogLevel(const std::string& text);
const char* LogLevelName(int nLevel);
// By the name's extension, any case; kStandardStream is PNG. False for any other name.
bool ImageFormatFromName(const std::string& strName, ImageFormat& format);

// Usage.cpp: one command's usage, or for Command::Help the whole tool's.
std::string UsageText(Command command);

// SceneStats.cpp
struct Box {
    orv::CVec3<double> min{0, 0, 0}, max{0, 0, 0};
    bool bEmpty = true;
    void Add(const orv::CVec3<float>& p) { Add(p.x, p.y, p.z); }
    void Add(double x, double y, double z);
    void Add(const Box& other);
};

struct TextureInfo {
    std::string strFile; // UTF-8
    bool bClamp = false; // every wrap call set a clamp mode
};

struct StateInfo {
    bool bPresent = false;
    float ambient[4] = {}, diffuse[4] = {}, specular[4] = {};
    float fShininess = 0;
    int nFaceMode = -1; // -1 when never set
    std::vector<TextureInfo> textures;
};

struct RenderableStats {
    size_t nNode = 0; // index of the visual node in the walk
    int nPrimitive = 0;
    size_t nVertices = 0, nIndices = 0, nTriangles = 0;
    bool bNormals = false, bTexCoords = false;
    Box bounds;
    double dArea = 0;
    StateInfo state;
};

struct SceneStats {
    bool bGroupRoot = false;
    size_t nNodes = 0;
    std::vector<RenderableStats> renderables;
    size_t nVertices = 0, nTriangles = 0;
    double dArea = 0;
    Box bounds;
};

const char* PrimitiveName(int nPrimitive);
// Area of the triangle (a, b, c), in double precision.
double TriangleArea(const orv::CVec3<float>& a, const orv::CVec3<float>& b, const orv::CVec3<float>& c);
// Walks the subtree depth first; a group root's children are the nodes.
SceneStats CollectSceneStats(orv::CSceneNode* pRoot);
StateInfo DescribeStateSet(const orv::CStateSet* pStateSet);

// InfoText.cpp
void PrintInfoText(FILE* pOut, const std::string& strFile, const SceneStats& stats);

// InfoJson.cpp
std::string JsonString(const std::string& text);
// Shortest text that reads back as the same double; null for NaN and infinities, which JSON lacks.
std::string JsonNumber(double d);
// Shortest text that reads back as the same float.
std::string JsonFloat(float f);
std::string InfoJson(const std::string& strFile, const SceneStats& stats,
                     const std::vector<orv::CLogManager::Message>& messages);

// ProgressBar.cpp: a one-line bar on a terminal, redrawn when the importer reports a new percentage.
class ProgressBar : public orv::IObserver {
public:
    explicit ProgressBar(FILE* pOut);
    void Update(orv::ISubject* pSubject, uint32_t nCode, void* pArg) override;
    // Removes the bar so that other output starts at the left margin; it is drawn again at the next update.
    void Clear();
    int GetLastPercent() const { return m_nLast; }
    static std::string Format(int nPercent, int nWidth);

private:
    FILE* m_pOut;
    int m_nLast = -1;
    bool m_bShown = false;
};
bool IsTerminal(FILE* pFile);
// --progress, --no-progress, or whether stderr is a terminal.
bool WantProgress(const ToolOptions& options);

// ImageIO.cpp, ImageEncode.cpp
struct Image {
    int nWidth = 0, nHeight = 0;
    std::vector<uint8_t> rgba; // rows top to bottom
};
// A preview needs no more of a texture than 4096x4096 pixels (64 MiB decoded); a larger one is refused from its
// header, before decoding, so that a small file that declares a huge image cannot take gigabytes.
constexpr int kMaxTextureSide = 4096;
constexpr int64_t kMaxTexturePixels = int64_t(kMaxTextureSide) * kMaxTextureSide;
// No image within the pixel limit needs a larger file, uncompressed and 16 bits a channel included.
constexpr int64_t kMaxTextureFileBytes = int64_t(256) << 20;
// Reads a PNG, JPEG, BMP, TGA or PNM file; false with the reason, also for an image beyond the pixel limit.
bool LoadImageFile(const std::string& strPath, Image& image, std::string& strError);
bool EncodeImage(const Image& image, ImageFormat format, std::vector<unsigned char>& data);

// ScratchFiles.cpp: while one lives, a signal that ends the tool (any that a handler can catch and that nothing
// else handles) removes the file first. No-op on Windows.
class RemoveOnSignal {
public:
    explicit RemoveOnSignal(const std::string& strPath);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
    void Release();

private:
    static constexpr size_t kNoSlot = ~size_t(0);
    size_t m_nSlot = kNoSlot;
};
// Creates strPrefix + random letters + strSuffix exclusively: never an existing name, never through a link, so
// that nothing planted there can take the writes or block the open. The guard removes it on a signal until
// released. Null with the reason.
FILE* CreateScratchFile(const std::string& strPrefix, const std::string& strSuffix, std::string& strName,
                        std::unique_ptr<RemoveOnSignal>& guard, std::string& strError);

// OutputFile.cpp: writes the whole buffer under a temporary name beside the destination, then renames it over
// the destination; false with the reason, and then the destination is as it was and no temporary file is left.
bool WriteWholeFile(const std::string& strPath, const std::vector<unsigned char>& data, std::string& strError);
void RemoveFile(const std::string& strPath);

// Rasteriser.cpp
// A frame is drawn in bands of whole pixel rows of at most this many samples (16 bytes each), so that the sample
// buffers stay near 64 MiB at any size; the image itself takes 4 bytes a pixel.
constexpr int64_t kBandSamples = int64_t(1) << 22;
// What the loops of a drawing may visit: the samples of each triangle's box on the screen, and of each dot of the
// points and lines: two frames at the largest size with 4 x 4 samples, at most about 25 s of drawing.
constexpr uint64_t kMaxTriangleSamples = uint64_t(1) << 31;
struct View {
    int nWidth = 800, nHeight = 600;
    float fYaw = 35.0f, fPitch = 25.0f;
    uint32_t nBackground = 0xFFFFFF;
    int nSupersample = 2;
    int64_t nBandSamples = kBandSamples;
    uint64_t nMaxTriangleSamples = kMaxTriangleSamples;
};
// Thrown by RenderScene, before anything is drawn, for a scene that would cost more than nMaxTriangleSamples.
class DrawingBudgetExceeded : public std::runtime_error {
public:
    DrawingBudgetExceeded(uint64_t nNeeded, uint64_t nBudget);
};
// Texture files by the name in the state set, found by FindTextureFile; null when missing or unreadable (the
// surface keeps its colour). Each failure is one line: "PATH does not exist", or "PATH: why it cannot be read".
class TextureCache {
public:
    const Image* Get(const std::string& strPath);
    // Whether the texture exists, for one that is not drawn; a missing one is a failure like any other.
    bool Check(const std::string& strPath);
    const std::vector<std::string>& GetFailures() const { return m_failures; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<Image>>> m_images;
    std::vector<std::string> m_checked;
    std::vector<std::string> m_failures;
};
// Draws every renderable of the subtree, framed on its bounding box.
Image RenderScene(orv::CSceneNode* pRoot, const View& view, TextureCache& textures);

// Paths.cpp
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
struct SourceProbe {
    std::string strError; // why the file cannot be read; empty when it can
    bool bBinaryModel = false;
    bool bForeignBinary = false; // a NUL in the first block and no binary model magic: no OBJ text
    bool bStream = false;        // a pipe or a device: not read ahead, whatever it holds is the importer's
};
// Opens the file and reads its first block, as the importer would; a stream is not opened, as a read would
// take bytes the importer never sees.
SourceProbe ProbeSource(const std::string& strPath);
// Why a file that was read gave no model.
std::string NoModelReason(const SourceProbe& probe);
bool IsDirectory(const std::string& strPath);
// The one rule by which render reads and pack checks a texture that a model names (strPath as the importer gives
// it to the host: joined to the model's directory unless absolute): the path as it is, or on Linux the same with
// backslashes as slashes, as models written on Windows name them. Empty when neither is a file.
std::string FindTextureFile(const std::string& strPath);

// StandardStreams.cpp: a model file as the user named it, or standard input for kStandardStream.
class InputFile {
public:
    explicit InputFile(const std::string& strName);
    ~InputFile(); // removes the copy of standard input, if one was made
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // Makes standard input loadable (on Windows a copy in the current directory); false with the reason.
    bool Prepare(std::string& strError);
    // What the importer is given to load (UTF-8).
    const std::string& LoadPath() const { return m_strLoadPath; }
    // For messages: the name, or "standard input".
    std::string DisplayName() const;
    bool IsStandardInput() const;

private:
    std::string m_strName, m_strLoadPath, m_strSpool;
    std::unique_ptr<RemoveOnSignal> m_guard; // released once the destructor has removed the spool
};
// Writes one whole output: a file (see WriteWholeFile), or for kStandardStream standard output, refused when it
// is a terminal (binary data would garble it).
bool WriteOutput(const std::string& strPath, const std::vector<unsigned char>& data, std::string& strError);
// Flushes what a command printed; 0, or 1 with a message saying why standard output could not take it (a full
// disk, a closed pipe). Clear errno before the printing, so that the reason is the failed write's.
int FinishStandardOutput();
// For messages: the output's name, or "standard output".
std::string OutputDisplayName(const std::string& strPath);

// Guard.cpp: inside a catch block, what the library threw (a count that cannot be allocated, memory running
// out), said for a message.
std::string DescribeCurrentException();

// LogCapture.cpp: the library's log messages reach the tool through the log's sink and go to stderr as they
// arrive, filtered by level; only info --json keeps the ones it shows, for its output. Safe when several threads
// load at once; a thread's file, when named, is printed with them.
class BatchProgress;
class LogCapture {
public:
    LogCapture(int nShowLevel, bool bKeep);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Where messages are printed: around the single bar, or through the batch's bar; null for neither.
    void SetBar(ProgressBar* pBar);
    void SetBatch(BatchProgress* pBatch);
    std::vector<orv::CLogManager::Message> TakeKept();

    // Names the file that the calling thread loads, for the messages it logs meanwhile.
    class FileScope {
    public:
        explicit FileScope(const std::string& strFile);
        ~FileScope();
        FileScope(const FileScope&) = delete;
        FileScope& operator=(const FileScope&) = delete;
    };

private:
    static void Sink(void* pContext, const std::wstring& text, orv::CLogManager::EnLogLevel level);
    struct State;
    std::unique_ptr<State> m_state;
};

// PackModel.cpp: reads one model and writes its binary model file.
struct PackResult {
    bool bOk = false;
    std::string strFile;   // what failed: the input, or the output when it could not be written
    std::string strReason; // why
    size_t nBytes = 0, nGroups = 0, nMaterials = 0, nPositions = 0;
    std::vector<std::string> warnings; // each one line, naming the model
};
// Relative texture names are rewritten to resolve from the output's directory; a texture that does not exist
// gets a warning.
PackResult PackModel(const std::string& strInput, const std::string& strOutput, orv::IObserver* pProgress);

// TextureRebase.cpp: a relative texture name that resolved from strModelDir, written so that it resolves from
// strOutputDir (both UTF-8; empty for the current directory); an absolute name, or one whose directory stays, as
// it is. Backslashes stay backslashes.
std::string RebaseTextureName(const std::string& strName, const std::string& strModelDir,
                              const std::string& strOutputDir);
// Rebases every texture name of the parsed model; one warning naming strModel for each texture that render
// would find missing (a diffuse map of a material the groups use; see FindTextureFile).
std::vector<std::string> RebaseTextures(CObjImporterImpler& impler, const std::string& strModelDir,
                                        const std::string& strOutputDir, const std::string& strModel);

// PackPlan.cpp: what a batch packs.
struct PackJob {
    std::string strInput, strOutput; // UTF-8
    uint64_t nBytes = 0;             // the input's size, the job's weight on the progress bar
    std::string strError;            // why the job cannot run; empty when it can
};
// "a.obj" and "a.OBJ" become "a.bin"; any other name gets ".bin" added.
std::string BinaryModelName(const std::string& strName);
// Files stand as they are; directories are searched recursively for *.obj (any case), in name order. Each output
// lies beside its input, or under strOutDir keeping the tree below the directory named (a file named directly
// lands at the top). A model named twice is packed once; a second input with the same output, and an output that
// would replace an input, get an error.
std::vector<PackJob> PlanPack(const std::vector<std::string>& inputs, const std::string& strOutDir);

// BatchProgress.cpp: one bar for a whole batch, weighted by the inputs' sizes; safe from several threads.
class BatchProgress {
public:
    BatchProgress(FILE* pOut, bool bShow, uint64_t nTotalBytes, size_t nJobs);
    // The running job of worker nSlot has loaded dShare (0 to 1) of its nBytes; Finish counts it whole.
    void SetShare(size_t nSlot, uint64_t nBytes, double dShare);
    void Finish(size_t nSlot, uint64_t nBytes);
    // Prints a whole line where the bar was, then draws the bar again below it.
    void PrintLine(const std::string& text);
    void Clear();
    int GetLastPercent() const;
    size_t GetDone() const;
    static std::string Format(int nPercent, size_t nDone, size_t nJobs);

private:
    void DrawLocked();
    FILE* m_pOut;
    bool m_bShow;
    uint64_t m_nTotal;
    size_t m_nJobs;
    mutable std::mutex m_mutex;
    uint64_t m_nFinishedBytes = 0;
    size_t m_nDone = 0;
    std::vector<double> m_partial; // by worker slot: bytes of the running job counted as loaded
    int m_nLast = -1;
    bool m_bShown = false;
};

// BatchPack.cpp: packs every job, nJobs at once, each load on its own worker thread with its own importer;
// reports each failure by name, ends with a summary; exit status 1 when any failed.
int RunBatchPack(const ToolOptions& options);

// Commands.cpp: each returns the process's exit status.
int RunInfo(const ToolOptions& options);
int RunPack(const ToolOptions& options);
int RunRender(const ToolOptions& options);
int RunTool(const std::vector<std::string>& args);

} // namespace objimport
