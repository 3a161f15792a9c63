#include <gtest/gtest.h>

#include "material/material.h"

TEST(TextureMap, OptionsAndFileNames) {
    struct Case {
        const char* text;
        const char* file;
        float scaleU, scaleV, offsetU, offsetV;
        bool clamp;
    };
    const Case cases[] = {
        {"wood.png", "wood.png", 1, 1, 0, 0, false},
        {"-s 2 2 1 wood.png", "wood.png", 2, 2, 0, 0, false},
        {"-o 0.25 0.5 0 -s 4 4 1 my tex.png", "my tex.png", 4, 4, 0.25f, 0.5f, false},
        // One or two values, as exporters write them; the values not given keep their defaults.
        {"-s 2 2 wood.png", "wood.png", 2, 2, 0, 0, false},
        {"-s 3 wood.png", "wood.png", 3, 1, 0, 0, false},
        {"-o 0.5 wood.png", "wood.png", 1, 1, 0.5f, 0, false},
        // A value is what "%f" converts from the start of the text, as for the other options: a number that runs
        // into a word is taken, and the rest of the word begins the file.
        {"-s 1 2 3x f.png", "x f.png", 1, 2, 0, 0, false},
        {"-o 1 2 3x f.png", "x f.png", 1, 1, 1, 2, false},
        {"-s 2 2 2wood.png", "wood.png", 2, 2, 0, 0, false},
        {"-s 2 2 1.5e1x", "x", 2, 2, 0, 0, false},
        {"-s 2 2 1.png", "png", 2, 2, 0, 0, false},
        {"-o 0.5x f.png", "x f.png", 1, 1, 0.5f, 0, false},
        {"-s 2 -3x f.png", "x f.png", 2, -3, 0, 0, false},
        {"-bm 0.5x f.png", "x f.png", 1, 1, 0, 0, false},
        {"-s 2 2 1 1.png", "1.png", 2, 2, 0, 0, false},
        // More than three numbers: the fourth is the file.
        {"-s 2 2 1 3", "3", 2, 2, 0, 0, false},
        {"-s 2 2 1", "", 2, 2, 0, 0, false},
        {"-s wood.png", "-s wood.png", 1, 1, 0, 0, false},
        {"-s", "-s", 1, 1, 0, 0, false},
        // Only the letter after the dash is tested.
        {"-sx 5 6 7 a.png", "a.png", 5, 6, 0, 0, false},
        {"-mm 0 1 wood.png", "wood.png", 1, 1, 0, 0, false},
        {"-mm 0 wood.png", "-mm 0 wood.png", 1, 1, 0, 0, false},
        {"-bm 0.5 bump.png", "bump.png", 1, 1, 0, 0, false},
        {"-bm bump.png", "-bm bump.png", 1, 1, 0, 0, false},
        {"-clamp on wood.png", "wood.png", 1, 1, 0, 0, true},
        {"-clamp off wood.png", "wood.png", 1, 1, 0, 0, false},
        {"-clamp on -clamp off w.png", "w.png", 1, 1, 0, 0, false},
        {"-clamp", "-clamp", 1, 1, 0, 0, false},
        // An unknown option ends the options, and the known ones before it still count.
        {"-blendu on wood.png", "-blendu on wood.png", 1, 1, 0, 0, false},
        {"-s 2 2 1 -blendu on wood.png", "-blendu on wood.png", 2, 2, 0, 0, false},
        {"-", "-", 1, 1, 0, 0, false},
        {"", "", 1, 1, 0, 0, false},
        {"-clamp on   spaced   name.png", "spaced   name.png", 1, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        ObjTextureMap map = ParseTextureMap(c.text, TEX_BUMP);
        EXPECT_EQ(map.m_strFile, c.file) << c.text;
        EXPECT_EQ(map.m_nKind, TEX_BUMP) << c.text;
        EXPECT_EQ(map.m_fScaleU, c.scaleU) << c.text;
        EXPECT_EQ(map.m_fScaleV, c.scaleV) << c.text;
        EXPECT_EQ(map.m_fOffsetU, c.offsetU) << c.text;
        EXPECT_EQ(map.m_fOffsetV, c.offsetV) << c.text;
        EXPECT_EQ(map.m_bClamp, c.clamp) << c.text;
    }
}
