// The text reader's chunks and progress, with each read cut into as many pieces as the pool has threads. Two
// reads are in flight: while the workers record one, the caller takes the one before into the model and reads
// the next, so the caller's sequential part overlaps the parallel one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "source/ParallelText.h"

namespace {

#if defined(__linux__)
struct BufferFree {
    void operator()(char* p) const { std::free(p); }
};
using ReadBuffer = std::unique_ptr<char[], BufferFree>;
ReadBuffer MakeReadBuffer(size_t nBytes) {
    constexpr size_t kHugePage = objsource::kHugePageBytes;
    const size_t nRounded = (nBytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, nRounded) != 0) throw std::bad_alloc();
    objsource::AdviseHugePages(p, static_cast<char*>(p) + nRounded);
    return ReadBuffer(static_cast<char*>(p));
}
#else
using ReadBuffer = std::unique_ptr<char[]>;
ReadBuffer MakeReadBuffer(size_t nBytes) { return ReadBuffer(new char[nBytes]); }
#endif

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

size_t PieceRecordsFor(unsigned nThreads) { return 2 * size_t(nThreads ? nThreads : 1); }

void ReadTextSourceInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                            CWorkerPool& pool, const PieceRecorder& recorder) {
    const bool bStream = source.IsStream();
    const int64_t nSize = bStream ? INT64_MAX : source.nSize;
    FILE* const pFile = source.file.get();
    const size_t nPieces = PieceRecordsFor(pool.ThreadLimit()) / 2;
    const size_t nReadBytes = nPieces * nPieceBytes;

    std::vector<char> carry(source.head.begin(), source.head.end());
    bool bShort = false;
    bool bAny = !carry.empty();
    Batch batches[2];
    batches[1].nFirstRecord = nPieces;
    // after the batches, so that a job waits for its running tasks before their text goes
    std::unique_ptr<CPoolJob> jobs[2];
    auto commit = [&](int k) {
        if (!jobs[k]) return;
        for (size_t i = 0; i < batches[k].Pieces(); ++i) {
            jobs[k]->Wait(i);
            recorder.commit(recorder.pContext, batches[k].nFirstRecord + i);
        }
        jobs[k].reset();
    };
    int k = 0;
    if (nSize > 0 && nChunkBytes > 0) {
        const int64_t nChunks = (nSize - 1) / nChunkBytes + 1;
        int64_t nLeft = nSize;
        int64_t nSum = 0;
        while (nLeft > 0 && !bShort) {
            const size_t nChunk = static_cast<size_t>(nLeft < nChunkBytes ? nLeft : nChunkBytes);
            for (size_t nChunkLeft = nChunk; nChunkLeft > 0 && !bShort;) {
                commit(k); // its buffer is read into next
                Batch& b = batches[k];
                const size_t nCarry = carry.size();
                // at least as long as the tail, so that a long line is copied a bounded number of times
                size_t nRead = nCarry > nReadBytes ? nCarry : nReadBytes;
                if (nRead > nChunkLeft) nRead = nChunkLeft;
                if (nCarry + nRead + 1 > b.nCapacity) {
                    b.buffer.reset();
                    b.nCapacity = nCarry + nRead + 1 + nCarry;
                    b.buffer = MakeReadBuffer(b.nCapacity + kTextPadding);
                }
                char* const p = b.buffer.get();
                if (nCarry) std::memcpy(p, carry.data(), nCarry);
                const size_t nGot = std::fread(p + nCarry, 1, nRead, pFile);
                const size_t nLength = nCarry + nGot;
                std::memset(p + nLength, 0, 1 + kTextPadding);
                size_t nWhole = nLength;
                while (nWhole > 0 && !EndsLine(p[nWhole - 1])) --nWhole;
                carry.assign(p + nWhole, p + nLength);
                if (carry.size() > kTextPieceBytes) recorder.shortenTail(carry);
                CutPieces(b, nWhole, nPieceBytes, nPieces);
                b.pRecorder = &recorder;
                if (b.Pieces()) jobs[k] = std::make_unique<CPoolJob>(pool, RecordPiece, &b, b.Pieces());
                k ^= 1;
                bAny = bAny || nGot > 0;
                nChunkLeft -= nRead;
                if (nGot < nRead) bShort = true; // a failed or short read (a stream's end)
            }
            commit(k);
            commit(k ^ 1);
            nSum += kProgressTextRead;
            if (!bStream)
                impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
            nLeft -= static_cast<int64_t>(nChunk);
        }
    }
    HandOverLastLine(carry, recorder.lastLine, recorder.pContext);
    if (bStream && bAny && !std::ferror(pFile)) impler.NotifyProgress(kProgressTextRead);
}
