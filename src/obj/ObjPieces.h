// OBJ text parsed a piece at a time on any thread, into records that the caller's thread takes into the model in
// text order. A record holds what its piece adds (vertex data, elements in runs of one attribute mask) and, in
// their places, the lines whose meaning depends on what came before or that reach the log or the material
// library: those are handed to the load's parse state as they come, so they do exactly what they do on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "model/ParsedModel.h"
#include "model/WorkerPool.h"
#include "orv/Vec.h"

struct ObjParseState;

struct ObjPieceRecord {
    // A reference counted back from the end of an array: its entry holds the count plus the piece's own entries
    // before it, and the model's entries before the piece are added when the record is taken in.
    struct Relative {
        uint32_t nElement;
        uint32_t nEntry;
        uint8_t nList; // 0 positions, 1 normals, 2 texture coordinates
    };
    // nMask >= 0: the next nValue elements, all with that attribute mask; -1: the line at lines[nValue].
    struct Step {
        int32_t nMask;
        uint32_t nValue;
    };
    std::vector<orv::CVec3<float>> positions;
    std::vector<orv::CVec3<float>> normals;
    std::vector<orv::CVec2<float>> texCoords;
    std::vector<orv::CRefPtr<objImporter::CElement>> elements;
    std::vector<Relative> relatives;
    std::vector<Step> steps;
    std::vector<char> lines; // each ends with a zero
    size_t nTextBytes = 0;   // the piece's
    void Clear();
};

// The whole lines [p, p + n) into the record: p[n - 1] ends a line, and the reader's padding lies behind.
void RecordObjPiece(ObjPieceRecord& record, const char* p, size_t n);

// The caller's side: takes records into the model in text order. It sizes the model's arrays and hands the
// copies of a record's vertex data to the pool, so that the pages they fault in and the bytes they move are spread
// over the threads; the elements go into their groups on the caller's thread, with the pool faulting in a large
// group's room a little ahead. A record is not recorded again before Reuse, and nothing reads the arrays before
// the intake ends or hands the parse state a line: both wait for the copies.
class ObjPieceIntake {
public:
    // nTextBytes: the whole text's length, when it is known (0 otherwise).
    ObjPieceIntake(const ObjParseState& state, CWorkerPool& pool, size_t nRecords, int64_t nTextBytes);
    ~ObjPieceIntake();
    ObjPieceIntake(const ObjPieceIntake&) = delete;
    ObjPieceIntake& operator=(const ObjPieceIntake&) = delete;

    ObjPieceRecord& Record(size_t nRecord) { return m_records[nRecord].record; }
    // Record nRecord into the model behind everything before it.
    void Commit(size_t nRecord);
    // Before record nRecord is recorded again: its copies are done.
    void Reuse(size_t nRecord);
    // A line for the parse state after the last record.
    void Line(char* pLine);

    // A large group's room being faulted in: the range asked of the pool, and how far from the block's start.
    struct Ahead {
        std::unique_ptr<CPoolJob> job;
        char* pRange = nullptr;
        size_t nRange = 0;
        uintptr_t base = 0;
        size_t nAsked = 0;
        // Before the array's block may move: no task faults in its old room any more.
        void Settle() { job.reset(); }
        // After entries went in: nUsed of the block's nCapacity bytes at pData hold entries.
        void Advance(CWorkerPool& pool, const void* pData, size_t nUsed, size_t nCapacity);
    };
    // A record's vertex data on its way into the model's arrays.
    struct Copies {
        ObjPieceRecord record;
        void* pTo[3] = {nullptr, nullptr, nullptr};
        size_t nJob = 0; // the number of the copy job that holds it; 0 for none
    };
    // The copies of records taken in one after another, posted together: a post costs the caller more than a
    // copy of a record.
    struct CopyJob {
        std::vector<Copies*> records;
        std::unique_ptr<CPoolJob> job;
    };

private:
    // Every copy done and the room ahead settled: the arrays may move and be read.
    void Settle();
    // The copies not yet posted go to the pool; done here, should posting fail.
    void PostCopies();
    // The copy jobs up to number nJob are done.
    void FinishCopies(size_t nJob);
    // The capacity an array of this many entries grows to: as one entry at a time grows it, and a large array
    // at once to what the rest of the text will bring, as far as the text so far tells.
    template <class A>
    size_t GrownCapacity(const A& array, size_t nNeeded) const;
    template <class V, class A>
    void Size(A& array, const std::vector<V>& from, void*& pTo);

    const ObjParseState& m_state;
    CWorkerPool& m_pool;
    std::vector<Copies> m_records;
    std::vector<Copies*> m_unposted;
    std::deque<CopyJob> m_copyJobs; // posted and not known done, the front numbered m_nFirstCopyJob
    size_t m_nFirstCopyJob = 1;
    const int64_t m_nTextBytes;
    const size_t m_nCopiesPerJob;
    int64_t m_nTextTaken = 0;
    Ahead m_elementsAhead;
    const void* m_pAheadGroup = nullptr;
};
