// One library file is read once per load under every name that reaches it, and a name that found no file is not
// looked for again in that load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "orv/StringTrans.h"

#include "library_test_util.h"
#include "../test_load.h"

namespace {

using librarytest::FeedLines;
using librarytest::LibraryDir;
using librarytest::Texts;

const std::wstring kUnable = L"Obj unable to read mtllib - ";

// Each spelling names lib.mtl on the platforms marked; elsewhere it names no file at all.
TEST(MtlLibraryIdentity, OneReadUnderEverySpelling) {
    LibraryDir dir;
    dir.Write(L"lib.mtl", "newmtl m\nKd 0.5 0.5 0.5\nmap_Kd t.png\n");
    dir.Write(L"copy.mtl", "newmtl m\nKd 0.5 0.5 0.5\nmap_Kd t.png\n");
    dir.MakeDirectory("sub");
    const std::string strAbsolute = orv::GStdStringTrans::WstringToString(dir.Directory()) + "lib.mtl";
    struct Spelling {
        std::string name;
        bool bLinux, bWindows;
    };
    const std::vector<Spelling> spellings = {
        {"lib.mtl", true, true},
        {"./lib.mtl", true, true},
        {".//lib.mtl", true, true},
        {"sub/../lib.mtl", true, true},
        {strAbsolute, true, true},
        {".\\lib.mtl", false, true},
        {"sub\\..\\lib.mtl", false, true},
        {"LIB.MTL", false, true},
        {"Lib.Mtl", false, true},
        {"lib.mtl.", false, true},
        {"lib.mtl..", false, true},
        {"lib.mtl. .", false, true},
        {"sub\\.\\..\\LIB.mtl", false, true},
    };
#if defined(_WIN32)
    const bool bWindows = true;
#else
    const bool bWindows = false;
#endif
    std::vector<std::string> lines;
    std::vector<std::wstring> expected;
    for (const Spelling& s : spellings) {
        lines.push_back("mtllib " + s.name);
        if (!(bWindows ? s.bWindows : s.bLinux))
            expected.push_back(kUnable + orv::GStdStringTrans::StringToWString(s.name));
    }
    ImplerInLoad impler;
    impler.m_strDirectory = dir.Directory();
    EXPECT_EQ(Texts(FeedLines(impler, lines)), expected);
    ASSERT_EQ(impler.m_materials.count("m"), 1u);
    EXPECT_EQ(impler.m_materials["m"].m_textureMaps.size(), 1u);

    // another file with the same bytes is another library
    EXPECT_TRUE(FeedLines(impler, {"mtllib copy.mtl"}).empty());
    EXPECT_EQ(impler.m_materials["m"].m_textureMaps.size(), 2u);
}

TEST(MtlLibraryIdentity, MissingLibraryIsLookedForOncePerLoad) {
    LibraryDir dir;
    ImplerInLoad impler;
    impler.m_strDirectory = dir.Directory();
    const std::vector<std::wstring> unable(3, kUnable + L"later.mtl");
    EXPECT_EQ(Texts(FeedLines(impler, {"mtllib later.mtl", "mtllib later.mtl", "mtllib later.mtl"})), unable);

    // made while the load runs, it is not seen: the name is not tried again
    dir.Write(L"later.mtl", "newmtl late\n");
    EXPECT_EQ(Texts(FeedLines(impler, {"mtllib later.mtl"})), std::vector<std::wstring>{kUnable + L"later.mtl"});
    EXPECT_EQ(impler.m_materials.count("late"), 0u);

    // the next load looks again
    const CLoadContext next(impler);
    impler.ResetModel();
    EXPECT_TRUE(FeedLines(impler, {"mtllib later.mtl"}).empty());
    EXPECT_EQ(impler.m_materials.count("late"), 1u);
}

} // namespace
