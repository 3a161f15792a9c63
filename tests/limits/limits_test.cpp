// Limits that a small or simple file must not break, checked as properties at sizes that still run quickly.
// Their time and memory at growing sizes are figures of fuzz/limits_figures (fuzz/run.sh --limits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"
#include "scene/scene.h"
#include "source/source.h"

#include "../source/source_test_util.h"
#include "../test_names.h"
#include "../test_load.h"

namespace {

using sourcetest::ProcessId;
using sourcetest::ReadTextSource;
using sourcetest::SplitLines;

using V3 = orv::CVec3<float>;

void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }

// OBJ text through the line splitter and the parser, as one chunk.
void Parse(CObjImporterImpler& impler, std::string text) {
    ObjParseState state{&impler};
    std::vector<char> carry;
    SplitLines(&text[0], text.size(), carry, ParseLine, &state);
    HandOverLastLine(carry, ParseLine, &state);
}

double SignedArea2D(const V3& a, const V3& b, const V3& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

// Every corner number in range, n - 2 triangles, each keeping the polygon's cyclic order (so its winding).
void ExpectWellFormed(const std::vector<uint32_t>& tri, uint32_t n) {
    ASSERT_EQ(tri.size(), 3u * (n - 2));
    for (size_t t = 0; t < tri.size(); t += 3) {
        const uint32_t a = tri[t], b = tri[t + 1], c = tri[t + 2];
        ASSERT_TRUE(a < n && b < n && c < n) << "triangle " << t / 3;
        // a rotation of an increasing triple
        const int nDescents = (a > b) + (b > c) + (c > a);
        ASSERT_EQ(nDescents, 1) << "triangle " << t / 3 << ": " << a << " " << b << " " << c;
    }
}

TEST(Limits, HugeConvexPolygonIsCutWhole) {
    const uint32_t n = 50000;
    std::vector<V3> P(n);
    const double kPi = 3.14159265358979323846;
    for (uint32_t i = 0; i < n; ++i)
        P[i] = V3(float(std::cos(2 * kPi * i / n)), float(std::sin(2 * kPi * i / n)), 0.0f);
    std::vector<uint32_t> tri;
    EarClip(P.data(), n, tri);
    ExpectWellFormed(tri, n);
    // the triangles tile the polygon: their areas, all positive, add up to its area
    double polygon = 0, sum = 0;
    for (uint32_t i = 0; i < n; ++i) polygon += SignedArea2D(V3(0, 0, 0), P[i], P[(i + 1) % n]);
    for (size_t t = 0; t < tri.size(); t += 3) {
        const double a = SignedArea2D(P[tri[t]], P[tri[t + 1]], P[tri[t + 2]]);
        ASSERT_GE(a, 0.0) << "triangle " << t / 3;
        sum += a;
    }
    EXPECT_NEAR(sum, polygon, 1e-4 * polygon);
}

TEST(Limits, HostilePolygonsStillGiveTrianglesInRange) {
    // corners that repeat three points, and corners at random (self-crossing): no ear test settles them
    const uint32_t n = 30000;
    std::vector<V3> repeated(n), scattered(n);
    uint32_t seed = 1;
    auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
    const V3 three[3] = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)};
    for (uint32_t i = 0; i < n; ++i) {
        repeated[i] = three[i % 3];
        scattered[i] = V3(next(), next(), 0.0f);
    }
    for (const std::vector<V3>* P : {&repeated, &scattered}) {
        std::vector<uint32_t> tri;
        EarClip(P->data(), n, tri);
        ExpectWellFormed(tri, n);
    }
}

TEST(Limits, MillionGroupLinesEachMakeOneGroup) {
    // every g line names a new group and a face follows it: a million insertions into the group table
    const int n = 1000000;
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + size_t(n) * 22);
    for (int i = 0; i < n; ++i) text += "g g" + std::to_string(i) + "\nf 1 2 3\n";
    ImplerInLoad impler;
    Parse(impler, std::move(text));
    ASSERT_EQ(impler.m_groups.size(), size_t(n));
    size_t nElements = 0;
    for (const auto& entry : impler.m_groups) nElements += entry.second.m_elements.size();
    EXPECT_EQ(nElements, size_t(n));
    ObjGroupKey key;
    key.m_strGroup = TestName("g999999");
    ASSERT_EQ(impler.m_groups.count(key), 1u);
    EXPECT_EQ(impler.m_groups.find(key)->second.m_elements.size(), 1u);
}

struct LineRecord {
    std::vector<size_t> lengths;
    std::string last;
};
void RecordLine(void* pContext, char* pLine) {
    auto* r = static_cast<LineRecord*>(pContext);
    r->lengths.push_back(std::strlen(pLine));
    r->last = pLine;
}

TEST(Limits, LineOfHundredMegabytesReachesTheParserOnceAndWhole) {
    // longer than a chunk: carried over into the next chunk, and so on, and handed over once
    const size_t nLine = 100u << 20;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("objimporter-limits-long-line-" + std::to_string(ProcessId()) + ".obj");
    {
        FILE* f = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(1u << 20, 'x');
        std::fputc('#', f);
        for (size_t i = 0; i < nLine / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fputs("\nv 1 2 3\n", f);
        std::fclose(f);
    }
    ImplerInLoad impler;
    LineRecord record;
    const bool bRead = ReadTextSource(impler, orv::GStdStringTrans::StringToWString(path.string()), kTextChunkBytes,
                                      RecordLine, &record);
    std::filesystem::remove(path);
    ASSERT_TRUE(bRead);
    ASSERT_EQ(record.lengths.size(), 2u);
    EXPECT_EQ(record.lengths[0], nLine + 1);
    EXPECT_EQ(record.last, "v 1 2 3");
}

} // namespace
