// The text reader's chunks and progress, with each read cut into as many pieces as the pool has threads. Several
// reads are in flight: while the workers record the later ones, the caller takes the earliest into the model, so
// the caller's sequential part overlaps the parallel one. A regular file's bytes are read on the pool as well, as
// many ranges at once, while the caller takes in the records of a read before.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <stdio.h>
#include <unistd.h>
#endif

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

// Reads in flight: enough that the workers have pieces queued while the caller takes one read in.
constexpr size_t kBatches = 4;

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

// The bytes a read asks for: from a regular file on Linux, ranges of them read on the pool at their offsets, and
// otherwise through the stream on the caller's thread. Either way it stops where the first range comes short, as
// one read would.
class ChunkInput {
public:
    ChunkInput(SourceFile& source, size_t nPartBytes) : m_pFile(source.file.get()), m_nPartBytes(nPartBytes) {
#if defined(__linux__)
        if (!source.IsStream()) m_nOffset = ftello(m_pFile);
#else
        (void)source;
#endif
    }
    // Starts reading n bytes to p; Finish says how many came.
    void Start(CWorkerPool& pool, char* p, size_t n) {
        m_p = p;
        m_n = n;
        if (m_nOffset < 0) return;
        const size_t nParts = n ? (n - 1) / m_nPartBytes + 1 : 0;
        m_got.assign(nParts, 0);
        if (nParts > 1) m_job = std::make_unique<CPoolJob>(pool, ReadPart, this, nParts, true);
    }
    size_t Finish() {
        if (m_nOffset < 0) return std::fread(m_p, 1, m_n, m_pFile);
        if (m_job) {
            m_job->WaitAll();
            m_job.reset();
        } else if (!m_got.empty()) {
            ReadPart(this, 0);
        }
        size_t nGot = 0;
        for (size_t i = 0; i < m_got.size(); ++i) {
            nGot += m_got[i];
            if (m_got[i] < PartBytes(i)) break;
        }
        m_nOffset += static_cast<int64_t>(nGot);
        return nGot;
    }

private:
    size_t PartBytes(size_t i) const { return i + 1 < m_got.size() ? m_nPartBytes : m_n - i * m_nPartBytes; }
    static void ReadPart(void* pInput, size_t i) {
        ChunkInput& in = *static_cast<ChunkInput*>(pInput);
#if defined(__linux__)
        const size_t nWant = in.PartBytes(i);
        char* const p = in.m_p + i * in.m_nPartBytes;
        const int64_t nAt = in.m_nOffset + static_cast<int64_t>(i * in.m_nPartBytes);
        size_t nGot = 0;
        while (nGot < nWant) {
            const ssize_t n = pread(fileno(in.m_pFile), p + nGot, nWant - nGot, nAt + static_cast<int64_t>(nGot));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            nGot += static_cast<size_t>(n);
        }
        in.m_got[i] = nGot;
#else
        (void)in, (void)i;
#endif
    }

    FILE* const m_pFile;
    const size_t m_nPartBytes;
    int64_t m_nOffset = -1; // the file's offset of the next read; -1 reads the stream
    char* m_p = nullptr;
    size_t m_n = 0;
    std::vector<size_t> m_got;
    std::unique_ptr<CPoolJob> m_job;
};

} // namespace

size_t PieceRecordsFor(unsigned nThreads) { return kBatches * size_t(nThreads ? nThreads : 1); }

void ReadTextSourceInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                            CWorkerPool& pool, const PieceRecorder& recorder) {
    const bool bStream = source.IsStream();
    const int64_t nSize = bStream ? INT64_MAX : source.nSize;
    FILE* const pFile = source.file.get();
    const size_t nPieces = PieceRecordsFor(pool.ThreadLimit()) / kBatches;
    const size_t nReadBytes = nPieces * nPieceBytes;

    std::vector<char> carry(source.head.begin(), source.head.end());
    bool bShort = false;
    bool bAny = !carry.empty();
    Batch batches[kBatches];
    for (size_t i = 0; i < kBatches; ++i) batches[i].nFirstRecord = i * nPieces;
    // after the batches, so that a job waits for its running tasks before their text goes
    std::unique_ptr<CPoolJob> jobs[kBatches];
    ChunkInput input(source, nPieceBytes);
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
    if (nSize > 0 && nChunkBytes > 0) {
        const int64_t nChunks = (nSize - 1) / nChunkBytes + 1;
        int64_t nLeft = nSize;
        int64_t nSum = 0;
        while (nLeft > 0 && !bShort) {
            const size_t nChunk = static_cast<size_t>(nLeft < nChunkBytes ? nLeft : nChunkBytes);
            for (size_t nChunkLeft = nChunk; nChunkLeft > 0 && !bShort;) {
                parsed(k); // its buffer is read into next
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
                input.Start(pool, p + nCarry, nRead);
                commit(k); // while the bytes come
                const size_t nGot = input.Finish();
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
                k = (k + 1) % kBatches;
                bAny = bAny || nGot > 0;
                nChunkLeft -= nRead;
                if (nGot < nRead) bShort = true; // a failed or short read (a stream's end)
            }
            for (size_t i = 0; i < kBatches; ++i) commit((k + i) % kBatches);
            nSum += kProgressTextRead;
            if (!bStream)
                impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
            nLeft -= static_cast<int64_t>(nChunk);
        }
    }
    HandOverLastLine(carry, recorder.lastLine, recorder.pContext);
    if (bStream && bAny && !std::ferror(pFile)) impler.NotifyProgress(kProgressTextRead);
}
