// Texture files in: stb decodes them; the files themselves go through the importer's wide-path file functions, so
// that names outside the ANSI code page work on Windows too.
#include <cerrno>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO // every file is read here, by wide path
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#include "objimport.h"
#include "source/source.h"

namespace objimport {

namespace {

bool ReadWholeFile(const std::string& strPath, std::vector<unsigned char>& data, std::string& strError) {
    errno = 0;
    FILE* f = OpenFileForReading(Utf8ToWide(strPath));
    if (!f) {
        strError = errno ? std::strerror(errno) : "cannot be opened";
        return false;
    }
    int64_t nSize = GetOpenFileSize(f);
    if (nSize < 0 || nSize > kMaxTextureFileBytes) {
        std::fclose(f);
        strError = nSize < 0 ? "size unknown" : "too large";
        return false;
    }
    data.resize(size_t(nSize));
    size_t nRead = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    bool bOk = nRead == data.size() && !std::ferror(f);
    std::fclose(f);
    if (!bOk) strError = "read failed";
    return bOk;
}

} // namespace

bool LoadImageFile(const std::string& strPath, Image& image, std::string& strError) {
    std::vector<unsigned char> data;
    if (!ReadWholeFile(strPath, data, strError)) return false;
    int w = 0, h = 0, channels = 0;
    // The header alone gives the size: a small file may declare a huge image, and decoding it would take
    // width x height x 4 bytes before anything is drawn.
    if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &channels)) {
        strError = stbi_failure_reason() ? stbi_failure_reason() : "not an image";
        return false;
    }
    if (int64_t(w) * int64_t(h) > kMaxTexturePixels) {
        strError = std::to_string(w) + "x" + std::to_string(h) + " pixels, beyond the preview's limit of " +
                   std::to_string(kMaxTexturePixels) + " (" + std::to_string(kMaxTextureSide) + "x" +
                   std::to_string(kMaxTextureSide) + ")";
        return false;
    }
    unsigned char* pixels = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &channels, 4);
    if (!pixels) {
        strError = stbi_failure_reason() ? stbi_failure_reason() : "not an image";
        return false;
    }
    image.nWidth = w;
    image.nHeight = h;
    image.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace objimport
