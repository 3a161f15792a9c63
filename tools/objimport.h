// The objimport tool: loads a model as a host would, then describes, packs or draws what came back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orv/Log.h"
#include "orv/Subject.h"
#include "orv/Vec.h"

namespace orv {
class CSceneNode;
class CStateSet;
} // namespace orv

namespace objimport {

// CommandLine.cpp
enum class Command { Help, Version, Info, Pack, Render };

struct ToolOptions {
    Command command = Command::Help;
    std::string strInput;  // UTF-8
    std::string strOutput; // UTF-8; pack's second argument, render's -o
    bool bGroups = false;
    bool bMaterialLibrary = false;
    bool bJson = false;
    int nLogLevel = 1;      // messages at this level or more severe (lower) are shown
    int nProgress = -1;     // -1: when stderr is a terminal; 0 never; 1 always
    int nWidth = 800;
    int nHeight = 600;
    float fYaw = 35.0f;     // degrees about the up axis
    float fPitch = 25.0f;   // degrees above the horizon
    uint32_t nBackground = 0xFFFFFF;
    int nSupersample = 2;
};

// Parses the arguments after the program name; false with a message naming the bad argument.
bool ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options, std::string& strError);
const char* UsageText();
// "error", "warning", "info", "debug" or a number 0..3; -1 for anything else.
int ParseLogLevel(const std::string& text);
const char* LogLevelName(int nLevel);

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

// ImageIO.cpp
struct Image {
    int nWidth = 0, nHeight = 0;
    std::vector<uint8_t> rgba; // rows top to bottom
};
// Reads a PNG, JPEG, BMP, TGA or PNM file; false with the reason.
bool LoadImageFile(const std::string& strPath, Image& image, std::string& strError);
bool EncodePng(const Image& image, std::vector<unsigned char>& png);
// Writes the whole buffer; false with the reason.
bool WriteWholeFile(const std::string& strPath, const std::vector<unsigned char>& data, std::string& strError);

// Rasteriser.cpp
struct View {
    int nWidth = 800, nHeight = 600;
    float fYaw = 35.0f, fPitch = 25.0f;
    uint32_t nBackground = 0xFFFFFF;
    int nSupersample = 2;
};
// Texture files by the name in the state set; null when unreadable (the surface keeps its colour).
class TextureCache {
public:
    const Image* Get(const std::string& strPath);
    const std::vector<std::string>& GetFailures() const { return m_failures; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<Image>>> m_images;
    std::vector<std::string> m_failures;
};
// Draws every renderable of the subtree, framed on its bounding box.
Image RenderScene(orv::CSceneNode* pRoot, const View& view, TextureCache& textures);

// Paths.cpp
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
struct SourceProbe {
    std::string strError;   // why the file cannot be read; empty when it can
    bool bBinaryModel = false;
    bool bForeignBinary = false; // a NUL in the first block and no binary model magic: no OBJ text
};
// Opens the file and reads its first block, as the importer would.
SourceProbe ProbeSource(const std::string& strPath);

// Commands.cpp: each returns the process's exit status.
int RunInfo(const ToolOptions& options);
int RunPack(const ToolOptions& options);
int RunRender(const ToolOptions& options);
int RunTool(const std::vector<std::string>& args);

} // namespace objimport
