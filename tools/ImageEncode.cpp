// The preview out, in the format its name asks for: stb encodes PNG, JPEG, BMP and TGA into memory, and the
// caller writes the bytes as one whole file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "objimport.h"

namespace objimport {

namespace {

// a preview: small enough, and no visible blocks on flat shading
constexpr int kJpegQuality = 90;

void AppendBytes(void* pContext, void* pData, int nSize) {
    auto* out = static_cast<std::vector<unsigned char>*>(pContext);
    const auto* p = static_cast<const unsigned char*>(pData);
    out->insert(out->end(), p, p + nSize);
}

} // namespace

bool EncodeImage(const Image& image, ImageFormat format, std::vector<unsigned char>& data) {
    data.clear();
    if (image.nWidth <= 0 || image.nHeight <= 0) return false;
    const int w = image.nWidth, h = image.nHeight;
    const void* pixels = image.rgba.data();
    switch (format) {
    case ImageFormat::Png: return stbi_write_png_to_func(AppendBytes, &data, w, h, 4, pixels, w * 4) != 0;
    // JPEG has no alpha channel; stb drops it
    case ImageFormat::Jpeg: return stbi_write_jpg_to_func(AppendBytes, &data, w, h, 4, pixels, kJpegQuality) != 0;
    case ImageFormat::Bmp: return stbi_write_bmp_to_func(AppendBytes, &data, w, h, 4, pixels) != 0;
    case ImageFormat::Tga: return stbi_write_tga_to_func(AppendBytes, &data, w, h, 4, pixels) != 0;
    }
    return false;
}

} // namespace objimport
