// OBJ text in chunks: each chunk goes behind the carried-over tail of the previous one and is cut into lines
// in place. One buffer serves every chunk, so its pages are faulted in once rather than once per chunk.
#include <cstring>
#include <memory>

#include "importer/ObjImporterImpler.h"
#include "obj/obj.h"
#include "source/source.h"

namespace {
void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
} // namespace

bool CObjImporterImpler::ReadSource(const std::wstring& strPath) {
    if (ReadBinaryModel(strPath)) return true;
    std::vector<char*> tokens;
    std::vector<char*> parts;
    tokens.reserve(1024);
    parts.reserve(1024);
    float x = 0, y = 0, z = 0, w = 0;
    ObjParseState state{tokens, x, y, z, this, w, parts};
    return ReadTextSource(*this, strPath, kTextChunkBytes, ParseLine, &state);
}

bool ReadTextSource(CObjImporterImpler& impler, const std::wstring& strPath, int64_t nChunkBytes, LineSink sink,
                    void* pContext) {
    impler.SetSourceDirectory(strPath);
    std::unique_ptr<FILE, FileCloser> file(OpenFileForReading(strPath));
    if (!file) return false;
    const int64_t nSize = GetOpenFileSize(file.get());

    std::vector<char> carry;
    carry.reserve(4096);
    if (nSize > 0 && nChunkBytes > 0) {
        const int64_t nChunks = (nSize - 1) / nChunkBytes + 1;
        int64_t nLeft = nSize;
        int64_t nSum = 0;
        std::unique_ptr<char[]> buffer;
        size_t nCapacity = 0;
        while (nLeft > 0) {
            const size_t nChunk = static_cast<size_t>(nLeft < nChunkBytes ? nLeft : nChunkBytes);
            const size_t nCarry = carry.size();
            if (nCarry + nChunk + 1 > nCapacity) {
                buffer.reset(); // the old buffer goes before the new one comes, to keep the peak down
                // headroom for the tails of later chunks, so that the buffer is not made again for each
                nCapacity = nCarry + nChunk + 1 + (nCarry > 65536 ? nCarry : 65536);
                buffer.reset(new char[nCapacity]);
            }
            if (nCarry) std::memcpy(buffer.get(), carry.data(), nCarry);
            const size_t nRead = std::fread(buffer.get() + nCarry, 1, nChunk, file.get());
            buffer[nCarry + nRead] = '\0';
            SplitLines(buffer.get(), nCarry + nRead, carry, sink, pContext);
            nSum += 70;
            impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
            nLeft -= static_cast<int64_t>(nChunk);
            if (nRead < nChunk) break; // a failed or short read: what arrived has been parsed
        }
    }
    HandOverLastLine(carry, sink, pContext);
    return true;
}
