// OBJ text in chunks, each read a piece at a time behind the carried-over tail of the previous piece and cut
// into lines in place. One buffer serves every piece, so its pages are faulted in once.
#include <cstring>
#include <memory>

#include "model/ObjImporterImpler.h"
#include "source/ReadBuffer.h"
#include "source/source.h"

namespace {
// The buffer's headroom for the tails of later pieces, at least: a few lines' worth.
constexpr size_t kMinTailRoom = 65536;

using ChunkBuffer = objsource::ReadBuffer;
using objsource::MakeReadBuffer;
} // namespace

void ReadTextSource(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, PieceParser parser,
                    LineSink lastLine, void* pContext) {
    // A stream is read until it ends, in the chunks and pieces of a file; with no total to measure against, it
    // reports no progress until its end.
    const bool bStream = source.IsStream();
    const int64_t nSize = bStream ? INT64_MAX : source.nSize;
    FILE* const pFile = source.file.get();

    std::vector<char> carry;
    carry.reserve(4096); // a page: room for any ordinary line's tail
    // what a probe took from a stream comes first, as the front of the first piece
    carry.assign(source.head.begin(), source.head.end());
    bool bShort = false;
    bool bAny = !carry.empty();
    if (nSize > 0 && nChunkBytes > 0) {
        const int64_t nChunks = (nSize - 1) / nChunkBytes + 1;
        int64_t nLeft = nSize;
        int64_t nSum = 0;
        ChunkBuffer buffer;
        size_t nCapacity = 0;
        while (nLeft > 0 && !bShort) {
            const size_t nChunk = static_cast<size_t>(nLeft < nChunkBytes ? nLeft : nChunkBytes);
            // A chunk is read a piece at a time: the piece stays in cache while it is parsed, and the buffer's
            // pages are faulted in once, for a megabyte instead of the whole chunk. A piece is at least as long
            // as the carried-over tail, so that a line of any length is copied only a bounded number of times.
            for (size_t nChunkLeft = nChunk; nChunkLeft > 0;) {
                const size_t nCarry = carry.size();
                size_t nPiece = nCarry > kTextPieceBytes ? nCarry : kTextPieceBytes;
                if (nPiece > nChunkLeft) nPiece = nChunkLeft;
                if (nCarry + nPiece + 1 > nCapacity) {
                    buffer.reset(); // the old buffer goes before the new one comes, to keep the peak down
                    // headroom for the tails of later pieces, so that the buffer is not made again for each
                    nCapacity = nCarry + nPiece + 1 + (nCarry > kMinTailRoom ? nCarry : kMinTailRoom);
                    buffer = MakeReadBuffer(nCapacity + kTextPadding);
                }
                if (nCarry) std::memcpy(buffer.get(), carry.data(), nCarry);
                const size_t nRead = std::fread(buffer.get() + nCarry, 1, nPiece, pFile);
                std::memset(buffer.get() + nCarry + nRead, 0, 1 + kTextPadding);
                parser(pContext, buffer.get(), nCarry + nRead, carry);
                bAny = bAny || nRead > 0;
                nChunkLeft -= nPiece;
                if (nRead < nPiece) { // a failed or short read (a stream's end): what arrived has been parsed
                    bShort = true;
                    break;
                }
            }
            nSum += kProgressTextRead;
            if (!bStream)
                impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
            nLeft -= static_cast<int64_t>(nChunk);
        }
    }
    HandOverLastLine(carry, lastLine, pContext);
    // a stream that ended, not failed, has been read whole
    if (bStream && bAny && !std::ferror(pFile)) impler.NotifyProgress(kProgressTextRead);
}
