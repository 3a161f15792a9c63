// A stream's text on many threads: the caller reads it, each read cut into as many pieces as the pool has threads.
// Several reads are in flight: while the workers record the later ones, the caller takes the earliest into the
// model, so the caller's sequential part overlaps the parallel one. A regular file goes to the file reader.
#include <cstdio>
#include <cstring>
#include <memory>

#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "source/ParallelText.h"
#include "source/ReadBuffer.h"

namespace {

using objsource::MakeReadBuffer;
using objsource::ReadBuffer;

// Reads in flight: enough that the workers have pieces queued while the caller takes one read in.
constexpr size_t kBatches = 4;
static_assert(kBatches <= 2 * kPiecesPerThread, "the stream's pieces are among the records asked for");

inline bool EndsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// One read: the tail carried from the read before, then the bytes read, cut into pieces of whole lines.
struct Batch {
    ReadBuffer buffer;
    size_t nCapacity = 0;
    std::vector<size_t> cuts; // piece i is [cuts[i], cuts[i + 1])
    size_t nFirstRecord = 0;
    const PieceRecorder* pRecorder = nullptr;
    size_t Pieces() const { return cuts.empty() ? 0 : cuts.size() - 1; }
};

void RecordPiece(void* pBatch, size_t i) {
    const Batch& b = *static_cast<Batch*>(pBatch);
    b.pRecorder->record(b.pRecorder->pContext, b.nFirstRecord + i, b.buffer.get() + b.cuts[i],
                        b.cuts[i + 1] - b.cuts[i]);
}

// Cuts [0, nWhole) behind line ends into at most nMaxPieces pieces of about nPieceBytes.
void CutPieces(Batch& b, size_t nWhole, size_t nPieceBytes, size_t nMaxPieces) {
    b.cuts.clear();
    if (nWhole == 0) return;
    const size_t nStep = nPieceBytes > (nWhole - 1) / nMaxPieces + 1 ? nPieceBytes : (nWhole - 1) / nMaxPieces + 1;
    char* const p = b.buffer.get();
    size_t nStart = 0;
    b.cuts.push_back(0);
    while (nStart < nWhole) {
        size_t nEnd = nWhole;
        if (nWhole - nStart > nStep) {
            nEnd = size_t(FindLineEnd(p + nStart + nStep - 1, p + nWhole) - p) + 1;
            if (p[nEnd - 1] == '\r' && nEnd < nWhole && p[nEnd] == '\n') ++nEnd;
        }
        b.cuts.push_back(nEnd);
        nStart = nEnd;
    }
}

} // namespace

void ReadTextSourceInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                            CWorkerPool& pool, const PieceRecorder& recorder) {
    if (!source.IsStream() && source.head.empty()) {
        ReadFileInPieces(impler, source, nChunkBytes, nPieceBytes, pool, recorder);
        return;
    }
    // A stream is read until it ends; with no total to measure against, it reports its progress once, at its end.
    FILE* const pFile = source.file.get();
    const size_t nPieces = pool.ThreadLimit();
    const size_t nReadBytes = nPieces * nPieceBytes;
    std::vector<char> carry(source.head.begin(), source.head.end());
    bool bAny = !carry.empty();
    Batch batches[kBatches];
    for (size_t i = 0; i < kBatches; ++i) batches[i].nFirstRecord = i * nPieces;
    // after the batches, so that a job waits for its running tasks before their text goes
    std::unique_ptr<CPoolJob> jobs[kBatches];
    // Waits until batch k's pieces are recorded, its buffer free; the records stay to be taken in. A piece that
    // threw is rethrown once the pieces before it are in, as on one thread.
    auto parsed = [&](size_t k) {
        if (!jobs[k]) return;
        for (size_t i = 0; i < batches[k].Pieces(); ++i) {
            try {
                jobs[k]->Wait(i);
            } catch (...) {
                for (size_t j = 0; j < i; ++j) recorder.commit(recorder.pContext, batches[k].nFirstRecord + j);
                throw;
            }
        }
    };
    auto commit = [&](size_t k) {
        if (!jobs[k]) return;
        parsed(k);
        for (size_t i = 0; i < batches[k].Pieces(); ++i)
            recorder.commit(recorder.pContext, batches[k].nFirstRecord + i);
        jobs[k].reset();
    };
    size_t k = 0;
    for (bool bShort = nChunkBytes <= 0; !bShort; k = (k + 1) % kBatches) {
        parsed(k); // its buffer is read into next
        Batch& b = batches[k];
        const size_t nCarry = carry.size();
        // at least as long as the tail, so that a long line is copied a bounded number of times
        const size_t nRead = nCarry > nReadBytes ? nCarry : nReadBytes;
        if (nCarry + nRead + 1 > b.nCapacity) {
            b.buffer.reset();
            b.nCapacity = nCarry + nRead + 1 + nCarry;
            b.buffer = MakeReadBuffer(b.nCapacity + kTextPadding);
        }
        char* const p = b.buffer.get();
        if (nCarry) std::memcpy(p, carry.data(), nCarry);
        commit(k);
        const size_t nGot = std::fread(p + nCarry, 1, nRead, pFile);
        const size_t nLength = nCarry + nGot;
        std::memset(p + nLength, 0, 1 + kTextPadding);
        size_t nWhole = nLength;
        while (nWhole > 0 && !EndsLine(p[nWhole - 1])) --nWhole;
        carry.assign(p + nWhole, p + nLength);
        if (carry.size() > kTextPieceBytes) recorder.shortenTail(carry);
        CutPieces(b, nWhole, nPieceBytes, nPieces);
        b.pRecorder = &recorder;
        if (recorder.reuse)
            for (size_t i = 0; i < b.Pieces(); ++i) recorder.reuse(recorder.pContext, b.nFirstRecord + i);
        if (b.Pieces()) jobs[k] = std::make_unique<CPoolJob>(pool, RecordPiece, &b, b.Pieces());
        bAny = bAny || nGot > 0;
        bShort = nGot < nRead; // the stream's end, or a failed read
    }
    for (size_t i = 0; i < kBatches; ++i) commit((k + i) % kBatches);
    HandOverLastLine(carry, recorder.lastLine, recorder.pContext);
    if (bAny && !std::ferror(pFile)) impler.NotifyProgress(kProgressTextRead);
}
