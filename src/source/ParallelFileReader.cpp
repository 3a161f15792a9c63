// A regular file's text on many threads, each piece read by the task that records it: the bytes are parsed where
// they were just read, in that thread's cache, and the caller does nothing but take the records in. A piece is a
// stretch of the file; the lines it records are those that start in it, found from the line ends at its edges,
// so that neighbours agree on their cut without asking each other: a piece starts behind the first line end at or
// after the byte before it, and ends where the next one starts.
#include <cstring>
#include <memory>
#include <vector>

#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "source/ParallelText.h"
#include "source/ReadBuffer.h"

namespace {

// Read past a piece's end, to find where its last line ends: ordinary lines end well within it.
constexpr size_t kWindowBytes = 4096;
// A last line past the window is read on this many bytes at a time.
constexpr size_t kLongLineStep = 64 * 1024;

inline bool EndsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

struct FileReading;

struct Slot {
    // the piece: the text's bytes [nStart, nEnd), in the chunk that ends at nChunkEnd
    int64_t nStart = 0;
    int64_t nEnd = 0;
    int64_t nChunkEnd = 0;
    // what its task found
    bool bSplit = false;        // its last line runs across the chunk's end: it is in the second record
    int64_t nSplitEnd = 0;      // and its line end is this byte of the text
    bool bTextEnds = false;     // nothing of the text follows this piece: a read came short, or the file ended
    int64_t nTextEnd = 0;       // where
    std::vector<char> tail;     // the text's unterminated last line, when it starts in this piece
    std::vector<char> longText; // the piece's lines, when the last of them is longer than the window
    char* pBuffer = nullptr;
    FileReading* pReading = nullptr;
    size_t nSlot = 0;
};

struct FileReading {
    FILE* pFile;
    int64_t nBase; // the file's offset of the text's first byte
    int64_t nSize;
    const PieceRecorder* pRecorder;
    std::vector<Slot> slots;
    size_t SecondRecord(size_t nSlot) const { return slots.size() + nSlot; }
};

// The last line end in p[nFrom, nTo), plus one; nFrom when there is none.
size_t AfterLastLineEnd(const char* p, size_t nFrom, size_t nTo) {
    for (size_t i = nTo; i > nFrom; --i)
        if (EndsLine(p[i - 1])) return i;
    return nFrom;
}

// The line begun in line, run past the window, read on from the text's byte nAt until it ends or the text does:
// whether it ended, its line end then its last byte, at the text's byte nLineEndAt (else the text ends there). An
// ignorable line is shortened as it grows, as the one-thread reader shortens its carried tail.
bool ReadLongLine(const FileReading& r, std::vector<char>& line, int64_t nAt, int64_t& nLineEndAt) {
    for (;;) {
        if (line.size() > kTextPieceBytes) r.pRecorder->shortenTail(line);
        const size_t nOld = line.size();
        const size_t nStep = r.nSize - nAt < int64_t(kLongLineStep) ? size_t(r.nSize - nAt) : kLongLineStep;
        line.resize(nOld + nStep + 1);
        const size_t nGot = ReadFileAt(r.pFile, line.data() + nOld, nStep, r.nBase + nAt);
        line[nOld + nGot] = '\0';
        const size_t nLineEnd = size_t(FindLineEnd(line.data() + nOld, line.data() + nOld + nGot + 1) - line.data());
        if (nLineEnd < nOld + nGot) {
            nLineEndAt = nAt + int64_t(nLineEnd - nOld);
            line.resize(nLineEnd + 1);
            return true;
        }
        line.resize(nOld + nGot);
        nAt += int64_t(nGot);
        if (nGot < nStep || nAt >= r.nSize) {
            nLineEndAt = nAt;
            return false;
        }
    }
}

void RecordSlot(FileReading& r, size_t nSlot) {
    Slot& s = r.slots[nSlot];
    const PieceRecorder& recorder = *r.pRecorder;
    s.bSplit = false;
    s.bTextEnds = false;
    s.tail.clear();
    std::vector<char>().swap(s.longText);

    // the piece, the byte before it and the window behind it
    const int64_t nFrom = s.nStart > 0 ? s.nStart - 1 : 0;
    const int64_t nTo = s.nEnd + int64_t(kWindowBytes) < r.nSize ? s.nEnd + int64_t(kWindowBytes) : r.nSize;
    char* const p = s.pBuffer;
    const size_t nWant = size_t(nTo - nFrom);
    const size_t nGot = ReadFileAt(r.pFile, p, nWant, r.nBase + nFrom);
    std::memset(p + nGot, 0, 1 + kTextPadding);            // p[nGot] stops every scan; it is no line end of the text's
    const bool bTextRead = nGot < nWant || nTo == r.nSize; // the text ends at p[nGot]
    const size_t nEndAt = size_t(s.nEnd - nFrom);

    size_t nFirst = 0;
    if (s.nStart > 0) {
        nFirst = size_t(FindLineEnd(p, p + nGot + 1) - p);
        if (nFirst < nGot) ++nFirst;
    }
    if (nFirst >= nEndAt || nFirst >= nGot) { // no line starts here: the piece before holds these bytes
        recorder.record(recorder.pContext, nSlot, p, 0);
        s.bTextEnds = nGot < nWant && nFrom + int64_t(nGot) < s.nEnd;
        s.nTextEnd = nFrom + int64_t(nGot);
        return;
    }
    const size_t nScan = nEndAt - 1 < nGot ? nEndAt - 1 : nGot;
    const size_t nLastEnd = size_t(FindLineEnd(p + nScan, p + nGot + 1) - p);
    const char* pText = p + nFirst;
    size_t nText = 0;  // the piece's whole lines, from pText
    size_t nSplit = 0; // where its last line starts, when that line runs across the chunk's end
    if (nLastEnd < nGot) {
        nText = nLastEnd + 1 - nFirst;
        s.nSplitEnd = nFrom + int64_t(nLastEnd);
        s.bSplit = s.nSplitEnd >= s.nChunkEnd;
        if (s.bSplit) nSplit = AfterLastLineEnd(p, nFirst, nScan) - nFirst;
    } else {
        const size_t nLastStart = AfterLastLineEnd(p, nFirst, nScan);
        std::vector<char> line(p + nLastStart, p + nGot);
        int64_t nLineEndAt = nFrom + int64_t(nGot);
        if (!bTextRead && ReadLongLine(r, line, nFrom + int64_t(nGot), nLineEndAt)) {
            s.nSplitEnd = nLineEndAt;
            if (nLastStart == nFirst) { // the line alone: not copied again
                s.longText.swap(line);
            } else {
                s.longText.reserve(nLastStart - nFirst + line.size() + 1 + kTextPadding);
                s.longText.assign(p + nFirst, p + nLastStart);
                s.longText.insert(s.longText.end(), line.begin(), line.end());
            }
            nText = s.longText.size();
            s.longText.resize(nText + 1 + kTextPadding, '\0');
            pText = s.longText.data();
            s.bSplit = s.nSplitEnd >= s.nChunkEnd;
            nSplit = nLastStart - nFirst;
        } else { // the text's last line: the caller hands it over once every piece is in
            nText = nLastStart - nFirst;
            s.tail.swap(line);
            if (s.tail.size() > kTextPieceBytes) recorder.shortenTail(s.tail);
            s.bTextEnds = true;
            s.nTextEnd = nLineEndAt;
        }
    }
    if (s.bSplit) {
        recorder.record(recorder.pContext, nSlot, pText, nSplit);
        recorder.record(recorder.pContext, r.SecondRecord(nSlot), pText + nSplit, nText - nSplit);
    } else {
        recorder.record(recorder.pContext, nSlot, pText, nText);
    }
}

void RecordTask(void* pSlot, size_t) {
    const Slot& s = *static_cast<Slot*>(pSlot);
    RecordSlot(*s.pReading, s.nSlot);
}

} // namespace

// Pieces in flight, kPiecesPerThread per thread, each posted on its own as the caller takes a piece in, so that
// the workers go on with later pieces while the caller waits for one that takes long (one whose thread maps a new
// element block); a piece may fill two records.
size_t PieceRecordsFor(unsigned nThreads) { return 2 * kPiecesPerThread * size_t(nThreads ? nThreads : 1); }

void ReadFileInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                      CWorkerPool& pool, const PieceRecorder& recorder) {
    const int64_t nSize = source.nSize;
    if (nSize <= 0 || nChunkBytes <= 0) return;
    const size_t nSlotBytes = (nPieceBytes + 1 + kWindowBytes + 1 + kTextPadding + 63) / 64 * 64;
    FileReading reading{source.file.get(), 0, nSize, &recorder,
                        std::vector<Slot>(kPiecesPerThread * pool.ThreadLimit())};
#if defined(_WIN32)
    reading.nBase = _ftelli64(reading.pFile);
#else
    reading.nBase = ftello(reading.pFile);
#endif
    if (reading.nBase < 0) reading.nBase = 0; // where the file was opened to be read whole
    const size_t nSlots = reading.slots.size();
    const objsource::ReadBuffer buffers = objsource::MakeReadBuffer(nSlots * nSlotBytes);
    for (size_t i = 0; i < nSlots; ++i) {
        reading.slots[i].pBuffer = buffers.get() + i * nSlotBytes;
        reading.slots[i].pReading = &reading;
        reading.slots[i].nSlot = i;
    }

    const int64_t nChunks = (nSize - 1) / nChunkBytes + 1;
    int64_t nNext = 0;
    int64_t nChunkEnd = nChunkBytes < nSize ? nChunkBytes : nSize;
    // after the slots, so that a job waits for its running task before its buffer goes
    std::vector<std::unique_ptr<CPoolJob>> jobs(nSlots);
    auto post = [&](size_t nSlot) {
        if (nNext >= nSize) return;
        Slot& s = reading.slots[nSlot];
        s.nStart = nNext;
        s.nEnd = nChunkEnd - nNext > int64_t(nPieceBytes) ? nNext + int64_t(nPieceBytes) : nChunkEnd;
        s.nChunkEnd = nChunkEnd;
        nNext = s.nEnd;
        if (s.nEnd == nChunkEnd) nChunkEnd = nSize - nChunkEnd > nChunkBytes ? nChunkEnd + nChunkBytes : nSize;
        if (recorder.reuse) {
            recorder.reuse(recorder.pContext, nSlot);
            recorder.reuse(recorder.pContext, reading.SecondRecord(nSlot));
        }
        jobs[nSlot] = std::make_unique<CPoolJob>(pool, RecordTask, &s, 1);
    };
    for (size_t i = 0; i < nSlots; ++i) post(i);

    // Chunk c's progress comes once every line that ends before the chunk's end is in, and before any line that
    // ends behind it, as on one thread.
    int64_t nSum = 0;
    int64_t nNotified = 0;
    auto progressThrough = [&](int64_t nChunk) {
        for (; nNotified < nChunk && nNotified < nChunks; ++nNotified) {
            nSum += kProgressTextRead;
            impler.NotifyProgress(static_cast<int>(static_cast<float>(nSum) / static_cast<float>(nChunks)));
        }
    };
    std::vector<char> lastLine;
    bool bEnded = false;
    for (size_t nSlot = 0; jobs[nSlot] && !bEnded; nSlot = (nSlot + 1) % nSlots) {
        jobs[nSlot]->Wait(0); // a piece that threw is rethrown here, the pieces before it in
        Slot& s = reading.slots[nSlot];
        progressThrough(s.nStart / nChunkBytes);
        recorder.commit(recorder.pContext, nSlot);
        if (s.bSplit) {
            progressThrough(s.nSplitEnd / nChunkBytes);
            recorder.commit(recorder.pContext, reading.SecondRecord(nSlot));
        }
        if (s.bTextEnds) {
            progressThrough(s.nTextEnd / nChunkBytes + 1);
            lastLine.swap(s.tail);
            bEnded = true;
        }
        jobs[nSlot].reset();
        if (!bEnded) post(nSlot);
    }
    if (!bEnded) progressThrough(nChunks);
    HandOverLastLine(lastLine, recorder.lastLine, recorder.pContext);
}
