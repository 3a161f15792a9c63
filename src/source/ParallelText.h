// OBJ text read on many threads: the reader cuts each chunk into pieces of whole lines, workers parse the pieces
// into records of their own, and the caller's thread takes the records into the model in text order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/source.h"

class CWorkerPool;

struct PieceRecorder {
    void* pContext;
    // On any thread: the whole lines [p, p + n) into record nRecord. p[n - 1] ends a line; the bytes behind it,
    // kTextPadding at least, may be read and not written.
    void (*record)(void* pContext, size_t nRecord, const char* p, size_t n);
    // On the caller's thread, record by record in text order: the record into the model.
    void (*commit)(void* pContext, size_t nRecord);
    // The unterminated tail carried to the next piece, when it has grown past a piece: the parser may shorten
    // one it will drop whole.
    void (*shortenTail)(std::vector<char>& carry);
    // The last, unterminated line, on the caller's thread once every record is in.
    LineSink lastLine;
    // On the caller's thread, before record nRecord is recorded again (when given).
    void (*reuse)(void* pContext, size_t nRecord) = nullptr;
};

// The records a reader with nThreads asks the recorder for: they are numbered from 0 to this bound.
constexpr size_t kPiecesPerThread = 6;
size_t PieceRecordsFor(unsigned nThreads);
// ReadTextSource's progress and reading, with the pieces recorded on the pool's threads, as many as its limit
// allows: nPieceBytes at a time.
void ReadTextSourceInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                            CWorkerPool& pool, const PieceRecorder& recorder);
// The same for a regular file (ParallelFileReader.cpp): each piece is read by the task that records it, at its
// offset. A piece whose last line runs across its chunk's end records that line in a second record (numbered
// from PieceRecordsFor / 2), since the one-thread reader parses it after the chunk's progress.
void ReadFileInPieces(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, size_t nPieceBytes,
                      CWorkerPool& pool, const PieceRecorder& recorder);
