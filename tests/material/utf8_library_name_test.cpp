// A mtllib name is code page 936 text first, as always, and UTF-8 when that names no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"

#include "library_test_util.h"
#include "../test_load.h"

namespace {

using librarytest::FeedLines;
using librarytest::LibraryDir;
using librarytest::Texts;

TEST(MtlLibraryName, Utf8NameIsDecodedStrictly) {
    EXPECT_EQ(DecodeUtf8MtlName("mat\xC3\xA9riau.mtl"), L"mat\u00e9riau.mtl");
    EXPECT_EQ(DecodeUtf8MtlName("\xE6\xA8\xA1\xE5\x9E\x8B.mtl"), L"\u6a21\u578b.mtl");
    EXPECT_EQ(DecodeUtf8MtlName("\xF0\xA0\xAE\xB7.mtl"), L"\U00020BB7.mtl");
    const char* bad[] = {"\xC3", "a\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* name : bad) EXPECT_EQ(DecodeUtf8MtlName(name), L"") << name;
}

TEST(MtlLibraryName, Utf8NamesOpenWhenCodePage936NamesNoFile) {
    struct Case {
        const char* what;
        const wchar_t* file;
        std::string bytes; // as the mtllib line gives the name
    };
    const Case cases[] = {
        {"UTF-8 accent", L"mat\u00e9riau.mtl", "mat\xC3\xA9riau.mtl"}, // also valid code page 936 text
        {"UTF-8 Han", L"\u6a21\u578b.mtl", "\xE6\xA8\xA1\xE5\x9E\x8B.mtl"},
        {"UTF-8 beyond the basic plane", L"\U00020BB7.mtl", "\xF0\xA0\xAE\xB7.mtl"},
        {"code page 936 Han", L"\u6a21\u578b.mtl", "\xC4\xA3\xD0\xCD.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryDir dir;
        dir.Write(c.file, "newmtl found\n");
        ImplerInLoad impler;
        impler.m_strDirectory = dir.Directory();
        EXPECT_TRUE(FeedLines(impler, {"mtllib " + c.bytes}).empty());
        EXPECT_EQ(impler.m_materials.count("found"), 1u);
    }
}

// Bytes that are text in both encodings name the code page 936 file when it exists, as they always did.
TEST(MtlLibraryName, CodePage936NameThatOpensKeepsOpening) {
    const std::string bytes = "\xC3\xA9.mtl"; // code page 936: U+8305; UTF-8: U+00E9
    ASSERT_EQ(DecodeMtlName(bytes), L"\u8305.mtl");
    LibraryDir dir;
    dir.Write(L"\u8305.mtl", "newmtl gbk\n");
    dir.Write(L"\u00e9.mtl", "newmtl utf8\n");
    ImplerInLoad impler;
    impler.m_strDirectory = dir.Directory();
    EXPECT_TRUE(FeedLines(impler, {"mtllib " + bytes}).empty());
    EXPECT_EQ(impler.m_materials.count("gbk"), 1u);
    EXPECT_EQ(impler.m_materials.count("utf8"), 0u);

    // neither opens: one message, as before
    impler.ResetModel();
    EXPECT_EQ(Texts(FeedLines(impler, {"mtllib \xC3\xA9x.mtl"})),
              std::vector<std::wstring>{L"Obj unable to read mtllib - \u00e9x.mtl"});
}

} // namespace
