// OBJ text in chunks, each read a piece at a time behind the carried-over tail of the previous piece and cut
// into lines in place. One buffer serves every piece, so its pages are faulted in once.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "importer/ObjImporterImpler.h"
#include "obj/obj.h"
#include "source/source.h"

namespace {
void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

constexpr size_t kPieceBytes = 1 << 20;

// The piece buffer. On Linux it is aligned to 2 MiB and asked to be backed by huge pages: a buffer grown for a
// very long line is then faulted in 2 MiB at a time.
#if defined(__linux__)
constexpr size_t kHugePage = 2 * 1024 * 1024;
struct BufferFree {
    void operator()(char* p) const { std::free(p); }
};
using ChunkBuffer = std::unique_ptr<char[], BufferFree>;
ChunkBuffer MakeChunkBuffer(size_t nBytes) {
    const size_t nRounded = (nBytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, nRounded) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, nRounded, MADV_HUGEPAGE);
#endif
    return ChunkBuffer(static_cast<char*>(p));
}
#else
using ChunkBuffer = std::unique_ptr<char[]>;
ChunkBuffer MakeChunkBuffer(size_t nBytes) { return ChunkBuffer(new char[nBytes]); }
#endif
} // namespace

bool CObjImporterImpler::ReadSource(const std::wstring& strPath) {
    // the only phase of a load that makes elements
    objImporter::ElementCarvingScope carving;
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
        ChunkBuffer buffer;
        size_t nCapacity = 0;
        bool bShort = false;
        while (nLeft > 0 && !bShort) {
            const size_t nChunk = static_cast<size_t>(nLeft < nChunkBytes ? nLeft : nChunkBytes);
            // A chunk is read a piece at a time: the piece stays in cache while it is parsed, and the buffer's
            // pages are faulted in once, for a megabyte instead of the whole chunk. A piece is at least as long
            // as the carried-over tail, so that a line of any length is copied only a bounded number of times.
            for (size_t nChunkLeft = nChunk; nChunkLeft > 0;) {
                const size_t nCarry = carry.size();
                size_t nPiece = nCarry > kPieceBytes ? nCarry : kPieceBytes;
                if (nPiece > nChunkLeft) nPiece = nChunkLeft;
                if (nCarry + nPiece + 1 > nCapacity) {
                    buffer.reset(); // the old buffer goes before the new one comes, to keep the peak down
                    // headroom for the tails of later pieces, so that the buffer is not made again for each
                    nCapacity = nCarry + nPiece + 1 + (nCarry > 65536 ? nCarry : 65536);
                    buffer = MakeChunkBuffer(nCapacity);
                }
                if (nCarry) std::memcpy(buffer.get(), carry.data(), nCarry);
                const size_t nRead = std::fread(buffer.get() + nCarry, 1, nPiece, file.get());
                buffer[nCarry + nRead] = '\0';
                SplitLines(buffer.get(), nCarry + nRead, carry, sink, pContext);
                nChunkLeft -= nPiece;
                if (nRead < nPiece) { // a failed or short read: what arrived has been parsed
                    bShort = true;
                    break;
                }
            }
            nSum += 70;
            impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
            nLeft -= static_cast<int64_t>(nChunk);
        }
    }
    HandOverLastLine(carry, sink, pContext);
    return true;
}
