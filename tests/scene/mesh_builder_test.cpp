#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "scene_test_util.h"
#include "../host_records.h"

using namespace scenetest;

namespace {

using Trace = std::vector<std::string>;

std::vector<unsigned int> Indices(std::initializer_list<unsigned int> l) { return std::vector<unsigned int>(l); }

} // namespace

TEST(VectorMath, NormalizationRule) {
    struct Case {
        V3 in, out;
    };
    const Case cases[] = {
        // the reciprocal is taken in double and rounded once; dividing each component gives other bits
        {{1, 1, 6}, {0x1.4c3abep-3f, 0x1.4c3abep-3f, 0x1.f2581cp-1f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1e-7f, 0, 0}, {0, 0, 0}},   // shorter than the tolerance
        {{0, -2e-7f, 0}, {0, -1, 0}}, // just above it
        {{0, 0, -5}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        const V3 n = NormalizeVector(c.in);
        EXPECT_EQ(n, c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
    EXPECT_EQ(FaceNormal({0, 0, 0}, {1, -1, 0}, {3, 3, -1}), V3(1, 1, 6));
}

TEST(MeshBuilder, OneTriangleGetsItsFlatNormal) {
    HostRecords records;
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, -1, 0}, {3, 3, -1}};
    orv::CRefPtr<objImporter::CElement> face = Face({0, 1, 2});
    auto r = Build(impler, {face});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCallTrace(), (Trace{"ModifyVertexDeclaration", "SetPrimitiveType", "SetIndexArray",
                                        "SetVertexArray", "SetNormalArray"}));
    EXPECT_FALSE(r->GetDynamic());
    EXPECT_EQ(r->GetNormalCode(), 3);
    EXPECT_EQ(r->GetTexCoordSets(), 0);
    EXPECT_EQ(r->GetPrimitiveType(), orv::PT_TRIANGLES);
    EXPECT_EQ(r->GetVertexArray(), impler.m_positions);
    EXPECT_EQ(r->GetIndexArray(), Indices({0, 1, 2}));
    const V3 n(0x1.4c3abep-3f, 0x1.4c3abep-3f, 0x1.f2581cp-1f);
    EXPECT_EQ(r->GetNormalArray(), (std::vector<V3>{n, n, n}));
    EXPECT_TRUE(impler.m_normals.empty()) << "generated normals live in the output only";
    EXPECT_TRUE(face->m_nrmIndices.empty());
    EXPECT_TRUE(r->GetTextureArray().empty());
}

TEST(MeshBuilder, SharedCornersMergeOnTheirIndexTriples) {
    HostRecords records;
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    impler.m_normals = {{0, 0, 2}}; // stored normals reach the renderable as they are
    impler.m_texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto r = Build(impler, {Face({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), Face({0, 2, 3}, {0, 0, 0}, {0, 2, 3})}, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetVertexArray(), impler.m_positions);
    EXPECT_EQ(r->GetIndexArray(), Indices({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(r->GetNormalArray(), std::vector<V3>(4, V3(0, 0, 2)));
    EXPECT_EQ(r->GetTextureArray(), impler.m_texCoords);
    EXPECT_EQ(r->GetTexCoordSets(), 1);
    EXPECT_EQ(r->GetTextureUnit(), 0);
    EXPECT_EQ(impler.m_normals.size(), 1u) << "faces with file normals get none generated, even when smooth";
    EXPECT_EQ(r->GetCallTrace().back(), "SetTextureArray");
}

TEST(MeshBuilder, SmoothNormalsSumOverSharedPositions) {
    CObjImporterImpler impler;
    // two triangles folded along the edge 0-2
    impler.m_positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 2}};
    auto r = Build(impler, {Face({0, 1, 2}), Face({0, 2, 3})}, 1);
    ASSERT_TRUE(r);
    const V3 f1 = FaceNormal(impler.m_positions[0], impler.m_positions[1], impler.m_positions[2]);
    const V3 f2 = FaceNormal(impler.m_positions[0], impler.m_positions[2], impler.m_positions[3]);
    EXPECT_EQ(f1, V3(0, 0, 4));
    EXPECT_EQ(f2, V3(4, -4, 4));
    const V3 shared = NormalizeVector(V3(f1.x + f2.x, f1.y + f2.y, f1.z + f2.z));
    ASSERT_EQ(r->GetVertexArray().size(), 6u); // every corner its own normal entry, so nothing merges
    EXPECT_EQ(r->GetIndexArray(), Indices({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(r->GetNormalArray(), (std::vector<V3>{shared, V3(0, 0, 1), shared, shared, shared, NormalizeVector(f2)}));
    EXPECT_TRUE(impler.m_normals.empty());
}

TEST(MeshBuilder, ShortFacesAndDegenerateFaces) {
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {2, 0, 0}};
    // smooth: a two-corner face adds nothing but takes what its positions gathered
    auto smooth = Build(impler, {Face({0, 1, 2}), Face({0, 3})}, 2);
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->GetNormalArray(), (std::vector<V3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}));
    EXPECT_EQ(smooth->GetIndexArray(), Indices({0, 1, 2}));
    // flat: a collinear face gets the zero normal
    auto flat = Build(impler, {Face({0, 1, 4})}, 0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->GetNormalArray(), std::vector<V3>(3, V3(0, 0, 0)));
}

TEST(MeshBuilder, PointsAndLinesAreVertexRuns) {
    HostRecords records;
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    impler.m_texCoords = {{0.5f, 0.5f}};
    auto points = Build(impler, {Element(objImporter::ELEMENT_POINT, {2, 0}, {}, {0, 0}),
                                 Element(objImporter::ELEMENT_POINT, {2}, {}, {0})});
    ASSERT_TRUE(points);
    EXPECT_EQ(points->GetCallTrace(),
              (Trace{"ModifyVertexDeclaration", "SetPrimitiveType", "SetVertexArray", "SetTextureArray"}));
    EXPECT_EQ(points->GetPrimitiveType(), orv::PT_POINTS);
    EXPECT_EQ(points->GetNormalCode(), 1);
    EXPECT_EQ(points->GetTexCoordSets(), 1);
    EXPECT_EQ(points->GetVertexArray(), (std::vector<V3>{{2, 0, 0}, {0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(points->GetTextureArray(), std::vector<V2>(3, V2(0.5f, 0.5f)));
    EXPECT_TRUE(points->GetIndexArray().empty());

    auto lines =
        Build(impler, {Element(objImporter::ELEMENT_LINE, {0, 1, 2}), Element(objImporter::ELEMENT_LINE, {2, 0})});
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->GetPrimitiveType(), orv::PT_LINES);
    EXPECT_EQ(lines->GetVertexArray(), (std::vector<V3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0, 0, 0}}));
    EXPECT_TRUE(lines->GetIndexArray().empty());
}

TEST(MeshBuilder, MixedKindsIndexTheFaceVertices) {
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}};
    auto r = Build(impler, {Face({0, 1, 2}), Element(objImporter::ELEMENT_POINT, {3}),
                            Element(objImporter::ELEMENT_LINE, {3, 0})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetNormalCode(), 1) << "points and lines have no normals, so none are used";
    EXPECT_EQ(r->GetVertexArray(), (std::vector<V3>{{9, 9, 9}, {9, 9, 9}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(r->GetIndexArray(), Indices({3, 4, 5}));
    EXPECT_EQ(r->GetPrimitiveType(), orv::PT_TRIANGLES);
}

TEST(MeshBuilder, AnAttributeMissingAtSomeCornersIsDropped) {
    HostRecords records;
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    impler.m_normals = {{0, 0, 1}};
    impler.m_texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}, {3, 3}};
    // same positions, different texture indices: 7 vertices if the texture indices took part in merging
    auto r = Build(impler, {Face({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), Face({0, 1, 2}, {0, 0, 0}, {3, 4, 5}),
                            Face({0, 2, 3}, {0, 0, 0})});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetTexCoordSets(), 0);
    EXPECT_TRUE(r->GetTextureArray().empty());
    EXPECT_EQ(r->GetNormalCode(), 3);
    EXPECT_EQ(r->GetVertexArray(), impler.m_positions);
    EXPECT_EQ(r->GetIndexArray(), Indices({0, 1, 2, 0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(std::find(r->GetCallTrace().begin(), r->GetCallTrace().end(), "SetTextureArray"),
              r->GetCallTrace().end());
}

TEST(MeshBuilder, ElementsThatWouldReadOutsideAreLeftOut) {
    using objImporter::ELEMENT_FACE;
    struct Case {
        const char* what;
        orv::CRefPtr<objImporter::CElement> bad;
    };
    const Case cases[] = {
        {"position -1 (a 0 reference)", Face({0, -1, 2})},
        {"position past the end", Face({0, 1, 4})},
        {"normal past the end", Face({0, 1, 2}, {0, 0, 5})},
        {"texture past the end", Face({0, 1, 2}, {}, {0, 0, 3})},
        {"unknown kind", Element(7, {0, 1, 2})},
        {"normal list shorter than positions", Face({0, 1, 2}, {0, 0})},
        {"texture list longer than positions", Face({0, 1, 2}, {}, {0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        CObjImporterImpler good, mixed;
        for (CObjImporterImpler* m : {&good, &mixed}) {
            m->m_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
            m->m_normals = {{0, 0, 1}};
            m->m_texCoords = {{0, 0}};
        }
        auto expected = Build(good, {Face({3, 2, 1})});
        auto r = Build(mixed, {c.bad, Face({3, 2, 1})});
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->GetVertexArray(), expected->GetVertexArray()) << c.what;
        EXPECT_EQ(r->GetIndexArray(), expected->GetIndexArray()) << c.what;
        EXPECT_EQ(r->GetNormalArray(), expected->GetNormalArray()) << c.what;
        EXPECT_EQ(mixed.m_normals.size(), 1u) << c.what << ": the importer keeps the file's normals only";
        EXPECT_FALSE(Build(mixed, {c.bad})) << c.what;
    }
}

TEST(MeshBuilder, NoCornersYieldNoRenderable) {
    CObjImporterImpler impler;
    impler.m_positions = {{0, 0, 0}};
    EXPECT_FALSE(Build(impler, {}));
    EXPECT_FALSE(Build(impler, {Face({}), Element(objImporter::ELEMENT_POINT, {})}));
}

// Every output array is handed over at its final size: room reserved for corners that merged away, or an array
// grown past a miscount, is memory the renderable keeps for nothing.
TEST(MeshBuilder, OutputArraysAreAllocatedAtTheirFinalSize) {
    std::vector<int32_t> ring, ringTex; // twenty corners over five positions: a face too long to scan
    for (int32_t i = 0; i < 20; ++i) ring.push_back(i % 5), ringTex.push_back(i % 2);
    struct Case {
        const char* what;
        ElementList elements;
        int32_t nSmoothing;
        size_t nVertices;
    };
    const Case cases[] = {
        {"file normals, corners merged",
         {Face({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), Face({0, 2, 3}, {0, 0, 0}, {0, 2, 3})},
         0,
         4},
        {"flat, a repeated corner", {Face({0, 1, 0, 2}), Face({1, 2, 3})}, 0, 6},
        {"flat, a long face repeating positions", {Face(ring, {}, ringTex)}, 0, 10},
        {"flat, texture dropped", {Face(ring, {}, ringTex), Face({0, 1, 0})}, 0, 7},
        {"smooth", {Face({0, 1, 0, 2}), Face({1, 2, 3})}, 1, 7},
        {"generated and file normals", {Face({0, 1, 2}), Face({0, 2, 3}, {0, 0, 0}), Face({3, 2, 0}, {0, 0, 0})}, 0, 6},
        {"points, lines and merged faces",
         {Element(objImporter::ELEMENT_POINT, {3}), Element(objImporter::ELEMENT_LINE, {3, 0}), Face({0, 1, 2}),
          Face({0, 2, 1})},
         0,
         6},
        {"a face without corners beside a point", {Face({}), Element(objImporter::ELEMENT_POINT, {3})}, 0, 1},
    };
    for (const Case& c : cases) {
        CObjImporterImpler impler;
        impler.m_positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
        impler.m_normals = {{0, 0, 1}};
        impler.m_texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        auto r = Build(impler, c.elements, c.nSmoothing);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->GetVertexArray().size(), c.nVertices) << c.what;
        EXPECT_EQ(r->GetVertexArray().capacity(), r->GetVertexArray().size()) << c.what;
        EXPECT_EQ(r->GetNormalArray().capacity(), r->GetNormalArray().size()) << c.what;
        EXPECT_EQ(r->GetTextureArray().capacity(), r->GetTextureArray().size()) << c.what;
        EXPECT_EQ(r->GetIndexArray().capacity(), r->GetIndexArray().size()) << c.what;
    }
}

namespace {

// Corner merging as plainly as it can be written: an ordered map over the index triples of every face, after
// normal generation as plainly written (each generated normal appended to the model, its index to the face:
// flat, one per face; smooth, one per corner, the sum over its position). The builder's tables and shortcuts
// must give the same vertices and numbers.
struct ReferenceMerge {
    std::vector<V3> positions, normals;
    std::vector<V2> texCoords;
    std::vector<std::vector<int32_t>> corners; // per face, its output vertex numbers
};

void GenerateNormalsPlainly(CObjImporterImpler& impler, const std::vector<objImporter::CElement*>& faces,
                            bool bSmooth) {
    auto faceNormal = [&](const objImporter::CElement& f) {
        if (f.m_posIndices.size() < 3) return V3();
        const auto& P = impler.m_positions;
        return FaceNormal(P[f.m_posIndices[0]], P[f.m_posIndices[1]], P[f.m_posIndices[2]]);
    };
    auto needs = [](const objImporter::CElement* f) { return f->m_nrmIndices.empty() && !f->m_posIndices.empty(); };
    std::map<int32_t, V3> sums;
    if (bSmooth) {
        for (const auto* f : faces) {
            if (!needs(f)) continue;
            const V3 fn = faceNormal(*f);
            for (int32_t p : f->m_posIndices) {
                V3& s = sums[p];
                s = V3(s.x + fn.x, s.y + fn.y, s.z + fn.z);
            }
        }
    }
    for (auto* f : faces) {
        if (!needs(f)) continue;
        if (!bSmooth) impler.m_normals.push_back(NormalizeVector(faceNormal(*f)));
        // a copy: the normal list's growth may move the position list
        for (int32_t p : std::vector<int32_t>(f->m_posIndices.begin(), f->m_posIndices.end())) {
            if (bSmooth) impler.m_normals.push_back(NormalizeVector(sums[p]));
            f->m_nrmIndices.push_back(int32_t(impler.m_normals.size() - 1));
        }
    }
}

ReferenceMerge MergeByMap(CObjImporterImpler& impler, const ElementList& faces, bool bSmooth) {
    std::vector<objImporter::CElement*> raw;
    for (const auto& f : faces) raw.push_back(f.get());
    GenerateNormalsPlainly(impler, raw, bSmooth);
    size_t nCorners = 0, nNrm = 0, nTex = 0;
    for (const auto* f : raw)
        nCorners += f->m_posIndices.size(), nNrm += f->m_nrmIndices.size(), nTex += f->m_texIndices.size();
    const bool bN = nNrm == nCorners, bT = nTex == nCorners;
    ReferenceMerge out;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> table;
    for (const auto* f : raw) {
        out.corners.emplace_back();
        for (uint32_t i = 0; i < f->m_posIndices.size(); ++i) {
            const auto key =
                std::make_tuple(f->m_posIndices[i], bN ? f->m_nrmIndices[i] : 0, bT ? f->m_texIndices[i] : 0);
            auto it = table.find(key);
            if (it == table.end()) {
                it = table.emplace(key, int32_t(out.positions.size())).first;
                out.positions.push_back(impler.m_positions[std::get<0>(key)]);
                if (bN) out.normals.push_back(impler.m_normals[std::get<1>(key)]);
                if (bT) out.texCoords.push_back(impler.m_texCoords[std::get<2>(key)]);
            }
            out.corners.back().push_back(it->second);
        }
    }
    return out;
}

// The built renderable, and the faces' output vertex numbers, as the reference gives them.
void ExpectMergedAsReference(const orv::CPrimitiveRenderable* r, const ElementList& faces, const ReferenceMerge& ref,
                             const std::string& what) {
    ASSERT_TRUE(r) << what;
    ASSERT_EQ(r->GetVertexArray(), ref.positions) << what;
    ASSERT_EQ(r->GetNormalArray(), ref.normals) << what;
    ASSERT_EQ(r->GetTextureArray(), ref.texCoords) << what;
    for (size_t f = 0; f < faces.size(); ++f)
        ASSERT_EQ(std::vector<int32_t>(faces[f]->m_posIndices.begin(), faces[f]->m_posIndices.end()), ref.corners[f])
            << what << ", face " << f;
}

} // namespace

TEST(MeshBuilder, MergingAgreesWithAnOrderedMapOverIndexTriples) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 5);
    for (int k = 0; k < 400; ++k) {
        CObjImporterImpler a, b;
        // every third case spreads the positions far apart, so the tables hash instead of indexing directly
        const int32_t nSpread = k % 3 == 0 ? 20000 : 1;
        a.m_positions.resize(size_t(5 * nSpread + 1));
        for (int i = 0; i < 6; ++i) {
            a.m_positions[size_t(i * nSpread)] = V3(float(i), float(i * i % 5), float(i % 3));
            a.m_normals.emplace_back(0.0f, float(i), 1.0f);
            a.m_texCoords.emplace_back(float(i), 0.5f);
        }
        b.m_positions = a.m_positions, b.m_normals = a.m_normals, b.m_texCoords = a.m_texCoords;
        // faces of 1 to 20 corners with repeated positions, some with file normals, some with texture indices
        ElementList fa, fb;
        const int nFaces = 1 + k % 7;
        const int mode = k % 4; // 0: no normals, 1: all file normals, 2: mixed, 3: mixed with textures dropped
        for (int f = 0; f < nFaces; ++f) {
            const int n = 1 + (k * 7 + f * 3) % 20;
            std::vector<int32_t> pos, nrm, tex;
            const bool bFileNormals = mode == 1 || (mode >= 2 && f % 2 == 0);
            for (int i = 0; i < n; ++i) {
                pos.push_back(pick(rng) * nSpread);
                if (bFileNormals) nrm.push_back(pick(rng) % 2);
                if (mode != 3 || f != 0) tex.push_back(pick(rng) % 3);
            }
            fa.push_back(Face(pos, nrm, tex));
            fb.push_back(Face(pos, nrm, tex));
        }
        const bool bSmooth = k % 8 >= 4;
        auto r = Build(a, fa, bSmooth ? 1 : 0);
        const ReferenceMerge ref = MergeByMap(b, fb, bSmooth);
        ASSERT_NO_FATAL_FAILURE(ExpectMergedAsReference(r.get(), fa, ref, std::to_string(k)));
    }
    // positions scattered over a large array: hashed tables, with collisions
    std::uniform_int_distribution<int32_t> far(0, 299999);
    for (int k = 0; k < 20; ++k) {
        CObjImporterImpler a, b;
        a.m_positions.resize(300000);
        for (size_t i = 0; i < a.m_positions.size(); ++i) a.m_positions[i] = V3(float(i), 0, float(i % 7));
        a.m_normals = {{0, 0, 1}, {0, 1, 0}};
        b.m_positions = a.m_positions, b.m_normals = a.m_normals;
        std::vector<int32_t> pool(700);
        for (int32_t& p : pool) p = far(rng);
        ElementList fa, fb;
        for (int f = 0; f < 500; ++f) {
            std::vector<int32_t> pos, nrm;
            for (int i = 0; i < 3; ++i)
                pos.push_back(pool[size_t(far(rng)) % pool.size()]), nrm.push_back(far(rng) % 2);
            if (k % 2) nrm.clear(); // generated normals
            fa.push_back(Face(pos, nrm));
            fb.push_back(Face(pos, nrm));
        }
        auto r = Build(a, fa, k % 4 == 1 ? 1 : 0);
        const ReferenceMerge ref = MergeByMap(b, fb, k % 4 == 1);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->GetVertexArray(), ref.positions) << "scattered " << k;
        ASSERT_EQ(r->GetNormalArray(), ref.normals) << "scattered " << k;
    }
}

namespace {

// A whole group's worth of corner keys, as the builder would look them up.
using KeyTriple = std::tuple<int32_t, int32_t, int32_t>;

std::vector<KeyTriple> FanKeys(int32_t n) { // a disc round position 0, a texture index per corner
    std::vector<KeyTriple> keys;
    for (int32_t i = 0; i < n; ++i)
        keys.insert(keys.end(), {{0, 0, 3 * i}, {1 + i, 0, 3 * i + 1}, {1 + (i + 1) % n, 0, 3 * i + 2}});
    return keys;
}

std::vector<KeyTriple> ThreePositionKeys(int32_t n, int32_t nSpread) { // a normal index per triangle
    std::vector<KeyTriple> keys;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t p = 0; p < 3; ++p) keys.emplace_back(p * nSpread, i, 0);
    return keys;
}

std::vector<KeyTriple> RepeatedKeys(int32_t n) { // few positions, keys from a pool, most of them seen again
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> pos(0, 4), pool(0, n / 8);
    std::vector<KeyTriple> keys;
    for (int32_t i = 0; i < 3 * n; ++i) keys.emplace_back(pos(rng), pool(rng), pool(rng) % 5);
    return keys;
}

} // namespace

// However many keys share a position, a lookup compares a bounded number of them; the numbers are those of an
// ordered map over the whole keys, in order of first appearance.
TEST(CornerMerge, LookupsStayBoundedWhateverTheSharing) {
    const int32_t n = 20000;
    const struct {
        const char* name;
        std::vector<KeyTriple> keys;
    } cases[] = {
        {"fan", FanKeys(n)},
        {"three positions", ThreePositionKeys(n, 1)},
        {"three positions far apart", ThreePositionKeys(n, 1 << 20)}, // hashed position heads
        {"repeated keys", RepeatedKeys(n)},
    };
    for (const auto& c : cases) {
        uint32_t nMin = UINT32_MAX, nMax = 0;
        for (const KeyTriple& k : c.keys) {
            nMin = std::min(nMin, uint32_t(std::get<0>(k)));
            nMax = std::max(nMax, uint32_t(std::get<0>(k)));
        }
        CornerTable table;
        table.Init(nMin, nMax, uint32_t(c.keys.size()));
        std::map<KeyTriple, uint32_t> reference;
        uint32_t nNext = 0;
        for (const KeyTriple& k : c.keys) {
            bool bNew = false;
            const uint32_t nGot = table.FindOrAdd(std::get<0>(k), std::get<1>(k), std::get<2>(k), nNext, bNew);
            const auto found = reference.emplace(k, nNext);
            ASSERT_EQ(bNew, found.second) << c.name;
            ASSERT_EQ(nGot, found.first->second) << c.name;
            nNext += bNew;
        }
        // a full chain of 8 and a short probe sequence at a table at most half full
        EXPECT_LE(table.Steps(), 12 * c.keys.size()) << c.name;
    }
}

// A file picks its position indices. Keys chosen so that a fixed multiplicative hash sends them all into one run
// of slots must still cost a few probes each, as random keys do.
TEST(PositionMap, KeysChosenAgainstAFixedHashStayCheap) {
    const uint32_t nKeys = 20000, nRange = 1u << 24;
    uint32_t nCapacity = 16;
    while (nCapacity < 2 * nKeys) nCapacity *= 2;
    std::vector<uint32_t> keys;
    for (uint32_t n = 0; n < nRange && keys.size() < nKeys; ++n)
        if (((uint64_t(n) * 0x9E3779B97F4A7C15ull) >> 32 & (nCapacity - 1)) < nKeys / 8) keys.push_back(n);
    ASSERT_EQ(keys.size(), nKeys);
    keys.push_back(nRange); // the range is far wider than the keys: the hashed form
    PositionMap map;
    map.Init(0, nRange, uint32_t(keys.size()));
    for (uint32_t i = 0; i < keys.size(); ++i) {
        int32_t& slot = map.Slot(keys[i]);
        ASSERT_EQ(slot, -1);
        slot = int32_t(i);
    }
    for (uint32_t i = 0; i < keys.size(); ++i) ASSERT_EQ(map.Slot(keys[i]), int32_t(i));
    // piled into one run they would cost about 10^8 probes
    EXPECT_LE(map.Probes(), 8 * 2 * uint64_t(keys.size()));
}

// The shapes that made merging grow with the square of the faces sharing a position, at sizes where it took
// seconds: each must merge exactly as an ordered map does.
TEST(MeshBuilder, PositionsSharedByManyFacesMergeAsAnOrderedMap) {
    struct Shape {
        const char* name;
        std::function<void(CObjImporterImpler&, ElementList&)> make;
    };
    const int32_t n = 40000;
    const Shape shapes[] = {
        {"17-corner faces over the same 17 positions, flat normals",
         [](CObjImporterImpler& m, ElementList& faces) {
             std::vector<int32_t> pos(17);
             for (int32_t i = 0; i < 17; ++i) {
                 m.m_positions.emplace_back(std::cos(0.37f * float(i)), std::sin(0.37f * float(i)), 0.0f);
                 pos[size_t(i)] = i;
             }
             for (int32_t f = 0; f < 20000; ++f) faces.push_back(Face(pos));
         }},
        {"a fan round one position, a texture index per corner",
         [=](CObjImporterImpler& m, ElementList& faces) {
             m.m_positions.emplace_back(0.0f, 0.0f, 0.0f);
             m.m_normals.emplace_back(0.0f, 0.0f, 1.0f);
             for (int32_t i = 0; i < n; ++i) {
                 m.m_positions.emplace_back(std::cos(float(i)), std::sin(float(i)), 0.0f);
                 for (int32_t t = 0; t < 3; ++t) m.m_texCoords.emplace_back(float(i), float(t));
             }
             for (int32_t i = 0; i < n; ++i)
                 faces.push_back(Face({0, 1 + i, 1 + (i + 1) % n}, {0, 0, 0}, {3 * i, 3 * i + 1, 3 * i + 2}));
         }},
        {"triangles over three positions, a normal index each",
         [=](CObjImporterImpler& m, ElementList& faces) {
             m.m_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             for (int32_t i = 0; i < n; ++i) {
                 m.m_normals.emplace_back(0.0f, float(i), 1.0f);
                 faces.push_back(Face({0, 1, 2}, {i, i, i}));
             }
         }},
    };
    for (const Shape& s : shapes) {
        CObjImporterImpler a, b;
        ElementList fa, fb;
        s.make(a, fa);
        s.make(b, fb);
        auto r = Build(a, fa);
        const ReferenceMerge ref = MergeByMap(b, fb, false);
        ASSERT_NO_FATAL_FAILURE(ExpectMergedAsReference(r.get(), fa, ref, s.name));
    }
}

// Few positions and many faces, so that chains fill and keys spill into the hashed table: faces with file
// normals and texture indices from wide pools, mixed with faces of up to 40 corners whose flat normals are
// generated (their keys enter the table for the face only, even where a full chain sends them to the hash).
TEST(MeshBuilder, MergingAgreesWithAnOrderedMapWhenManyFacesSharePositions) {
    std::mt19937 rng(5);
    for (int k = 0; k < 120; ++k) {
        CObjImporterImpler a, b;
        // from positions whose chains fill at once to positions that gather new keys all along
        const int nPositions = 2 + (k * 5) % 39;
        const int32_t nSpread = k % 3 == 0 ? 50000 : 1;
        a.m_positions.resize(size_t((nPositions - 1) * nSpread + 1));
        for (int i = 0; i < nPositions; ++i) a.m_positions[size_t(i * nSpread)] = V3(float(i), float(i * i % 3), 0);
        for (int i = 0; i < 64; ++i) {
            a.m_normals.emplace_back(float(i), 0.0f, 1.0f);
            a.m_texCoords.emplace_back(float(i), 0.25f);
        }
        b.m_positions = a.m_positions, b.m_normals = a.m_normals, b.m_texCoords = a.m_texCoords;
        const int nPool = 1 + (k * 3) % 16;
        std::uniform_int_distribution<int> pickPos(0, nPositions - 1), pickKey(0, nPool - 1);
        ElementList fa, fb;
        for (int f = 0; f < 300; ++f) {
            const bool bGenerated = k % 2 == 1 && f % 3 == 0;
            const int n = bGenerated ? 3 + f % 38 : 3 + f % 4;
            std::vector<int32_t> pos, nrm, tex;
            for (int i = 0; i < n; ++i) {
                pos.push_back(pickPos(rng) * nSpread);
                if (!bGenerated) nrm.push_back(pickKey(rng));
                tex.push_back(pickKey(rng));
            }
            fa.push_back(Face(pos, nrm, tex));
            fb.push_back(Face(pos, nrm, tex));
        }
        auto r = Build(a, fa);
        const ReferenceMerge ref = MergeByMap(b, fb, false);
        ASSERT_NO_FATAL_FAILURE(ExpectMergedAsReference(r.get(), fa, ref, std::to_string(k)));
    }
}
