#include <gtest/gtest.h>

#include <cstdint>

#include "objimport.h"
#include "tool_test_util.h"

namespace {

void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Put32(png, Crc32(body));
}

// A one-bit grey PNG of w x h pixels whose rows alternate black and white, in stored (uncompressed) deflate
// blocks, so that a test can make an image of any size without a compressor; bHeaderOnly leaves out the pixels.
std::string GreyPng(uint32_t w, uint32_t h, bool bHeaderOnly = false) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32(ihdr, w);
    Put32(ihdr, h);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5); // depth 1, grey, deflate, no filter choice, no interlace
    Chunk(png, "IHDR", ihdr);
    if (!bHeaderOnly) {
        std::string raw;
        size_t nRow = (w + 7) / 8;
        for (uint32_t y = 0; y < h; ++y) {
            raw.push_back(0); // filter: none
            raw.append(nRow, y % 2 ? char(0xFF) : char(0));
        }
        std::string z = "\x78\x01";
        for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
            size_t n = std::min<size_t>(65535, raw.size() - at);
            z.push_back(at + n == raw.size() ? 1 : 0);
            z.push_back(char(n & 0xFF));
            z.push_back(char(n >> 8));
            z.push_back(char(~n & 0xFF));
            z.push_back(char((~n >> 8) & 0xFF));
            z.append(raw, at, n);
        }
        uint32_t a = 1, b = 0;
        for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
        Put32(z, (b << 16) | a);
        Chunk(png, "IDAT", z);
    }
    Chunk(png, "IEND", "");
    return png;
}

TEST(ToolImageIO, TexturesBeyondThePixelLimitAreRefusedFromTheirHeader) {
    ScratchDir dir("image-limit");
    struct Case {
        uint32_t w, h;
        bool bHeaderOnly;
        bool bAccepted;
    };
    const Case cases[] = {
        {64, 3, false, true},
        {4096, 4096, false, true}, // exactly the limit
        {8192, 2048, false, true}, // the limit is on pixels, not on a side
        {4097, 4096, false, false},
        {20000, 20000, true, false}, // what a small hostile file declares: refused before any pixel is read
    };
    for (const Case& c : cases) {
        std::string strPath =
            dir.Write(std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", GreyPng(c.w, c.h, c.bHeaderOnly));
        objimport::Image image;
        std::string strError;
        bool bLoaded = objimport::LoadImageFile(strPath, image, strError);
        EXPECT_EQ(bLoaded, c.bAccepted) << c.w << "x" << c.h << ": " << strError;
        if (c.bAccepted) {
            ASSERT_EQ(image.nWidth, int(c.w));
            ASSERT_EQ(image.nHeight, int(c.h));
            EXPECT_EQ(image.rgba[0], 0);                     // row 0 black
            EXPECT_EQ(image.rgba[size_t(c.w) * 4 + 2], 255); // row 1 white
            EXPECT_EQ(image.rgba.size(), size_t(c.w) * c.h * 4);
        } else {
            std::string strSize = std::to_string(c.w) + "x" + std::to_string(c.h);
            EXPECT_NE(strError.find(strSize + " pixels, beyond the preview's limit of 16777216 (4096x4096)"),
                      std::string::npos)
                << strError;
        }
    }
}

TEST(ToolImageIO, RefusedTextureIsReportedAndLeavesTheSurfaceUntextured) {
    ScratchDir dir("texture-cache");
    std::string strPath = dir.Write("huge.png", GreyPng(20000, 20000, true));
    objimport::TextureCache cache;
    EXPECT_EQ(cache.Get(strPath), nullptr);
    EXPECT_EQ(cache.Get(strPath), nullptr); // tried once
    ASSERT_EQ(cache.GetFailures().size(), 1u);
    EXPECT_NE(cache.GetFailures()[0].find("huge.png: 20000x20000 pixels, beyond"), std::string::npos);
}

} // namespace
