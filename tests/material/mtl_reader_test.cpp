/*
 * Checks how MTL text is cut into lines and how those lines change the importer's materials and
 * the log. The line tests call the splitter on text in memory until it is used up. The reader
 * tests that use a fixture compare its bytes with the text in the test, pass its path to
 * ReadMtlFile, and then look at m_materials. Materials stay in the importer between reads, so a
 * test builds a new one where it needs a clean start. The log is one object for the whole process,
 * so a test that inspects messages clears them before it reads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "material/material.h"
#include "orv/Log.h"
#include "orv/StringTrans.h"
#include "../host_records.h"
#include "../test_load.h"

namespace {

// Splits a whole text by calling ReadMtlLine until the cursor reaches the end. A final line end
// adds no extra empty line: "a\nb\n" gives two lines, because the cursor is at the end after the
// second.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // A line may hold kMtlLineMax characters, and the extra one is for the terminating NUL that
    // the length check below depends on.
    char line[kMtlLineMax + 1];
    const char* p = text.data();
    // The end comes from the string's size and not from a terminator, so a text with a NUL inside
    // reaches the splitter whole.
    const char* end = p + text.size();
    while (p < end) {
        // The call moves p past what it consumed. The loop ends only because each call advances
        // it, even for an empty line.
        size_t n = ReadMtlLine(p, end, line);
        // The returned length must agree with the terminator. For the seven bytes of "Kd 1\0 2" it
        // has to be 4, the characters before the NUL.
        EXPECT_EQ(n, std::string(line).size());
        lines.emplace_back(line, n);
    }
    return lines;
}

std::wstring FixturePath(const char* name) {
    return orv::GStdStringTrans::StringToWString(std::string(OBJIMPORTER_TEST_DATA) + "/material/" + name);
}

// A fixture's path, once its bytes are the text shown beside the test's expectations (the files are also the
// MTL fuzz target's seeds).
std::wstring Fixture(const char* name, const std::string& text) {
    std::string bytes;
    // Opened in binary so that carriage returns and line feeds arrive unchanged on Windows, since
    // several fixtures exist to test them. If the file can't be opened, bytes stays empty and the
    // comparison below fails for a fixture that has text.
    if (FILE* f = std::fopen((std::string(OBJIMPORTER_TEST_DATA) + "/material/" + name).c_str(), "rb")) {
        char block[4096];
        // The last block is usually short, so only the n bytes read are appended; a count of zero
        // ends the loop.
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
        std::fclose(f);
    }
    // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
    // value. The test goes on with the path, and its later failures then follow from this one.
    EXPECT_EQ(bytes, text) << name << " is not the text the test shows";
    return FixturePath(name);
}

const std::vector<orv::CLogManager::Message>& Messages() {
    return orv::CSingleton<orv::CLogManager>::GetInstance()->GetMessages();
}

// Messages of an earlier test in the same process would otherwise be counted by the tests that
// compare the number of messages.
void ClearMessages() { orv::CSingleton<orv::CLogManager>::GetInstance()->ClearMessages(); }

// Expects c to point at four floats in the order red, green, blue, alpha. The comparison allows a
// few units in the last place, so a value scanned from text need not match the literal bit for
// bit.
void ExpectColour(const float* c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

} // namespace

TEST(MtlLineReader, LineRules) {
    struct Case {
        const char* name;
        // A std::string and not a C string, so that the last row can hold a NUL by giving its
        // length.
        std::string text;
        std::vector<std::string> lines;
    };
    // Trailing spaces are cut while tabs are still tabs, and only then do tabs turn into spaces.
    // So "red\t  " loses its two spaces, stops at the tab and ends as "red ", while "a   " becomes
    // "a". Line ends pair only as CR LF: in "a\n\rb" the LF ends "a" and the CR ends an empty
    // line.
    const Case cases[] = {
        {"leading blanks skipped, inner kept", " \t Kd  1\t1", {"Kd  1 1"}},
        {"line feed", "a\nb\n", {"a", "b"}},
        {"carriage return alone", "a\rb\r", {"a", "b"}},
        {"crlf is one line end", "a\r\nb\r\n", {"a", "b"}},
        {"lf cr is two", "a\n\rb", {"a", "", "b"}},
        {"empty lines kept as empty", "\n\n", {"", ""}},
        {"last line without line end", "a\nb", {"a", "b"}},
        {"continuation lf", "Kd 1 \\\n1 1", {"Kd 1  1 1"}},
        {"continuation crlf is one space", "a\\\r\nb", {"a b"}},
        {"continuation cr", "a\\\rb", {"a b"}},
        {"continuation keeps next line's blanks", "a\\\n  b", {"a   b"}},
        {"two continuations", "a\\\nb\\\nc\nd", {"a b c", "d"}},
        {"backslash before other text is kept", "map_Kd dir\\t.png", {"map_Kd dir\\t.png"}},
        {"backslash at end of file is kept", "a\\", {"a\\"}},
        {"continuation at end of text leaves a space, then cut", "a\\\n", {"a"}},
        {"trailing spaces cut", "a   \nb ", {"a", "b"}},
        {"trailing tab survives as a space", "newmtl red\t", {"newmtl red "}},
        {"trailing tab then spaces", "red\t  ", {"red "}},
        {"blank line", "  \t \n", {""}},
        {"embedded NUL ends the text", std::string("Kd 1\0 2", 7), {"Kd 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.name;
}

TEST(MtlLineReader, LongLineCutAtLimitAndRestReadAsNextLine) {
    std::string longLine(kMtlLineMax, 'a');
    // The first call stops when the line is full, before it has seen the line feed. The second
    // call finds only that line feed, which is why an empty line appears between the long line and
    // "b".
    EXPECT_EQ(Lines(longLine + "\nb"), (std::vector<std::string>{longLine, "", "b"}));
    // The rest of the physical line starts a new line, with its leading blanks skipped again.
    EXPECT_EQ(Lines(longLine + "  bc  d\n"), (std::vector<std::string>{longLine, "bc  d"}));
    // A continuation's space counts towards the limit (and is then cut as a trailing space).
    std::string joined = std::string(kMtlLineMax - 1, 'x') + "\\\nyz";
    // The x's and the continuation's space together fill the line, so "yz" starts the next one. A
    // returned line can therefore be one shorter than the limit and still have been cut there.
    EXPECT_EQ(Lines(joined), (std::vector<std::string>{std::string(kMtlLineMax - 1, 'x'), "yz"}));
}

TEST(MtlReader, MissingFileIsNotRead) {
    ImplerInLoad impler;
    // Uses FixturePath directly, since Fixture would report the absent file as a failure of its
    // own.
    EXPECT_FALSE(ReadMtlFile(impler, FixturePath("no-such-file.mtl")));
    EXPECT_TRUE(impler.m_materials.empty());
}

TEST(MtlReader, EmptyAndCommentOnlyFilesChangeNothing) {
    HostRecords records;
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"empty.mtl", ""},
        {"comments.mtl",
         "# only comments\n"
         "$ and a dollar line\n"
         "\n"
         "   \t  \n"
         "# Kd 1 1 1\n"},
    };
    for (const auto& file : files) {
        const char* name = file.name;
        ClearMessages();
        ImplerInLoad impler;
        // True means that the file was read, not that it held a statement: an empty file succeeds
        // too.
        EXPECT_TRUE(ReadMtlFile(impler, Fixture(name, file.text))) << name;
        EXPECT_TRUE(impler.m_materials.empty()) << name;
        // If "# Kd 1 1 1" were taken for a statement it would be logged, as no material is current
        // yet. An empty log shows that comment, dollar and blank lines are skipped silently.
        EXPECT_TRUE(Messages().empty()) << name;
    }
}

TEST(MtlReader, AllThreeLineEnds) {
    ImplerInLoad impler;
    // The line feed after "Ns 50" and the carriage return before "illum" are two line ends, so an
    // empty line lies between them and must not disturb the current material.
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("crlf.mtl",
                                            "newmtl a\r\n"
                                            "Kd 0.5 0.25 0.125\r\n"
                                            "Ks 1 1 1\rNs 50\n"
                                            "\rillum 3")));
    // Looked up with count first, because indexing the map with a missing name would add a default
    // material and hide that it was not read.
    ASSERT_EQ(impler.m_materials.count("a"), 1u);
    const ObjMaterial& m = impler.m_materials["a"];
    EXPECT_EQ(m.m_strName, "a");
    ExpectColour(m.m_diffuse, 0.5f, 0.25f, 0.125f, 1.0f);
    ExpectColour(m.m_specular, 1, 1, 1, 1);
    EXPECT_EQ(m.m_nShininess, 50);
    EXPECT_EQ(m.m_nIllum, 3); // last line, no line end
}

TEST(MtlReader, ContinuationJoinsValues) {
    ImplerInLoad impler;
    // The space put in place of a continuation keeps numbers apart: "Ka 0.5", backslash, CR LF,
    // "0.25 0.125" reads as "Ka 0.5 0.25 0.125" and not as "0.50.25".
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("continuation.mtl",
                                            "newmtl c\n"
                                            "Kd 1 \\\n"
                                            "1 1\n"
                                            "Ka 0.5\\\r\n"
                                            "0.25 0.125\r\n"
                                            "Ks 0.5 \\\r0.5\n"
                                            "Ns 7\\x\n")));
    const ObjMaterial& m = impler.m_materials["c"];
    ExpectColour(m.m_diffuse, 1, 1, 1, 1);
    ExpectColour(m.m_ambient, 0.5f, 0.25f, 0.125f, 1.0f);
    // Joined, the statement has only two values, so blue is left at 0.
    ExpectColour(m.m_specular, 0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(m.m_nShininess, 7); // "7\x": the backslash before x is text
}

TEST(MtlReader, TabsAndBlanksInNamesAndStatements) {
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("blanks.mtl",
                                            "\t  newmtl red\t\n"
                                            "Kd\t1 1 1\n"
                                            "newmtl  two  spaces   \n"
                                            "Kd 0.5   0.5\t 0.5\n")));
    // The trailing tab becomes a space after trailing spaces were cut: "red " is not "red".
    EXPECT_EQ(impler.m_materials.count("red"), 0u);
    ASSERT_EQ(impler.m_materials.count("red "), 1u);
    // The tab after "Kd" has become a space by the time the keyword is matched, so it separates
    // keyword and values like a typed space.
    ExpectColour(impler.m_materials["red "].m_diffuse, 1, 1, 1, 1);
    // Blanks after the keyword's space belong to the name; trailing ones were cut.
    ASSERT_EQ(impler.m_materials.count(" two  spaces"), 1u);
    ExpectColour(impler.m_materials[" two  spaces"].m_diffuse, 0.5f, 0.5f, 0.5f, 1.0f);
}

TEST(MtlReader, ColoursAndScalars) {
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("scalars.mtl",
                                            "newmtl s\n"
                                            "Ns 96.078431\n"
                                            "Ni 1.45\n"
                                            "illum 1\n"
                                            "sharpness 60.5\n"
                                            "Ka 0.1\n"
                                            "Ke 0.5 0.25 0.125 0.75\n"
                                            "Tf 0.5 0.5\n"
                                            "Ks 0.25 0.25 0.25 0.5 9\n"
                                            "newmtl unreadable\n"
                                            "Ns abc\n"
                                            "illum -\n"
                                            "Kd x 1 1\n"
                                            "sharpness\n")));
    const ObjMaterial& s = impler.m_materials["s"];
    // Ns and Ni are kept as integers and lose their fraction: 96.078431 gives 96, and 1.45 gives
    // 1.
    EXPECT_EQ(s.m_nShininess, 96);
    EXPECT_EQ(s.m_nOpticalDensity, 1);
    EXPECT_EQ(s.m_nIllum, 1);
    EXPECT_FLOAT_EQ(s.m_fSharpness, 60.5f);
    ExpectColour(s.m_ambient, 0.1f, 0.2f, 0.2f, 1.0f); // one value changes red only
    ExpectColour(s.m_emissive, 0.5f, 0.25f, 0.125f, 0.75f);
    ExpectColour(s.m_Tf, 0.5f, 0.5f, 0.0f, 1.0f);
    ExpectColour(s.m_specular, 0.25f, 0.25f, 0.25f, 0.5f); // four values, the fifth ignored
    // No Kd appears under "s", so this is the colour a new material starts with.
    ExpectColour(s.m_diffuse, 0.8f, 0.8f, 0.8f, 1.0f);

    // Values that cannot be scanned change nothing.
    const ObjMaterial& u = impler.m_materials["unreadable"];
    EXPECT_EQ(u.m_nShininess, 0);
    EXPECT_EQ(u.m_nIllum, 2);
    EXPECT_EQ(u.m_fSharpness, 0.0f);
    // The scan stops at "x", so the readable "1 1" after it does not reach green and blue.
    ExpectColour(u.m_diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
}

TEST(MtlReader, OpacityAndTransparency) {
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("opacity.mtl",
                                            "newmtl d-then-tr\n"
                                            "d 0.25\n"
                                            "Tr 0.5\n"
                                            "newmtl tr-alone\n"
                                            "Tr 0.5\n"
                                            "newmtl tr-then-d\n"
                                            "Tr 0.25\n"
                                            "d 0.9\n"
                                            "newmtl unreadable\n"
                                            "d x\n"
                                            "Tr 0.75\n")));
    struct Case {
        const char* name;
        float alpha;
    };
    // "d" is the alpha itself and "Tr" is one minus its value, but "Tr" is ignored once "d" was
    // read in the same definition. In "tr-then-d", Tr 0.25 gives 0.75 and d 0.9 replaces it. In
    // "unreadable", "d x" does not count as read, so Tr 0.75 still applies and gives 0.25.
    const Case cases[] = {{"d-then-tr", 0.25f}, {"tr-alone", 0.5f}, {"tr-then-d", 0.9f}, {"unreadable", 0.25f}};
    for (const Case& c : cases) {
        const ObjMaterial& m = impler.m_materials[c.name];
        // Opacity is written to the alpha of all four colours, so one that missed it would show
        // here.
        for (const float* colour : {m.m_ambient, m.m_diffuse, m.m_specular, m.m_emissive})
            EXPECT_FLOAT_EQ(colour[3], c.alpha) << c.name;
        // The transmission filter is not part of that: its fourth value stays at 1 whatever "d" or
        // "Tr" says.
        EXPECT_EQ(m.m_Tf[3], 1.0f) << c.name;
    }
}

TEST(MtlReader, TextureStatementsInFileOrder) {
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("textures.mtl",
                                            "newmtl t\n"
                                            "map_Ka amb.png\n"
                                            "map_Kd   -s 2 2 1 wood.png  \n"
                                            "map_Ks spec.png\n"
                                            "map_opacity op1.png\n"
                                            "map_d op2.png\n"
                                            "map_Ns shin.png\n"
                                            "bump b1.png\n"
                                            "map_bump -bm 0.5 b2.png\n"
                                            "map_Bump b3.png\n"
                                            "disp disp.png\n"
                                            "refl -clamp on refl.png\n"
                                            "map_Kd my second texture.png\n"
                                            "map_Kd\n")));
    const std::vector<ObjTextureMap>& maps = impler.m_materials["t"].m_textureMaps;
    struct Expected {
        int32_t kind;
        const char* file;
    };
    // Each statement appends one map, so a second map_Kd adds to the first and does not replace
    // it. Different keywords can give the same kind, as the three bump spellings do. Options
    // before the name are taken off, while blanks inside the name are kept.
    const Expected expected[] = {
        {TEX_AMBIENT, "amb.png"},       {TEX_DIFFUSE, "wood.png"},    {TEX_SPECULAR, "spec.png"},
        {TEX_OPACITY, "op1.png"},       {TEX_OPACITY, "op2.png"},     {TEX_SHININESS, "shin.png"},
        {TEX_BUMP, "b1.png"},           {TEX_BUMP, "b2.png"},         {TEX_BUMP, "b3.png"},
        {TEX_DISPLACEMENT, "disp.png"}, {TEX_REFLECTION, "refl.png"}, {TEX_DIFFUSE, "my second texture.png"},
    };
    // "map_Kd" alone lost its trailing space, so it is no texture statement.
    ASSERT_EQ(maps.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(maps[i].m_nKind, expected[i].kind) << i;
        EXPECT_EQ(maps[i].m_strFile, expected[i].file) << i;
    }
    // Entry 1 is wood.png, whose "-s 2 2 1" gives these scales; entry 10 below is refl.png with
    // "-clamp on".
    EXPECT_EQ(maps[1].m_fScaleU, 2.0f);
    EXPECT_EQ(maps[1].m_fScaleV, 2.0f);
    EXPECT_TRUE(maps[10].m_bClamp);
}

TEST(MtlReader, StatementBeforeFirstMaterialIsLogged) {
    HostRecords records;
    ClearMessages();
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("before-newmtl.mtl",
                                            "Kd 1 1 1\n"
                                            "newmtl m\n"
                                            "Kd 0.5 0.5 0.5\n")));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, L"*** line not handled *** :Kd 1 1 1");
    EXPECT_EQ(Messages()[0].level, orv::CLogManager::LOG_WARNING);
    // The early "Kd" was only logged; it created no material to hold its colour.
    ASSERT_EQ(impler.m_materials.size(), 1u);
    ExpectColour(impler.m_materials["m"].m_diffuse, 0.5f, 0.5f, 0.5f, 1.0f);
}

TEST(MtlReader, UnknownStatementsAreLoggedWithEachByteWidened) {
    HostRecords records;
    ClearMessages();
    ImplerInLoad impler;
    // A keyword counts only with a space after it, so "Kd" alone and "Kdx" are both unknown
    // although they begin like a colour statement.
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("unhandled.mtl",
                                            "newmtl u\n"
                                            "Kdx 1 1 1\n"
                                            "Kd\n"
                                            "map_Kd\n"
                                            "Tr\n"
                                            "newmtl\n"
                                            "caf\xc3\xa9 \xe9\n")));
    const std::wstring prefix = L"*** line not handled *** :";
    // The bytes are not decoded as UTF-8: c3 a9, which would be one letter, is logged as two
    // characters, and the lone e9, which is not valid UTF-8, still becomes one.
    const std::wstring expected[] = {prefix + L"Kdx 1 1 1", prefix + L"Kd",     prefix + L"map_Kd",
                                     prefix + L"Tr",        prefix + L"newmtl", prefix + L"caf\u00c3\u00a9 \u00e9"};
    ASSERT_EQ(Messages().size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < Messages().size(); ++i) {
        EXPECT_EQ(Messages()[i].text, expected[i]) << i;
        EXPECT_EQ(Messages()[i].level, orv::CLogManager::LOG_WARNING) << i;
    }
    // "newmtl" without its space selects nothing: the later line is still under "u".
    EXPECT_EQ(impler.m_materials.size(), 1u);
    // Still the starting colour, so "Kdx 1 1 1" was not applied as "Kd".
    ExpectColour(impler.m_materials["u"].m_diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
}

TEST(MtlReader, LaterDefinitionContinuesEarlierOneAcrossFiles) {
    HostRecords records;
    ClearMessages();
    ImplerInLoad impler;
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("redefine-a.mtl",
                                            "newmtl shared\n"
                                            "Kd 0.5 0.5 0.5\n"
                                            "Ns 10\n"
                                            "map_Kd first.png\n"
                                            "newmtl only-a\n")));
    // Read into the same importer, so "shared" already exists and its second "newmtl" selects it
    // without resetting it.
    ASSERT_TRUE(ReadMtlFile(impler, Fixture("redefine-b.mtl",
                                            "Ka 1 1 1\n"
                                            "newmtl shared\n"
                                            "Ks 0.25 0.25 0.25\n"
                                            "map_Kd second.png\n")));
    // The second file starts without a current material, though the first ended inside "only-a".
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, L"*** line not handled *** :Ka 1 1 1");
    // Had the current material survived the first file, the second file's "Ka 1 1 1" would have
    // turned this ambient colour white.
    ExpectColour(impler.m_materials["only-a"].m_ambient, 0.2f, 0.2f, 0.2f, 1.0f);

    const ObjMaterial& m = impler.m_materials["shared"];
    // Diffuse and shininess come from the first file and specular from the second, so both
    // definitions end up in one material, with the maps in reading order.
    ExpectColour(m.m_diffuse, 0.5f, 0.5f, 0.5f, 1.0f);
    ExpectColour(m.m_specular, 0.25f, 0.25f, 0.25f, 1.0f);
    EXPECT_EQ(m.m_nShininess, 10);
    ASSERT_EQ(m.m_textureMaps.size(), 2u);
    EXPECT_EQ(m.m_textureMaps[0].m_strFile, "first.png");
    EXPECT_EQ(m.m_textureMaps[1].m_strFile, "second.png");
}

TEST(MtlReader, OpacitySeenIsPerDefinition) {
    ImplerInLoad impler;
    // A new "newmtl" of the same name forgets that "d" was seen: its "Tr" applies.
    const std::string text = "newmtl m\nd 0.25\nnewmtl m\nTr 0.75\nnewmtl\t\nKd 0.5\n";
    // Passes text from memory with its length, so this test needs no fixture file.
    ReadMtlText(impler, text.data(), text.size());
    EXPECT_FLOAT_EQ(impler.m_materials["m"].m_diffuse[3], 0.25f);
    // "newmtl" and a tab: the tab becomes the keyword's space and the name is empty.
    ASSERT_EQ(impler.m_materials.count(""), 1u);
    // A new material's red is 0.8, so 0.5 shows that "Kd" went to the material with the empty
    // name. Only red is compared because the statement gives one value.
    EXPECT_FLOAT_EQ(impler.m_materials[""].m_diffuse[0], 0.5f);
}
