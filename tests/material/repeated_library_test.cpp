// A library named again in one load is not read again: each reading would append all its texture maps once
// more, and two small files could make gigabytes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/StringTrans.h"

#include "../source/source_test_util.h"
#include "../test_load.h"

namespace {

using sourcetest::ProcessId;

TEST(MtlRepeatedLibrary, ReadOncePerLoadHoweverSpelt) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("objimporter-repeated-mtl-" + std::to_string(ProcessId()));
    std::filesystem::create_directories(dir);
    {
        FILE* f = std::fopen((dir / "a.mtl").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("newmtl m\nKd 0.5 0.5 0.5\nmap_Kd t.png\n", f);
        std::fclose(f);
    }
    ImplerInLoad impler;
    impler.m_strDirectory = orv::GStdStringTrans::StringToWString(dir.string() + "/");
    ObjParseState state{&impler};
    std::vector<std::string> lines = {"mtllib a.mtl", "mtllib a.mtl", "mtllib a.mtl"};
#if !defined(_WIN32)
    lines.push_back("mtllib ./a.mtl"); // the same file by another name
#endif
    for (std::string& line : lines) state(&line[0]);
    std::filesystem::remove_all(dir);

    ASSERT_EQ(impler.m_materials.count("m"), 1u);
    EXPECT_EQ(impler.m_materials["m"].m_textureMaps.size(), 1u);
    EXPECT_FLOAT_EQ(impler.m_materials["m"].m_diffuse[0], 0.5f);

    // a new load reads it again
    const CLoadContext next(impler);
    impler.ResetModel();
    std::string line = "mtllib a.mtl";
    std::filesystem::create_directories(dir);
    {
        FILE* f = std::fopen((dir / "a.mtl").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("newmtl n\n", f);
        std::fclose(f);
    }
    state(&line[0]);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(impler.m_materials.count("n"), 1u);
}

} // namespace
