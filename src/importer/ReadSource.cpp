// Which reader takes a source, and the OBJ parser wired to the text reader: the reading stage itself knows
// neither format's parser.
#include "importer/ReadSource.h"

#include <vector>

#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "obj/ObjPieces.h"
#include "obj/obj.h"
#include "source/ParallelText.h"
#include "orv/Subject.h"
#include "source/Text.h"
#include "source/source.h"

namespace {
// An unfinished line that the parser will drop whole, whatever follows, kept as short as says so: a comment by
// its mark, blanks by nothing (they are trimmed). A writer that sends one comment for ever costs no memory then.
void ShortenIgnoredTail(std::vector<char>& carry) {
    size_t i = 0;
    while (i < carry.size() && objsource::IsBlank(carry[i])) ++i;
    if (i == carry.size())
        carry.clear();
    else if (carry[i] == '#' || carry[i] == '$')
        carry.resize(i + 1);
}

void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }
void ParsePiece(void* pContext, char* pBuffer, size_t nLength, std::vector<char>& carry) {
    ParseObjLines(*static_cast<ObjParseState*>(pContext), pBuffer, nLength, carry);
    if (carry.size() > kTextPieceBytes) ShortenIgnoredTail(carry); // an ordinary tail is not looked at
}

// The pieces of a parallel read: a worker never shares a record, and the caller takes each in once it is done.
struct PieceRecords {
    PieceRecords(CObjImporterImpler& impler, CWorkerPool& pool, size_t nRecords, int64_t nTextBytes)
        : state{&impler}, intake(state, pool, nRecords, nTextBytes) {}
    ObjParseState state;
    ObjPieceIntake intake;
};
void RecordPiece(void* pContext, size_t nRecord, const char* p, size_t n) {
    RecordObjPiece(static_cast<PieceRecords*>(pContext)->intake.Record(nRecord), p, n);
}
void CommitPiece(void* pContext, size_t nRecord) { static_cast<PieceRecords*>(pContext)->intake.Commit(nRecord); }
void ReusePiece(void* pContext, size_t nRecord) { static_cast<PieceRecords*>(pContext)->intake.Reuse(nRecord); }
void ParseLastLine(void* pContext, char* pLine) { static_cast<PieceRecords*>(pContext)->intake.Line(pLine); }

// Pieces small enough that every thread gets several of a file, large enough that taking one in stays cheap.
constexpr size_t kMinPieceBytes = 64 * 1024;
constexpr size_t kMaxPieceBytes = 128 * 1024;
size_t PieceBytesFor(const CObjImporterImpler& impler, const SourceFile& source, unsigned nThreads) {
    if (impler.m_nPieceBytes) return impler.m_nPieceBytes;
    if (source.IsStream()) return kMaxPieceBytes;
    const size_t nEach = static_cast<size_t>(source.nSize / (8 * int64_t(nThreads)));
    return nEach < kMinPieceBytes ? kMinPieceBytes : nEach > kMaxPieceBytes ? kMaxPieceBytes : nEach;
}
// A reading thread holds blocks of its own for the elements it makes, a few MiB, so a thread reads no less than
// this much text: the peak then stays near one thread's on a small file.
constexpr int64_t kTextBytesPerThread = 16 << 20;
unsigned ReadingThreadsFor(const CObjImporterImpler& impler, const SourceFile& source) {
    const unsigned nThreads = impler.m_pWorkers ? impler.m_pWorkers->Threads() : 1;
    if (impler.m_nPieceBytes || source.IsStream()) return nThreads;
    const int64_t nFit = source.nSize / kTextBytesPerThread;
    return nFit < 1 ? 1 : nFit < int64_t(nThreads) ? unsigned(nFit) : nThreads;
}

void ReadTextInPieces(CObjImporterImpler& impler, SourceFile& source, unsigned nThreads) {
    CWorkerPool& pool = *impler.m_pWorkers;
    pool.LimitThreads(nThreads);
    PieceRecords pieces(impler, pool, PieceRecordsFor(nThreads), source.IsStream() ? 0 : source.nSize);
    const PieceRecorder recorder{&pieces, RecordPiece, CommitPiece, ShortenIgnoredTail, ParseLastLine, ReusePiece};
    ReadTextSourceInPieces(impler, source, kTextChunkBytes, PieceBytesFor(impler, source, nThreads), pool, recorder);
    pool.LimitThreads(pool.Threads());
}

} // namespace

bool ReadSource(CObjImporterImpler& impler, const std::wstring& strPath) {
    // the only phase of a load that makes elements
    objImporter::ElementCarvingScope carving;
    // opened once for both readers: the binary probe's bytes are gone from a pipe once read
    SourceFile source;
    if (!OpenSource(strPath, source)) {
        impler.SetSourceDirectory(strPath);
        CMessageLog& log = impler.Context().log;
        if (log.Admit(MSG_SOURCE_UNREADABLE))
            log.Write(MSG_SOURCE_UNREADABLE, QuoteText(strPath) + L": " + SystemErrorText(source.nOpenError));
        return false;
    }
    if (ReadBinaryModelSource(impler, strPath, source)) return true;
    impler.SetSourceDirectory(strPath);
    if (const unsigned nThreads = ReadingThreadsFor(impler, source); nThreads > 1) {
        ReadTextInPieces(impler, source, nThreads);
        return true;
    }
    ObjParseState state{&impler};
    ReadTextSource(impler, source, kTextChunkBytes, ParsePiece, ParseLine, &state);
    return true;
}

CModelLoad::CModelLoad(CObjImporterImpler& impler, const std::wstring& strPath, orv::IObserver* pObserver)
    : m_context(impler), m_workers(impler) {
    if (pObserver) impler.Attach(pObserver);
    // every load starts from an empty model, so that no group is built twice
    impler.ResetModel();
    m_bRead = ReadSource(impler, strPath);
    m_context.log.Close(POOL_LOAD_ERRORS, strPath);
    m_context.log.Close(POOL_LOAD_LINES, strPath);
}
