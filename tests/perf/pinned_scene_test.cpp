// A whole scene pinned bit for bit: a mid-sized model made here from a fixed seed is loaded from its text and
// from its binary model file, in group and flat mode, and every array, index, state set, progress value and
// message goes into one digest. The expected digests were taken once from a build known to be right, so any
// speed-up that changes a single bit fails here; the trail beside each (tests/data/pins/) names the first array
// and block of 16 entries that differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/StateSet.h"
#include "orv/Subject.h"
#include "source/source.h"
#include "../host_records.h"
#include "../test_digest.h"
#include "writer/BinaryModelWriter.h"
#include "../test_load.h"

namespace fs = std::filesystem;

namespace {

// xorshift64*: the same numbers everywhere.
struct Rng {
    // Must not be zero: shifts and xors of zero stay zero, and every number would be 0.
    uint64_t s;
    uint32_t Next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The product wraps modulo 2^64, and its upper 32 bits are the result.
        return static_cast<uint32_t>((s * 2685821657736338717ull) >> 32);
    }
    // Gives 0 to n - 1; n must be positive. Each call moves the state on, so one draw more or less
    // changes everything generated after it.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// A number with six decimals, formatted from integers so that no library's float printing takes part.
std::string Decimal(int64_t nMillionths) {
    // The sign is written separately because the whole part may be zero: -500000 gives
    // "-0.500000", where dividing the negative number would print no minus.
    char text[40];
    const int64_t a = nMillionths < 0 ? -nMillionths : nMillionths;
    std::snprintf(text, sizeof text, "%s%lld.%06lld", nMillionths < 0 ? "-" : "", static_cast<long long>(a / 1000000),
                  static_cast<long long>(a % 1000000));
    return text;
}

struct Counts {
    // Faces written by the grid loops; the out-of-range face added in group 13 is not counted.
    int nFaces = 0;
    int nGroups = 0; // g statements
};

// Groups of grid patches over a bumpy surface: quads, triangle pairs, 5- to 7-gons (some concave), every
// attribute combination, smoothing on and off, four materials, relative indices, points, lines and a few
// lines that the reader reports.
std::string MakeModel(Counts& counts) {
    // No expression below leaves the order of two draws to the compiler, so the text is the same
    // on every platform. Keep it so when adding draws.
    Rng rng{0x9E3779B97F4A7C15ull};
    std::string obj = "# pinned model\nmtllib pinned.mtl\n";
    const char* kMaterials[] = {"red", "green", "textured", "shiny"};
    constexpr int kSide = 9; // vertices per grid side
    int nV = 0, nVt = 0, nVn = 0;
    for (int group = 0; group < 28; ++group) {
        // A new object starts every seven groups, which makes four, while the group names repeat
        // after five, so the same name returns later and under other objects.
        if (group % 7 == 0) obj += "o part" + std::to_string(group / 7) + "\n";
        obj += "g patch" + std::to_string(group % 5) + "\n";
        ++counts.nGroups;
        // The first group has no usemtl, so faces without a chosen material are covered as well.
        if (group != 0) obj += std::string("usemtl ") + kMaterials[rng.Below(4)] + "\n";
        const int nSmooth = rng.Below(4);
        obj += nSmooth == 0 ? std::string("s off\n") : "s " + std::to_string(nSmooth) + "\n";
        // The counts before this group's own grid. OBJ indices start at 1, hence the + 1 in ref:
        // corner (0, 0) of the first group is 1.
        const int v0 = nV, t0 = nVt, n0 = nVn;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                // All in millionths: grid points lie 1.0 apart with up to 0.2 of jitter, and
                // patches start 9.0 apart while spanning about 8, six to a row.
                const int64_t x = (group % 6) * 9000000 + i * 1000000 + rng.Below(200000);
                const int64_t y = (group / 6) * 9000000 + j * 1000000 + rng.Below(200000);
                const int64_t z = rng.Below(3000000) - 1500000;
                obj += "v " + Decimal(x) + " " + Decimal(y) + " " + Decimal(z) + "\n";
                obj += "vt " + Decimal(i * 125000) + " " + Decimal(j * 125000) + "\n";
                // The normals lean up to 0.2 each way from the z axis and are not of unit length.
                const int64_t nx = rng.Below(400000) - 200000, ny = rng.Below(400000) - 200000;
                obj += "vn " + Decimal(nx) + " " + Decimal(ny) + " 1.000000\n";
                nV += 1, nVt += 1, nVn += 1;
            }
        // the reference of grid corner (i, j) in the chosen form; relative (negative) in every fifth group
        const bool bRelative = group % 5 == 4;
        auto ref = [&](int i, int j, int nForm) {
            const int k = j * kSide + i;
            // Relative indices count back from the newest vertex: with 81 in the grid, corner 0 is
            // -81 and corner 80 is -1. This holds only while no vertex is written between the grid
            // and its faces.
            const int v = bRelative ? k - kSide * kSide : v0 + k + 1;
            const int t = bRelative ? k - kSide * kSide : t0 + k + 1;
            const int n = bRelative ? k - kSide * kSide : n0 + k + 1;
            switch (nForm) {
            case 0: return std::to_string(v);
            case 1: return std::to_string(v) + "/" + std::to_string(t);
            case 2: return std::to_string(v) + "//" + std::to_string(n);
            default: return std::to_string(v) + "/" + std::to_string(t) + "/" + std::to_string(n);
            }
        };
        // one attribute form per group mostly, with strays, so that a group also splits by attribute mask
        const int nGroupForm = rng.Below(4);
        for (int j = 0; j + 1 < kSide; ++j)
            for (int i = 0; i + 1 < kSide; ++i) {
                // One cell in ten draws its form anew, and may draw the group's form again.
                const int nForm = rng.Below(10) == 0 ? rng.Below(4) : nGroupForm;
                // Of eight values, five give a quad, two a pair of triangles and one a larger
                // polygon. A polygon drawn in the last row or column does not fit, and that cell
                // stays without a face.
                const int nShape = rng.Below(8);
                if (nShape < 5) {
                    obj += "f " + ref(i, j, nForm) + " " + ref(i + 1, j, nForm) + " " + ref(i + 1, j + 1, nForm) + " " +
                           ref(i, j + 1, nForm) + "\n";
                    counts.nFaces += 1;
                } else if (nShape < 7) {
                    obj += "f " + ref(i, j, nForm) + " " + ref(i + 1, j, nForm) + " " + ref(i + 1, j + 1, nForm) + "\n";
                    obj += "f " + ref(i, j, nForm) + " " + ref(i + 1, j + 1, nForm) + " " + ref(i, j + 1, nForm) + "\n";
                    counts.nFaces += 2;
                } else if (i + 2 < kSide && j + 2 < kSide) {
                    // around a 2x2 block: six to eight corners; skipping the middle right corner makes one concave
                    std::string f = "f " + ref(i, j, nForm) + " " + ref(i + 1, j, nForm) + " " + ref(i + 2, j, nForm);
                    // The other choice puts the block's centre in place of the right middle
                    // corner, which bends the outline inwards.
                    if (rng.Below(2))
                        f += " " + ref(i + 2, j + 1, nForm);
                    else
                        f += " " + ref(i + 1, j + 1, nForm);
                    f += " " + ref(i + 2, j + 2, nForm) + " " + ref(i + 1, j + 2, nForm) + " " + ref(i, j + 2, nForm);
                    if (rng.Below(2)) f += " " + ref(i, j + 1, nForm);
                    obj += f + "\n";
                    counts.nFaces += 1;
                }
            }
        // Done once, in a group with absolute indices, and after its faces, so that the added
        // statements do not come between the grid and its references.
        if (group == 13) {
            // The text test expects no points or lines in the scene, so these two statements must
            // be read without leaving any renderable.
            obj += "p " + ref(0, 0, 0) + " " + ref(1, 0, 0) + " " + ref(2, 0, 0) + "\n";
            obj += "l " + ref(0, 1, 0) + " " + ref(1, 1, 0) + " " + ref(2, 2, 0) + " " + ref(3, 3, 0) + "\n";
            obj += "v 1 2 3 4 5\n";                           // five numbers: reported, not stored
            obj += "vp 0.5 0.5\n";                            // not handled: a debug message
            // Fourteen grids of 81 have been written by now, so nV is 1134 and the index is 1174.
            obj += "f " + std::to_string(nV + 40) + " 1 2\n"; // out of range
            obj += "v 2.5e1 -3.25E-2 +4\n";                   // exponents and signs
            obj += "v 1 2 3 2\n";                             // homogeneous
        }
    }
    return obj;
}

// The names must match kMaterials in MakeModel. The image files are never created: only their
// names enter the digest. The map_Kd line sets scale, offset and clamping before the file name.
const char* kMtl =
    "newmtl red\nKa 0.1 0 0\nKd 0.9 0.1 0.1\nKs 0.5 0.5 0.5\nNs 40\n"
    "newmtl green\nKd 0.1 0.8 0.2\nd 0.5\n"
    "newmtl textured\nKd 1 1 1\nmap_Kd -s 2 3 1 -o 0.25 0.5 0 -clamp on tex.png\nillum 2\n"
    "newmtl shiny\nKs 1 1 1\nNs 200\nmap_Ks spec.png\n";

using testdigest::CheckPinned;
using testdigest::Digest;

struct Figures {
    size_t nNodes = 0;
    size_t nRenderables = 0;
    size_t nTriangles = 0;
    size_t nVertices = 0;
    size_t nPointsAndLines = 0;
};

// The model's directory differs between runs and platforms; texture names and messages carry it, with the
// platform's separator after it.
std::wstring WithoutDirectory(std::wstring text, const std::wstring& dir) {
    // An empty dir would be found at position 0 for ever, so it is ruled out first. The search
    // restarts from the beginning after each replacement, so the loop ends only because the
    // replacement text does not contain dir.
    for (size_t at; !dir.empty() && (at = text.find(dir)) != std::wstring::npos;)
        text.replace(at, dir.size(), L"<dir>/");
    return text;
}
// Set by LoadAndDigest before it walks the scene, and read by DigestStateSet. A stale value would
// leave the temporary path in the digest.
std::wstring g_dir;

void DigestStateSet(Digest& d, const orv::CStateSet* s) {
    // The presence flag goes in first, so a missing state set differs from one with default
    // values.
    d.Value(s != nullptr);
    if (!s) return;
    d.Color(s->GetAmbient());
    d.Color(s->GetDiffuse());
    d.Color(s->GetSpecular());
    d.Value(s->GetShininess());
    d.Value(static_cast<int32_t>(s->GetFaceMode()));
    d.Value(s->HasFaceMode());
    // The count precedes the entries, so that neighbouring lists cannot run together. The cast
    // fixes the width, as size_t differs between platforms.
    d.Value(static_cast<uint64_t>(s->GetNumTextureStates()));
    for (size_t i = 0; i < s->GetNumTextureStates(); ++i) {
        const orv::CTextureState* t = s->GetTextureState(i);
        d.Text(WithoutDirectory(t->GetFile(), g_dir));
        d.Value(t->GetUnit());
        for (const auto& call : t->GetWrapCalls())
            d.Value(static_cast<int32_t>(call.first)), d.Value(static_cast<int32_t>(call.second));
    }
}

void DigestNode(Digest& d, Figures& f, orv::CSceneNode* pNode) {
    d.Segment("node " + std::to_string(f.nNodes++));
    if (orv::CGroupNodeBase* g = pNode->AsGroup()) {
        d.Value('G');
        d.Value(static_cast<uint64_t>(g->GetNumChildren()));
        for (size_t i = 0; i < g->GetNumChildren(); ++i) DigestNode(d, f, g->GetChild(i));
        return;
    }
    orv::CVisualNode* v = pNode->AsVisual();
    ASSERT_NE(v, nullptr);
    d.Value('V');
    d.Value(static_cast<uint64_t>(v->GetNumRenderables()));
    for (size_t i = 0; i < v->GetNumRenderables(); ++i) {
        orv::CRenderable* r = v->GetRenderable(i);
        const std::string label = "renderable " + std::to_string(f.nRenderables++);
        d.Segment(label);
        d.Value(static_cast<int32_t>(r->GetPrimitiveType()));
        for (const std::string& call : r->GetCallTrace()) d.Bytes(call.data(), call.size() + 1);
        DigestStateSet(d, r->GetStateSet());
        auto* p = dynamic_cast<orv::CPrimitiveRenderable*>(r);
        d.Value(p != nullptr);
        if (!p) continue;
        d.Value(p->GetDynamic());
        d.Value(p->GetNormalCode());
        d.Value(p->GetTexCoordSets());
        d.Value(p->GetTextureUnit());
        d.Array(p->GetIndexArray(), label + " indices");
        d.Array(p->GetVertexArray(), label + " vertices");
        d.Array(p->GetNormalArray(), label + " normals");
        d.Array(p->GetTextureArray(), label + " texture coordinates");
        if (r->GetPrimitiveType() == orv::PT_TRIANGLES)
            f.nTriangles += p->GetIndexArray().size() / 3;
        else
            f.nPointsAndLines += p->GetIndexArray().size();
        f.nVertices += p->GetVertexArray().size();
    }
}

struct ProgressLog : orv::IObserver {
    std::vector<intptr_t> values;
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        // Packs code and argument into one number: code 1 with argument 70 becomes 1070. The
        // argument is a number carried in a pointer and is not dereferenced; the two stay apart
        // only while it is below 1000.
        values.push_back(static_cast<intptr_t>(nCode) * 1000 + reinterpret_cast<intptr_t>(pArg));
    }
};

struct NodeDeleter {
    // The scene is reference counted, so it is let go through a CRefPtr that takes the node and
    // releases it on return, not with delete.
    void operator()(orv::CSceneNode* p) const { orv::CRefPtr<orv::CSceneNode> hold(p); }
};

struct Loaded {
    uint64_t nDigest;
    Figures figures;
    std::vector<intptr_t> progress;
    size_t nMessages;
    testdigest::Trail trail{16};
};

Loaded LoadAndDigest(const fs::path& path, bool bSeparateGroups) {
    HostRecords records; // the digest covers the call traces and the messages
    orv::CLogManager* pLog = orv::CSingleton<orv::CLogManager>::GetInstance();
    pLog->ClearMessages();
    CObjImporter importer;
    CImportOptions options;
    options.m_bSeparateGroups = bSeparateGroups;
    importer.SetImportOptions(options);
    ProgressLog progress;
    std::unique_ptr<orv::CSceneNode, NodeDeleter> root(importer.Load(path.wstring(), &progress));
    Loaded out{0, {}, progress.values, pLog->GetMessages().size()};
    g_dir = path.parent_path().wstring() + static_cast<wchar_t>(fs::path::preferred_separator);
    Digest d;
    d.pTrail = &out.trail;
    EXPECT_NE(root, nullptr);
    if (root) DigestNode(d, out.figures, root.get());
    d.Array(progress.values, "progress values");
    d.Segment("messages");
    for (const auto& m : pLog->GetMessages()) {
        d.Text(WithoutDirectory(m.text, g_dir));
        d.Value(static_cast<int32_t>(m.level));
    }
    out.nDigest = d.h;
    return out;
}

class PinnedScene : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the directory, so the two tests do not overwrite or remove
        // each other's files when run at the same time.
        m_dir = fs::temp_directory_path() /
                ("objimporter_pinned_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(m_dir);
        m_text = MakeModel(m_counts);
        WriteFile(m_dir / "pinned.obj", m_text);
        WriteFile(m_dir / "pinned.mtl", kMtl);
    }
    void TearDown() override {
        // With an error code a failed removal does not throw, so leftovers in the temporary
        // directory do not fail the test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        // Binary mode keeps every line end a single byte on Windows too, so the file equals the
        // generated text.
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
        ASSERT_EQ(std::fclose(f), 0);
    }

    fs::path m_dir;
    std::string m_text;
    Counts m_counts;
};

TEST_F(PinnedScene, TextLoadsTheSameSceneBitForBit) {
    // the model itself is fixed, so a change of generator cannot pass for a change of importer
    Digest model;
    model.Bytes(m_text.data(), m_text.size());
    EXPECT_EQ(m_text.size(), 279036u);
    EXPECT_EQ(model.h, 12119995121845904994ull);
    EXPECT_EQ(m_counts.nFaces, 2172);

    const Loaded flat = LoadAndDigest(m_dir / "pinned.obj", false);
    const Loaded groups = LoadAndDigest(m_dir / "pinned.obj", true);
    EXPECT_EQ(flat.figures.nRenderables, 88u);
    EXPECT_EQ(groups.figures.nRenderables, 88u);
    EXPECT_EQ(flat.figures.nTriangles, 4009u);
    EXPECT_EQ(flat.nMessages, 2u);
    EXPECT_EQ(groups.figures.nTriangles, flat.figures.nTriangles);
    EXPECT_EQ(flat.figures.nPointsAndLines, 0u);
    EXPECT_EQ(flat.figures.nVertices, 4311u);
    EXPECT_EQ(flat.progress, (std::vector<intptr_t>{1070, 1073, 1077, 1081, 1085, 1085, 1086, 1087, 1088, 1089, 1090,
                                                    1091, 1092, 1093, 1094, 1095, 1096, 1097, 1098, 1099, 1100, 1100}));
    EXPECT_EQ(CheckPinned(flat.nDigest, 18198351809524782020ull, flat.trail, "text-flat.txt"), "");
    EXPECT_EQ(CheckPinned(groups.nDigest, 4927286740895630169ull, groups.trail, "text-groups.txt"), "");
}

TEST_F(PinnedScene, BinaryModelLoadsTheSameSceneBitForBit) {
    ImplerInLoad impler;
    ASSERT_TRUE(ReadSource(impler, (m_dir / "pinned.obj").wstring()));
    ASSERT_TRUE(WriteBinaryModel(impler, (m_dir / "pinned.bin").wstring()));

    const Loaded flat = LoadAndDigest(m_dir / "pinned.bin", false);
    const Loaded groups = LoadAndDigest(m_dir / "pinned.bin", true);
    EXPECT_EQ(flat.figures.nTriangles, 4009u);
    EXPECT_EQ(flat.progress, (std::vector<intptr_t>{1073, 1077, 1081, 1085, 1085, 1086, 1087, 1088, 1089, 1090, 1091,
                                                    1092, 1093, 1094, 1095, 1096, 1097, 1098, 1099, 1100, 1100}));
    EXPECT_EQ(CheckPinned(flat.nDigest, 8860689128840214988ull, flat.trail, "binary-flat.txt"), "");
    EXPECT_EQ(CheckPinned(groups.nDigest, 7356573195147531761ull, groups.trail, "binary-groups.txt"), "");
}

} // namespace
