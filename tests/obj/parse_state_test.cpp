/*
 * Feeds single OBJ lines to the parse state and checks what they leave in the importer: stored
 * vertex data, elements filed in groups, the current key, materials and log messages. The fixture
 * holds one importer and one parse state over it, so counts, names and the current group carry
 * over from line to line within a test unless the test resets them. Expected results come from
 * hand-written tables and, for generated lines, from a plain reference version of the same steps.
 * The library tests go on to real files in a temporary directory, and the last test runs whole
 * loads to check the cap on logged errors. The log is one shared singleton, so it has to be
 * cleared before messages are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "material/material.h"
#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "obj/obj.h"
#include "orv/Log.h"
#include "orv/SceneNode.h"
#include "orv/StringTrans.h"
#include "source/source.h"
#include "../test_names.h"

#include "../host_records.h"
#include "../test_load.h"
#include "reference_scanners.h"

namespace {

using orv::CLogManager;
using Vec3 = orv::CVec3<float>;
using Vec2 = orv::CVec2<float>;

orv::CLogManager& LogManager() { return *orv::CSingleton<CLogManager>::GetInstance(); }

// Copies the entries into a plain vector, so that a whole list can be compared with an expected
// one in a single check.
std::vector<int32_t> Indices(const objImporter::IndexList& l) { return std::vector<int32_t>(l.begin(), l.end()); }

// A fresh importer and one parse state over it, fed lines as the line splitter hands them over.
class ObjParse : public ::testing::Test {
protected:
    // Declared ahead of the importer, so it is constructed before it and destroyed after it.
    HostRecords m_records;
    // The log outlives a test, so messages from an earlier test in the same process would
    // otherwise be counted here.
    void SetUp() override { LogManager().ClearMessages(); }

    // The parse state takes a writable line, so each literal is copied with its closing zero into
    // a buffer of its own. The buffer is gone before the next line is fed, so whatever the
    // importer keeps, such as a name, must not point into it.
    void Feed(std::initializer_list<const char*> lines) {
        for (const char* l : lines) {
            std::vector<char> buffer(l, l + std::strlen(l) + 1);
            state(buffer.data());
        }
    }
    // The values do not matter, just the number stored: negative references are resolved against
    // that count.
    void Positions(int n) {
        for (int i = 0; i < n; ++i) Feed({"v 0 0 0"});
    }
    const std::vector<CLogManager::Message>& Messages() const { return LogManager().GetMessages(); }
    // The elements filed under a key, in filing order.
    std::vector<objImporter::CElement*> Elements(const ObjGroupKey& key) const {
        // Looks the key up with find, because indexing the map would create the very group whose
        // absence some tests check. An unfiled key gives an empty list. The pointers are borrowed
        // and add no reference, so they hold only while the group keeps its elements.
        std::vector<objImporter::CElement*> out;
        auto it = impler.m_groups.find(key);
        if (it != impler.m_groups.end())
            for (auto& e : it->second.m_elements) out.push_back(e.get());
        return out;
    }
    // In the mask, 1 stands for normals and 2 for texture coordinates, so 3 is both and 0 is
    // positions alone.
    static ObjGroupKey Key(const char* object, const char* group, const char* material, int smoothing, int mask) {
        ObjGroupKey k;
        k.m_strObject = TestName(object), k.m_strGroup = TestName(group), k.m_strMaterial = TestName(material);
        k.m_nSmoothing = smoothing, k.m_nAttribMask = mask;
        return k;
    }

    // Must stay ahead of the parse state, which takes its address when it is constructed.
    ImplerInLoad impler;
    ObjParseState state{&impler};
};

// Two NaNs count as equal here, which a plain comparison would deny. Zero and minus zero also pass
// as equal; the generated statements use FloatBits where that difference has to show.
bool Same(const Vec3& a, const Vec3& b) {
    auto same = [](float p, float q) { return (std::isnan(p) && std::isnan(q)) || p == q; };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

// One to four values or six are accepted. Missing ones become 0, a fourth divides the first three
// (2 4 6 over 2 gives 1 2 3), and of six the last three are ignored. A fourth value of 0 is not
// refused: 1, -1 and 0 over it give infinity, minus infinity and NaN. None, five or seven values
// store nothing and log an error.
TEST_F(ObjParse, PositionsByValueCount) {
    const float inf = INFINITY;
    struct Case {
        const char* line;
        bool stored;
        Vec3 expected;
    } cases[] = {
        {"v 1", true, {1, 0, 0}},
        {"v 1 2", true, {1, 2, 0}},
        {"v 1 2 3", true, {1, 2, 3}},
        {"v 2 4 6 2", true, {1, 2, 3}},
        {"v 1 2 3 0.5 0.5 0.5", true, {1, 2, 3}},
        {"v 1 -1 0 0", true, {inf, -inf, NAN}},
        {"v  \t1   2\t 3", true, {1, 2, 3}},
        {"v 1x 2,5 -e", true, {1, 2, -0.0f}},
        {"v 1 2 3 4 5", false, {}},
        {"v 1 2 3 4 5 6 7", false, {}},
        {"v ", false, {}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size and the entry at 0 speak for this line alone.
        impler.m_positions.clear();
        LogManager().ClearMessages();
        Feed({c.line});
        if (c.stored) {
            ASSERT_EQ(impler.m_positions.size(), 1u) << c.line;
            EXPECT_TRUE(Same(impler.m_positions[0], c.expected)) << c.line;
            EXPECT_TRUE(Messages().empty()) << c.line;
        } else {
            EXPECT_TRUE(impler.m_positions.empty()) << c.line;
            ASSERT_EQ(Messages().size(), 1u) << c.line;
            EXPECT_EQ(Messages()[0].text, L"vertex error : " + orv::GStdStringTrans::StringToWString(c.line));
            EXPECT_EQ(Messages()[0].level, CLogManager::LOG_ERROR);
        }
    }
}

// Normals take one to three values; texture coordinates do too, but drop the third. Any other
// count is passed over without a message, unlike a position. Three normals and three texture
// coordinates out of five lines each are therefore stored.
TEST_F(ObjParse, NormalsAndTextureCoordinatesIgnoreOtherCountsSilently) {
    Feed({"vn 1", "vn 1 2", "vn 0 0 1", "vn 0 0 1 0", "vn ", "vt 0.5", "vt 0.5 0.25", "vt 0.5 0.25 1", "vt 1 2 3 4",
          "vt "});
    EXPECT_EQ(impler.m_normals, (std::vector<Vec3>{{1, 0, 0}, {1, 2, 0}, {0, 0, 1}}));
    EXPECT_EQ(impler.m_texCoords, (std::vector<Vec2>{{0.5f, 0}, {0.5f, 0.25f}, {0.5f, 0.25f}}));
    EXPECT_TRUE(Messages().empty());
    // a relative reference after an ignored normal counts only the stored ones
    Positions(1);
    // Three normals are stored above and 7 7 7 makes four, while the line with four values adds
    // none. So -1 resolves to 4 - 1 = 3; had the ignored line counted, it would be 4.
    Feed({"vn 7 7 7", "vn 1 1 1 1", "f 1//-1"});
    auto e = Elements(Key("", "", "", 0, 1));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(Indices(e[0]->m_nrmIndices), std::vector<int32_t>{3});
}

TEST_F(ObjParse, IgnoresBlankAndCommentLinesAndLogsUnknownOnes) {
    Feed({"", "# v 1 2 3", "$ anything", "#"});
    EXPECT_TRUE(Messages().empty());
    // A known keyword counts only in lower case and with a space behind it: a tab after it, or
    // nothing at all, makes the line unknown. The bare g and o are exceptions, as they set an
    // empty name, and so are not in this list.
    const char* unknown[] = {"v\t1 2 3", "usemtl",  "s",  "f", "mtllib", "vn",          "vt\t1", "V 1 2 3",
                             "vp 1 2",   "o\tname", "gx", "p", "l\t1 2", "usemtl\tred", "x 1",   "\xC3\xA9"};
    for (const char* line : unknown) {
        LogManager().ClearMessages();
        Feed({line});
        ASSERT_EQ(Messages().size(), 1u) << line;
        EXPECT_EQ(Messages()[0].text, L"*** line not handled *** :" + orv::GStdStringTrans::StringToWString(line));
        EXPECT_EQ(Messages()[0].level, CLogManager::LOG_DEBUG);
    }
    // An unknown line must leave no trace beyond its message: no vertex, no group and no change to
    // the current key.
    EXPECT_TRUE(impler.m_positions.empty());
    EXPECT_TRUE(impler.m_groups.empty());
    EXPECT_EQ(impler.m_curKey, ObjGroupKey());
}

// References count from 1 and are stored from 0, so 1 becomes 0 and 0 becomes -1. Negative ones
// count back from what is stored: with 10 positions, -3 becomes 7. Normals or texture coordinates
// are kept only if there are as many as positions, so 1/1 2 3/3 loses its two texture indices and
// ends with mask 0. A reference of four parts adds nothing, and a token that is no number, such as
// #, reads as 0 and gives -1.
TEST_F(ObjParse, VertexReferenceFormsGiveIndicesAndMask) {
    Positions(10);
    Feed({"vn 0 0 1", "vn 0 0 1", "vn 0 0 1", "vn 0 0 1", "vn 0 0 1"}); // 5 normals
    Feed({"vt 0 0", "vt 0 0", "vt 0 0", "vt 0 0"});                     // 4 texture coordinates
    using V = std::vector<int32_t>;
    // The largest numbers wrap at 32 bits: 4294967297 reads as 1 and is stored as 0, while
    // -2147483649 reads as 2147483647 and is stored as 2147483646.
    struct Case {
        const char* line;
        V pos, nrm, tex;
        int mask;
    } cases[] = {
        {"f -3 -2 -1", {7, 8, 9}, {}, {}, 0},
        {"f 0 1 2", {-1, 0, 1}, {}, {}, 0},
        {"f 11 99", {10, 98}, {}, {}, 0}, // no range test
        {"f 1/1/1 2/2/2 3/3/3", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, 3},
        {"f 1/2/3 -1/-1/-1", {0, 9}, {2, 4}, {1, 3}, 3},
        {"f 1//1 2//2 3//3", {0, 1, 2}, {0, 1, 2}, {}, 1},
        {"f 1/1 2/2 3/3", {0, 1, 2}, {}, {0, 1, 2}, 2},
        {"f 1/1 2 3/3", {0, 1, 2}, {}, {}, 0},
        {"f 1/1/1 2//2 3", {0, 1, 2}, {}, {}, 0},
        {"f 1/1/1 2/2/2 3//3", {0, 1, 2}, {0, 1, 2}, {}, 1},
        {"f 1/2/3/4 5 6", {4, 5}, {}, {}, 0},
        {"f 1// 2// 3//", {0, 1, 2}, {}, {}, 0},
        {"f //3", {2}, {}, {}, 0},
        {"f 1/2/", {0}, {1}, {}, 1}, // two parts and two slashes: position//normal
        {"f 1a/2b", {0}, {}, {1}, 2},
        {"f 1 2 3 # note", {0, 1, 2, -1, -1}, {}, {}, 0},
        {"f  \t1\t 2  3", {0, 1, 2}, {}, {}, 0},
        {"f 4294967297 -2147483649", {0, 2147483646}, {}, {}, 0},
        {"f 1 2 3 4 5 6 7 8 9 10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}, 0},
        {"f 1/1/1 2/2/2 3/3/3 4/4/4 5/1/5 6/2/1", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 0}, {0, 1, 2, 3, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        impler.m_groups.clear();
        // The current group points into the map just cleared, so it has to be reset along with it,
        // or the next element would be filed through a dangling pointer.
        impler.m_pCurGroup = nullptr;
        Feed({c.line});
        // The expected mask is part of the key looked up, so a wrong mask shows as an empty list
        // here.
        auto e = Elements(Key("", "", "", 0, c.mask));
        ASSERT_EQ(impler.m_groups.size(), 1u) << c.line;
        ASSERT_EQ(e.size(), 1u) << c.line;
        EXPECT_EQ(e[0]->m_nKind, objImporter::ELEMENT_FACE);
        EXPECT_EQ(Indices(e[0]->m_posIndices), c.pos) << c.line;
        EXPECT_EQ(Indices(e[0]->m_nrmIndices), c.nrm) << c.line;
        EXPECT_EQ(Indices(e[0]->m_texIndices), c.tex) << c.line;
        EXPECT_EQ(e[0]->GetRefCount(), 1) << c.line; // the group's reference only
    }
    EXPECT_TRUE(Messages().empty());
}

// A lone slash has no parts and a reference of four parts is ignored, so none of these lines
// yields a position. Neither the element nor a group for it may be created.
TEST_F(ObjParse, ElementsWithoutAPositionAreDropped) {
    Feed({"f ", "f /", "f 1/2/3/4", "p  ", "l //"});
    EXPECT_TRUE(impler.m_groups.empty());
    EXPECT_EQ(impler.m_pCurGroup, nullptr);
    EXPECT_TRUE(Messages().empty());
}

// The kind of an element is not part of the key, so a point, a line and a face with the same
// names, smoothing and mask land in one group, in the order they were read.
TEST_F(ObjParse, PointsLinesAndFacesShareTheGroupOfTheirKey) {
    Positions(4);
    Feed({"p 1 2 3", "l 1 2 3 4", "f 1 2 3"});
    auto e = Elements(ObjGroupKey());
    ASSERT_EQ(impler.m_groups.size(), 1u);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]->m_nKind, objImporter::ELEMENT_POINT);
    EXPECT_EQ(e[0]->m_posIndices.size(), 3u);
    EXPECT_EQ(e[1]->m_nKind, objImporter::ELEMENT_LINE);
    EXPECT_EQ(e[1]->m_posIndices.size(), 4u);
    EXPECT_EQ(e[2]->m_nKind, objImporter::ELEMENT_FACE);
}

TEST_F(ObjParse, GroupsMergeByKey) {
    Positions(3);
    Feed({"vn 0 0 1", "f 1//1 2//1 3//1", "f 1 2 3"}); // masks 1 then 0: two groups
    EXPECT_EQ(Elements(Key("", "", "", 0, 1)).size(), 1u);
    EXPECT_EQ(Elements(Key("", "", "", 0, 0)).size(), 1u);

    impler.m_groups.clear();
    impler.m_pCurGroup = nullptr;
    Feed({"g a", "f 1 2 3", "g b", "f 1 2 3", "g unused", "g a", "f 1 2 3", "f 1 2 3"});
    EXPECT_EQ(Elements(Key("", "a", "", 0, 0)).size(), 3u);
    EXPECT_EQ(Elements(Key("", "b", "", 0, 0)).size(), 1u);
    EXPECT_EQ(impler.m_groups.size(), 2u); // a key without elements gets no group

    impler.m_groups.clear();
    impler.m_pCurGroup = nullptr;
    // The group name a is still set from the block before, which is why it appears in the keys
    // below. Smoothing 2 likewise stays in force through usemtl blue and o y, until s 1 changes
    // it. Returning to x, red and 1 at the end reaches the first group again, giving it two
    // elements and leaving four groups in all.
    Feed({"o x", "usemtl red", "s 1", "f 1 2 3", "s 2", "f 1 2 3", "usemtl blue", "f 1 2 3", "o y", "f 1 2 3", "o x",
          "usemtl red", "s 1", "f 1 2 3"});
    EXPECT_EQ(Elements(Key("x", "a", "red", 1, 0)).size(), 2u);
    EXPECT_EQ(Elements(Key("x", "a", "red", 2, 0)).size(), 1u);
    EXPECT_EQ(Elements(Key("x", "a", "blue", 2, 0)).size(), 1u);
    EXPECT_EQ(Elements(Key("y", "a", "blue", 2, 0)).size(), 1u);
    EXPECT_EQ(impler.m_groups.size(), 4u);
}

TEST_F(ObjParse, CurrentGroupIsClearedOnlyWhenTheKeyChanges) {
    Positions(3);
    Feed({"g a", "usemtl m", "f 1 2 3"});
    ObjGroup* pGroup = &impler.m_groups.at(impler.m_curKey);
    EXPECT_EQ(impler.m_pCurGroup, pGroup);
    // None of these changes the key: the names repeat, the smoothing is 0 already, the object is
    // empty already and the mask stays 0. The cached group must therefore survive them.
    Feed({"g a", "usemtl m", "s 0", "s off", "o", "f 4 5 6"});
    EXPECT_EQ(impler.m_pCurGroup, pGroup);
    const char* changes[] = {"g b", "o b", "usemtl n", "s 3", "f 1/1 2/1 3/1"};
    for (const char* line : changes) {
        // Put back for each line, since the line before has cleared it. The key itself is not put
        // back, so the changes add up and each line still alters one field.
        impler.m_pCurGroup = pGroup;
        Feed({line});
        // A name or smoothing change just clears the pointer and leaves the lookup to the next
        // element. A face that changes the mask, here from 0 to 2, files itself at once, so the
        // pointer is already on the new group.
        EXPECT_EQ(impler.m_pCurGroup, line[0] == 'f' ? &impler.m_groups.at(impler.m_curKey) : nullptr) << line;
    }
}

// A long name costs its length once: the keys of all the groups under it share one copy, whether the groups
// come from group names or from flipping attribute masks.
TEST_F(ObjParse, KeysShareOneCopyOfEachName) {
    const std::string object = "o " + std::string(64 << 10, 'x');
    std::vector<std::string> lines = {"v 0 0 0", "vt 0 0", object};
    // Makes 200 groups of one point each. The faces under flips then alternate between masks 2 and
    // 0, which adds two more groups, 202 in all, however often they switch.
    for (int i = 0; i < 200; ++i) lines.push_back("g g" + std::to_string(i)), lines.push_back("p 1");
    lines.push_back("g flips");
    for (int i = 0; i < 100; ++i) lines.push_back(i % 2 ? "f 1 1 1" : "f 1/1 1/1 1/1");
    for (std::string& l : lines) state(&l[0]);
    ASSERT_EQ(impler.m_groups.size(), 202u);
    std::vector<const char*> copies;
    size_t nBytes = 0;
    for (const auto& entry : impler.m_groups) {
        ASSERT_EQ(entry.first.m_strObject.size(), object.size() - 2);
        // Equal addresses mean shared text: a key whose name starts at an address already seen
        // adds no bytes. Comparing the names themselves would not tell one copy from 202.
        if (std::find(copies.begin(), copies.end(), entry.first.m_strObject.data()) != copies.end()) continue;
        copies.push_back(entry.first.m_strObject.data());
        nBytes += entry.first.m_strObject.size();
    }
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_EQ(nBytes, object.size() - 2);
}

// Exactly one blank after the keyword is dropped, and everything behind it belongs to the name,
// further blanks and a trailing tab included.
TEST_F(ObjParse, NamesAreTheUntrimmedRest) {
    struct Case {
        const char* line;
        ObjName ObjGroupKey::*field;
        std::string name;
    } cases[] = {
        {"g a b", &ObjGroupKey::m_strGroup, "a b"},
        {"g  a", &ObjGroupKey::m_strGroup, " a"},
        {"g", &ObjGroupKey::m_strGroup, ""},
        {"o chair leg", &ObjGroupKey::m_strObject, "chair leg"},
        {"o", &ObjGroupKey::m_strObject, ""},
        {"o ", &ObjGroupKey::m_strObject, ""},
        {"usemtl  red\t", &ObjGroupKey::m_strMaterial, " red\t"},
    };
    for (const Case& c : cases) {
        // Starts from another name, so that the lines expecting an empty name prove that they set
        // it rather than leave it alone.
        impler.m_curKey.*c.field = impler.m_names.Intern("previous");
        Feed({c.line});
        EXPECT_EQ(impler.m_curKey.*c.field, c.name) << c.line;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ObjParse, SmoothingGroups) {
    struct Case {
        const char* line;
        int32_t value;
    } cases[] = {{"s off", 0}, {"s offset", 0}, {"s 0", 0},   {"s x", 0},
                 {"s 2.9", 2}, {"s  4", 4},     {"s -3", -3}, {"s Off", 0}};
    for (const Case& c : cases) {
        // Starts from 7, a value no case expects, so that a line that failed to set the smoothing
        // would be noticed. Text that is no number gives 0, and a number ends at its first other
        // character, so 2.9 gives 2.
        impler.m_curKey.m_nSmoothing = 7;
        Feed({c.line});
        EXPECT_EQ(impler.m_curKey.m_nSmoothing, c.value) << c.line;
    }
}

// The statement steps done literally, through the token lists and the scanners, to hold the handlers' in-place
// walk against.
struct Expected {
    // False for vertex data with a refused number of values and for an element left without a
    // position; the importer must then store nothing.
    bool stored = false;
    std::vector<float> values;
    std::vector<int32_t> pos, nrm, tex;
};

// The sum is taken in 64 bits before it is narrowed. There is no range test: -1 with 5 stored
// gives 4, but -7 with 2 stored gives -5.
int32_t ReferenceIndex(int32_t n, size_t length) {
    return n < 0 ? static_cast<int32_t>(n + static_cast<int64_t>(length)) : n - 1;
}

Expected ReferenceStatement(std::string line, const CObjImporterImpler& m) {
    using objtest::ParseFloat, objtest::SplitByChar, objtest::SplitTokens;
    Expected out;
    std::vector<char*> tokens, parts;
    const size_t skip = line[1] == ' ' ? 2 : 3;
    SplitTokens(&line[skip], tokens);
    const size_t n = tokens.size();
    if (line[0] == 'v') {
        const bool position = line[1] == ' ', normal = line[1] == 'n';
        // How many of the values are used: three of six for a position and two of three for a
        // texture coordinate, otherwise all of them.
        const size_t want = position ? (n == 6 ? 3 : n) : normal ? n : (n == 3 ? 2 : n);
        const bool ok = position ? (n >= 1 && n <= 4) || n == 6 : n >= 1 && n <= 3;
        if (!ok) return out;
        out.stored = true;
        for (size_t i = 0; i < want; ++i) out.values.push_back(ParseFloat(tokens[i]));
        if (position && n == 4) {
            // Three divisions, not a multiplication by 1/d, which can round differently: the
            // results are compared bit for bit.
            const float d = out.values[3];
            out.values = {out.values[0] / d, out.values[1] / d, out.values[2] / d};
        }
        out.values.resize(position || normal ? 3 : 2, 0.0f);
        return out;
    }
    for (char* token : tokens) {
        parts.clear();
        // The count of slashes is needed because empty parts are dropped: 1/2 and 1//2 both give
        // two parts, and only the single slash makes the second one a texture coordinate.
        const int32_t slashes = SplitByChar(token, parts, '/');
        std::vector<int32_t> refs;
        for (char* part : parts) refs.push_back(ParseInt(part));
        if (refs.size() == 1) {
            out.pos.push_back(ReferenceIndex(refs[0], m.m_positions.size()));
        } else if (refs.size() == 2 && slashes == 1) {
            out.pos.push_back(ReferenceIndex(refs[0], m.m_positions.size()));
            out.tex.push_back(ReferenceIndex(refs[1], m.m_texCoords.size()));
        } else if (refs.size() == 2) {
            out.pos.push_back(ReferenceIndex(refs[0], m.m_positions.size()));
            out.nrm.push_back(ReferenceIndex(refs[1], m.m_normals.size()));
        } else if (refs.size() == 3) {
            // Three parts stand for position, texture coordinate and normal in that order, so the
            // last one goes to the normals.
            out.pos.push_back(ReferenceIndex(refs[0], m.m_positions.size()));
            out.nrm.push_back(ReferenceIndex(refs[2], m.m_normals.size()));
            out.tex.push_back(ReferenceIndex(refs[1], m.m_texCoords.size()));
        }
    }
    // One reference without a normal drops the normals of the whole element, since the lists must
    // match entry for entry; texture coordinates follow the same rule.
    if (out.nrm.size() != out.pos.size()) out.nrm.clear();
    if (out.tex.size() != out.pos.size()) out.tex.clear();
    out.stored = !out.pos.empty();
    return out;
}

// Comparing bits tells 0 from minus 0 and lets a NaN match an identical NaN, neither of which a
// float comparison does.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The constant seed makes every run produce the same lines. One importer takes them all, so
// relative references are resolved against ever longer lists of positions, normals and texture
// coordinates.
TEST_F(ObjParse, GeneratedStatementsMatchTheLiteralSteps) {
    std::mt19937 rng(2024);
    const char* keywords[] = {"v ", "vn ", "vt ", "f ", "p ", "l "};
    // Repeated characters come up more often, which favours digits, slashes and blanks and so
    // well-formed statements. The closing zero is left out of the draw below, as it would cut a
    // line short.
    const char alphabet[] = "0123456789000111-+.eE//  \t\tx#\r";
    int stored = 0, rejected = 0; // the generator has to reach both outcomes often
    for (int i = 0; i < 40000; ++i) {
        std::string line = keywords[rng() % 6];
        const int length = static_cast<int>(rng() % 40);
        for (int k = 0; k < length; ++k) line += alphabet[rng() % (sizeof alphabet - 1)];
        const Expected want = ReferenceStatement(line, impler);
        ++(want.stored ? stored : rejected);
        const size_t positions = impler.m_positions.size(), normals = impler.m_normals.size(),
                     texCoords = impler.m_texCoords.size();
        size_t elements = 0;
        for (auto& g : impler.m_groups) elements += g.second.m_elements.size();
        LogManager().ClearMessages();
        impler.load.log.Open(POOL_LOAD_ERRORS); // each line's message, however many came before it
        Feed({line.c_str()});
        SCOPED_TRACE(line);

        size_t elementsAfter = 0;
        for (auto& g : impler.m_groups) elementsAfter += g.second.m_elements.size();
        // Stays empty unless a list has grown, so an ignored statement matches the empty values of
        // the reference.
        std::vector<float> got;
        if (line[0] == 'v' && line[1] == ' ' && impler.m_positions.size() > positions) {
            const Vec3& v = impler.m_positions.back();
            got = {v.x, v.y, v.z};
        } else if (line[1] == 'n' && impler.m_normals.size() > normals) {
            const Vec3& v = impler.m_normals.back();
            got = {v.x, v.y, v.z};
        } else if (line[1] == 't' && impler.m_texCoords.size() > texCoords) {
            got = {impler.m_texCoords.back().x, impler.m_texCoords.back().y};
        }
        if (line[0] == 'v') {
            ASSERT_EQ(got.size(), want.values.size());
            for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(FloatBits(got[k]), FloatBits(want.values[k]));
            ASSERT_EQ(Messages().size(), line[1] == ' ' && !want.stored ? 1u : 0u);
            continue;
        }
        ASSERT_EQ(elementsAfter, elements + (want.stored ? 1 : 0));
        // Has to come before the current group is used: a dropped element files nothing, so that
        // pointer may be null or still belong to an earlier line.
        if (!want.stored) continue;
        const objImporter::CElement& e = *impler.m_pCurGroup->m_elements.back();
        ASSERT_EQ(Indices(e.m_posIndices), want.pos);
        ASSERT_EQ(Indices(e.m_nrmIndices), want.nrm);
        ASSERT_EQ(Indices(e.m_texIndices), want.tex);
        ASSERT_EQ(impler.m_curKey.m_nAttribMask, (want.nrm.empty() ? 0 : 1) + (want.tex.empty() ? 0 : 2));
        ASSERT_EQ(impler.m_pCurGroup, &impler.m_groups.at(impler.m_curKey));
        ASSERT_TRUE(Messages().empty());
    }
    // Guards the test itself: if a change to the alphabet or the lengths left nearly all lines on
    // one side, the comparisons above would pass while checking little.
    EXPECT_GT(stored, 10000);
    EXPECT_GT(rejected, 2000);
}

// A directory of its own under the temporary directory, removed at the end. Named for the test: ctest runs
// tests in parallel processes, and under wine their stack addresses repeat.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("objimporter-obj-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        // The error code form reports a failed removal without throwing, which would end the
        // program if it escaped from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // The directory as the importer keeps it: with its final separator.
    std::wstring Directory() const { return m_path.wstring() + L"/"; }
    void Write(const std::wstring& name, const std::string& text) const {
        FILE* f = OpenFileForWriting(Directory() + name);
        // A failure here returns from Write alone; the calling test goes on without the file.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

private:
    std::filesystem::path m_path;
};

TEST_F(ObjParse, MtllibReadsOneFileNamedByTheTrimmedRest) {
    TempDir dir;
    dir.Write(L"my lib.mtl", "newmtl fromfile\nKd 1 0 0\n");
    impler.m_strDirectory = dir.Directory();
    // The blank inside the name does not split it: the rest of the line is one file name, not a
    // list of them.
    Feed({"mtllib my lib.mtl"});
    EXPECT_EQ(impler.m_materials.count("fromfile"), 1u);
    EXPECT_TRUE(Messages().empty());

    Feed({"mtllib   missing one.mtl \t"});
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, L"Obj unable to read mtllib - missing one.mtl");
    EXPECT_EQ(Messages()[0].level, CLogManager::LOG_ERROR);

    LogManager().ClearMessages();
    // Nothing is left after trimming, and that has its own message instead of a failed attempt to
    // read the directory.
    Feed({"mtllib  \t "});
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, L"mtllib in Obj is empty - ");
    EXPECT_EQ(Messages()[0].level, CLogManager::LOG_ERROR);
}

TEST_F(ObjParse, MtllibWithAnAbsoluteNameIgnoresTheDirectory) {
    TempDir dir;
    dir.Write(L"abs.mtl", "newmtl absolute\n");
    // The directory named here does not hold the file, so the material can only have come from the
    // absolute name used by itself.
    impler.m_strDirectory = L"elsewhere/";
    const std::string line = "mtllib " + orv::GStdStringTrans::WstringToString(dir.Directory()) + "abs.mtl";
    Feed({line.c_str()});
    EXPECT_EQ(impler.m_materials.count("absolute"), 1u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ObjParse, MtllibNameIsCodePage936) {
    // Decoding is checked by itself first; the lines further down show that the decoded name is
    // also the one used to open the file.
    EXPECT_EQ(DecodeMtlName("\xB2\xE2\xCA\xD4.mtl"), L"\u6d4b\u8bd5.mtl");
    EXPECT_EQ(DecodeMtlName("plain.mtl"), L"plain.mtl");

    TempDir dir;
    dir.Write(L"\u6d4b\u8bd5.mtl", "newmtl gbk\n");
    impler.m_strDirectory = dir.Directory();
    Feed({"mtllib \xB2\xE2\xCA\xD4.mtl"});
    EXPECT_EQ(impler.m_materials.count("gbk"), 1u);
    EXPECT_TRUE(Messages().empty());
}

// A name that does not decode names no file, not even the one its decodable first part would name.
TEST_F(ObjParse, MtllibNameThatDoesNotDecodeIsNotRead) {
    TempDir dir;
    // This file's name is the part ahead of the bad byte. A decoder that stopped there and kept
    // what it had would load it and define the material prefix.
    dir.Write(L"ab", "newmtl prefix\n");
    impler.m_strDirectory = dir.Directory();
    const char* names[] = {"ab\x81 cd", "ab\x81"}; // a lead byte with a bad trail byte, and with none
    for (const char* name : names) {
        SCOPED_TRACE(name);
        LogManager().ClearMessages();
        EXPECT_EQ(DecodeMtlName(name), L"");
        Feed({(std::string("mtllib ") + name).c_str()});
        EXPECT_EQ(impler.m_materials.count("prefix"), 0u);
        ASSERT_EQ(Messages().size(), 1u);
        // Searching from position 0 tests just the start of the message, leaving open how the
        // undecodable bytes are shown.
        EXPECT_EQ(Messages()[0].text.rfind(L"Obj unable to read mtllib - ab", 0), 0u);
    }
}

TEST_F(ObjParse, MtllibLeavesTheLocaleAsItWas) {
    TempDir dir;
    dir.Write(L"a.mtl", "newmtl a\nKd 0.5 0.25 1\n");
    impler.m_strDirectory = dir.Directory();
    // Copied into a string, because a later setlocale call may overwrite the text it returned;
    // strHost below is a copy for the same reason.
    const std::string strBefore = std::setlocale(LC_ALL, nullptr);
    const char* others[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "chs", "C.UTF-8", "C.utf8"};
    const char* pOther = nullptr;
    // Locale names differ between systems, so the first one installed that is not plain C is
    // taken.
    for (const char* name : others)
        if ((pOther = std::setlocale(LC_ALL, name)) && std::string(pOther) != "C") break;
    if (!pOther || std::string(pOther) == "C") GTEST_SKIP() << "no locale other than C to switch to";
    const std::string strHost = pOther;
    // The second library does not exist, so the locale has to survive a failed read and a name
    // outside ASCII as well as a successful read.
    Feed({"mtllib a.mtl", "mtllib \xB2\xE2.mtl"});
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), strHost);
    // Put back ahead of the ASSERT below, which returns on failure and would leave the changed
    // locale to later tests.
    std::setlocale(LC_ALL, strBefore.c_str());
    ASSERT_EQ(impler.m_materials.count("a"), 1u);
    // In a locale with a decimal comma, a reader that followed the locale would stop at the point
    // and give 0.
    EXPECT_EQ(impler.m_materials["a"].m_diffuse[1], 0.25f);
}

} // namespace

namespace {

// A load logs at most a thousand content errors, then one count of the rest; the next load counts afresh.
// Libraries that are none, or too large, count with the OBJ text's errors: each distinct file gives a message.
TEST_F(ObjParse, ALoadLogsAThousandErrorsAndCountsTheRest) {
    TempDir dir;
    std::string many;
    // These 1003 errors and the two missing libraries make 1005, so 1000 are logged and 5 counted.
    // The unknown line foo is logged at debug level and does not enter the sum.
    for (int i = 0; i < 1003; ++i) many += "v 1 2 3 4 5\n";
    many += "mtllib gone.mtl\nfoo\nmtllib missing.mtl\n";
    dir.Write(L"many.obj", many);
    dir.Write(L"few.obj", "v 1 2 3 4 5\nmtllib gone.mtl\n");
    dir.Write(L"big.mtl", "newmtl big\n");
    // Grows the file to one byte past the limit without having to write its contents.
    std::filesystem::resize_file(std::filesystem::path(dir.Directory() + L"big.mtl"), uintmax_t(kMtlFileBytesMax + 1));
    std::string libs = "v 1 2 3 4 5\nmtllib big.mtl\n";
    // One bad vertex, the library that is too large, these 1002 text files and the missing library
    // again make 1005 errors.
    for (int i = 0; i < 1002; ++i) {
        const std::string name = "text" + std::to_string(i) + ".txt";
        dir.Write(std::wstring(name.begin(), name.end()), "no library\n");
        libs += "mtllib " + name + "\n";
    }
    dir.Write(L"libs.obj", libs + "mtllib gone.mtl\n");
    CObjImporter importer;
    const struct {
        const wchar_t* file;
        size_t nErrors;
        size_t nNotLogged;
    } cases[] = {{L"many.obj", 1000, 5}, {L"few.obj", 2, 0}, {L"libs.obj", 1000, 5}};
    // One importer runs all three loads, so the short file, coming right after one that passed the
    // cap, shows that the count starts over.
    for (const auto& c : cases) {
        LogManager().ClearMessages();
        orv::CRefPtr<orv::CSceneNode> root(importer.Load(dir.Directory() + c.file));
        std::vector<std::wstring> errors;
        for (const CLogManager::Message& m : Messages())
            if (m.level == CLogManager::LOG_ERROR) errors.push_back(m.text);
        // The closing count is itself an error message, hence one more than the cap, but it
        // appears only when something was left out.
        ASSERT_EQ(errors.size(), c.nErrors + (c.nNotLogged ? 1 : 0)) << c.file;
        EXPECT_EQ(errors[0], L"vertex error : v 1 2 3 4 5");
        if (c.nNotLogged)
            EXPECT_EQ(errors.back(), L"*** errors not logged *** : " + std::to_wstring(c.nNotLogged) + L" in " +
                                         dir.Directory() + c.file);
        else
            EXPECT_EQ(errors.back(), L"Obj unable to read mtllib - gone.mtl");
    }
}

} // namespace
