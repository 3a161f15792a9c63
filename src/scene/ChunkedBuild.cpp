// A large group built on the load's pool, chunk by chunk: the survey's sums of the chunks before each one place
// its output, and merged corners take their group-wide numbers in chunk order, so that the result is the one-thread
// build's (MeshBuilder.cpp), bit for bit.
#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "memory/HugePages.h"
#include "model/ObjImporterImpler.h"
#include "model/WorkerPool.h"
#include "orv/Renderable.h"
#include "scene/GroupBuild.h"
#include "scene/scene.h"

namespace objscene {
namespace {

// Where a chunk built on a pool thread puts its vertices and indices: ranges of the output, already sized, that
// the sums of the chunks before it place, so that the result is the one-thread build's.
struct ChunkOutput {
    V3* positions;
    V3* normals;
    V2* texCoords;
    unsigned int* indices;
};

class RawVertices {
public:
    RawVertices(const CObjImporterImpler& impler, const ChunkOutput& out, size_t nFirst, bool bNormals, bool bTexCoords)
        : m_out(out),
          m_P(impler.m_positions.data()),
          m_T(impler.m_texCoords.data()),
          m_nNext(static_cast<int32_t>(nFirst)),
          m_bNormals(bNormals),
          m_bTexCoords(bTexCoords) {}

    int32_t Add(int32_t nPos, int32_t, int32_t nTex, const V3& normal) {
        m_out.positions[m_nNext] = m_P[nPos];
        if (m_bNormals) m_out.normals[m_nNext] = normal;
        if (m_bTexCoords) m_out.texCoords[m_nNext] = m_T[nTex];
        return m_nNext++;
    }
    OBJ_ALWAYS_INLINE int32_t AddTriangle(const int32_t* pos, const int32_t* tex, const V3& normal, std::vector<V3>&) {
        const int32_t nFirst = m_nNext;
        for (int k = 0; k < 3; ++k) m_out.positions[nFirst + k] = m_P[pos[k]];
        if (m_bNormals)
            for (int k = 0; k < 3; ++k) m_out.normals[nFirst + k] = normal;
        if (m_bTexCoords)
            for (int k = 0; k < 3; ++k) m_out.texCoords[nFirst + k] = m_T[tex[k]];
        m_nNext += 3;
        return nFirst;
    }

private:
    const ChunkOutput m_out;
    const V3* m_P;
    const V2* m_T;
    int32_t m_nNext;
    const bool m_bNormals, m_bTexCoords;
};

struct IndexCursor {
    unsigned int* p;
    void push_back(unsigned int n) { *p++ = n; }
};

// The first vertex of a chunk's points, lines and faces, and its first index.
struct ChunkStart {
    size_t nPoint, nLine, nFace, nIndex;
    size_t nSlot; // its first face's first smooth normal, by slot
};

// The face pass of a group built directly (and the runs of its points and lines), over one chunk: what
// the one-thread build's AppendRuns and FacePass do for those elements, written in place. With smooth normals, slots
// are its faces' corners' normals in G.
void BuildChunk(const CObjImporterImpler& impler, ElementList::value_type* pElements, const uint8_t* pFlags,
                size_t nBegin, size_t nEnd, const ChunkOutput& out, ChunkStart start, bool bNormals, bool bTexCoords,
                const int32_t* slots, const V3* G, size_t nReleaseRun) {
    const V3* P = impler.m_positions.data();
    const V3* N = impler.m_normals.data();
    const V2* T = impler.m_texCoords.data();
    RawVertices faces(impler, out, start.nFace, bNormals, bTexCoords);
    IndexCursor indices{out.indices + start.nIndex};
    FacePlan plan;
    std::vector<V3> none; // a direct build keeps no generated normals of its own
    size_t nDone = nBegin;
    for (size_t i = nBegin; i < nEnd; ++i) {
        if (i - nDone == nReleaseRun) {
            CElement::ReleaseRun(pElements + nDone, i - nDone);
            nDone = i;
        }
        CElement* pe = pElements[i].get();
        if (!pe || !pFlags[i]) continue;
        const Lists l = ListsOf(*pe);
        if (pe->m_nKind != objImporter::ELEMENT_FACE) {
            size_t& v = pe->m_nKind == objImporter::ELEMENT_POINT ? start.nPoint : start.nLine;
            for (uint32_t k = 0; k < l.n; ++k) out.positions[v + k] = P[l.pos[k]];
            if (bNormals)
                for (uint32_t k = 0; k < l.n; ++k) out.normals[v + k] = N[l.nrm[k]];
            if (bTexCoords)
                for (uint32_t k = 0; k < l.n; ++k) out.texCoords[v + k] = T[l.tex[k]];
            v += l.n;
            continue;
        }
        if (!l.n) continue;
        const int32_t* tex = bTexCoords ? l.tex : nullptr;
        if (slots) {
            // a normal per corner: no two corners of the face merge
            plan.Plan(P, l);
            for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = faces.Add(l.pos[k], 0, tex ? tex[k] : 0, G[slots[k]]);
            slots += l.n;
            plan.Emit(l.pos, l.n, indices);
            continue;
        }
        if (l.n == 3 && l.pos[0] != l.pos[1] && l.pos[0] != l.pos[2] && l.pos[1] != l.pos[2]) {
            const V3 normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
            const int32_t nFirst = faces.AddTriangle(l.pos, tex, normal, none);
            for (int k = 0; k < 3; ++k) l.pos[k] = nFirst + k;
            FacePlan::Emit(nFirst, nFirst + 1, nFirst + 2, indices);
            continue;
        }
        plan.Plan(P, l);
        V3 normal;
        if (l.n >= 3) normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
        plan.FlatCorners(l, tex, 0, normal, faces);
        plan.Emit(l.pos, l.n, indices);
    }
    CElement::ReleaseRun(pElements + nDone, nEnd - nDone);
}

// First touches of [nBegin, nEnd) of an array's room, one per page: fresh pages are what a large output mostly
// costs, and faulted here they are faulted on every thread at once.
template <class T>
void TouchRoom(T* pArray, size_t nBegin, size_t nEnd) {
    if (nEnd <= nBegin) return;
    volatile unsigned char* p = reinterpret_cast<unsigned char*>(pArray);
    constexpr size_t kPage = 4096;
    for (size_t n = nBegin * sizeof(T); n < nEnd * sizeof(T); n = (n / kPage + 1) * kPage) p[n] = 0;
}

// The elements of a chunk that a pass is done with, released a run at a time; those it keeps for a later step
// cut the runs.
class ChunkRelease {
public:
    ChunkRelease(ElementList::value_type* pElements, size_t nBegin, size_t nRun)
        : m_pElements(pElements), m_nDone(nBegin), m_nRun(nRun) {}
    void Step(size_t i) {
        if (i - m_nDone == m_nRun) Flush(i);
    }
    void Keep(size_t i) {
        Flush(i);
        m_nDone = i + 1;
    }
    void Flush(size_t i) {
        CElement::ReleaseRun(m_pElements + m_nDone, i - m_nDone);
        m_nDone = i;
    }

private:
    ElementList::value_type* const m_pElements;
    size_t m_nDone;
    const size_t m_nRun;
};

// A merging chunk's vertices, numbered among its own corners in the order they first come.
class LocalVertices {
public:
    explicit LocalVertices(std::vector<VertexKey>& keys) : m_keys(keys) {}
    uint32_t Next() const { return static_cast<uint32_t>(m_keys.size()); }
    int32_t Add(int32_t nPos, int32_t nNrm, int32_t nTex, const V3& = V3()) {
        m_keys.push_back(VertexKey{nPos, nNrm, nTex});
        return static_cast<int32_t>(m_keys.size() - 1);
    }

private:
    std::vector<VertexKey>& m_keys;
};

// The steps of a direct build in chunks, each handed to whichever thread asks next. The chunks go in waves: a
// wave's room is touched (faulted in) once the builds nLead waves back are done, so that the output grows as the
// elements before it go, however slow a thread, and memory peaks near one thread's; an array is sized over a wave once
// that wave's room is touched and the wave before is sized (sizing writes the new part once more, on one thread, so
// each array's sizing is a chain of its own, served first); a wave's chunks build once every array covers them. A step
// is handed out only once what it waits for is done, and a step waits only for steps of its own wave or earlier ones
// (touches for builds of earlier waves), so the earliest wave with a step not handed out always has one free once the
// steps running end: the steps finish on any number of threads, whatever order the pool runs its tasks in, and
// no thread waits for a wave to end.
class DirectSteps {
public:
    enum Kind { kTouch, kSize, kBuild };
    struct Step {
        Kind nKind;
        size_t n; // the chunk touched or built, or the array sized
        size_t nWave;
    };
    static constexpr size_t kArrays = 4;

    // Arrays not in bArrays count as sized throughout; the list goes back nDropRun chunks at a time.
    DirectSteps(size_t nChunks, size_t nWave, size_t nLead, size_t nDropRun, const bool (&bArrays)[kArrays])
        : m_nChunks(nChunks),
          m_nWave(nWave),
          m_nWaves((nChunks + nWave - 1) / nWave),
          m_nLead(nLead),
          m_nDropRun(nDropRun),
          m_waves(m_nWaves),
          m_runBuilt((nChunks + nDropRun - 1) / nDropRun, 0) {
        for (size_t k = 0; k < kArrays; ++k) {
            m_sized[k] = bArrays[k] ? 0 : m_nWaves;
            m_nSteps += bArrays[k] ? m_nWaves : 0;
        }
        m_nSteps += 2 * nChunks;
    }

    // One step per task of the job.
    size_t Steps() const { return m_nSteps; }
    size_t WaveEnd(size_t nWave) const { return std::min(m_nChunks, (nWave + 1) * m_nWave); }

    // Waits until a step may be taken; false once a step has failed.
    bool Take(Step& step) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_bFailed || Pick(step); });
        return !m_bFailed;
    }
    // True when the chunks [nDropFrom, nDropTo), a run of nDropRun, are built and their entries of the list may
    // go: a run at a time, as each release stops every thread of the process a moment, and each run on its own,
    // so that a chunk slow to build holds back its run's entries only.
    bool Done(const Step& step, size_t& nDropFrom, size_t& nDropTo) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (step.nKind == kBuild) {
            Wave& wave = m_waves[step.nWave];
            // the room nLead waves on may now be touched
            if (++wave.nBuilt == Size(step.nWave)) m_ready.notify_all();
            const size_t r = step.n / m_nDropRun;
            nDropFrom = r * m_nDropRun;
            nDropTo = std::min(m_nChunks, nDropFrom + m_nDropRun);
            return ++m_runBuilt[r] == nDropTo - nDropFrom;
        }
        if (step.nKind == kTouch && ++m_waves[step.nWave].nTouched == Size(step.nWave)) m_ready.notify_all();
        if (step.nKind == kSize) {
            m_bSizing[step.n] = false;
            ++m_sized[step.n];
            m_ready.notify_all();
        }
        return false;
    }
    void Fail() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bFailed = true;
        m_ready.notify_all();
    }

private:
    struct Wave {
        size_t nTouchesTaken = 0, nTouched = 0, nBuildsTaken = 0, nBuilt = 0;
    };
    size_t Size(size_t nWave) const { return WaveEnd(nWave) - nWave * m_nWave; }

    // Sizing first, as it is the longest chain, then the room it waits for, then builds.
    bool Pick(Step& step) {
        for (size_t k = 0; k < kArrays; ++k) {
            const size_t w = m_sized[k];
            if (!m_bSizing[k] && w < m_nWaves && m_waves[w].nTouched == Size(w)) {
                m_bSizing[k] = true;
                step = Step{kSize, k, w};
                return true;
            }
        }
        while (m_nTouchWave < m_nWaves && m_waves[m_nTouchWave].nTouchesTaken == Size(m_nTouchWave)) ++m_nTouchWave;
        const size_t w = m_nTouchWave;
        if (w < m_nWaves && (w < m_nLead || m_waves[w - m_nLead].nBuilt == Size(w - m_nLead))) {
            step = Step{kTouch, w * m_nWave + m_waves[w].nTouchesTaken++, w};
            return true;
        }
        while (m_nBuildWave < m_nWaves && m_waves[m_nBuildWave].nBuildsTaken == Size(m_nBuildWave)) ++m_nBuildWave;
        const size_t nSized = *std::min_element(m_sized, m_sized + kArrays);
        if (m_nBuildWave < nSized) {
            Wave& wave = m_waves[m_nBuildWave];
            step = Step{kBuild, m_nBuildWave * m_nWave + wave.nBuildsTaken++, m_nBuildWave};
            return true;
        }
        return false;
    }

    const size_t m_nChunks, m_nWave, m_nWaves, m_nLead, m_nDropRun;
    size_t m_nSteps = 0;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Wave> m_waves;
    size_t m_sized[kArrays];                   // each array covers the waves before this
    bool m_bSizing[kArrays] = {false};         // a step of the array runs
    size_t m_nBuildWave = 0, m_nTouchWave = 0; // the first waves with builds, touches not taken
    bool m_bFailed = false;
    std::vector<size_t> m_runBuilt; // chunks built in each run of the list
};

class ChunkedBuild : public GroupBuild {
public:
    explicit ChunkedBuild(GroupBuild&& build) : GroupBuild(std::move(build)) {}

    // A direct build (every face with normals of its own), placed by the survey's sums of the chunks, in the steps
    // of DirectSteps.
    void BuildDirectInChunks(size_t nVertices, const std::vector<Survey::Chunk>& chunks, CWorkerPool& pool) {
        Reserve(nVertices);
        const size_t nChunks = chunks.size();
        const bool bArrays[DirectSteps::kArrays] = {true, m_bNormals, m_bTexCoords, true};
        // Waves of half a chunk a thread; the room runs two chunks a thread ahead of the builds done, as much as
        // the last chunks' elements and the whole output together leave within the peak of one thread.
        const size_t nWave = std::max<size_t>(pool.Threads() / 2, 1);
        DirectSteps steps(nChunks, nWave, (2 * pool.Threads() + nWave - 1) / nWave,
                          std::max<size_t>(kDropEntries / kChunkElements, 1), bArrays);
        DirectContext x{this, &chunks, {}, {}, &steps};
        x.starts.resize(nChunks + 1);
        ChunkStart next{0, m_t.nPointCorners, m_t.nRunCorners, 0, 0};
        for (size_t c = 0; c < nChunks; ++c) {
            x.starts[c] = next;
            const Totals& t = chunks[c].t;
            next.nPoint += t.nPointCorners;
            next.nLine += t.nRunCorners - t.nPointCorners;
            next.nFace += m_bTexCoords ? t.nOwnVerticesTex : t.nOwnVertices;
            next.nIndex += t.nIndices;
            next.nSlot += chunks[c].f.m_nCorners;
        }
        assert(next.nFace == nVertices && next.nIndex == m_t.nIndices);
        x.starts[nChunks] = next;
        x.out = {m_positions.data(), m_normals.data(), m_texCoords.data(), m_indices.data()};
        m_bListDropped = true;
        CPoolJob job(pool, DirectTask, &x, steps.Steps());
        job.WaitAll();
        assert(m_positions.size() == nVertices && m_indices.size() == m_t.nIndices);
    }

    // The merged build chunk by chunk on the pool. Each chunk numbers its corners' keys among themselves in the
    // order they first come there and writes its triangles over those numbers; the caller then gives the chunks'
    // keys their group-wide numbers chunk after chunk, which is the order in which they first come in the group,
    // and the chunks renumber their triangles. A face that another holder keeps stays until then, to get its
    // group-wide numbers as on one thread.
    void BuildMergedInChunks(const std::vector<Survey::Chunk>& chunks, CWorkerPool& pool) {
        const size_t nChunks = chunks.size();
        MergeContext x{this, &chunks, {}, {}, {}, {}, 0, 0};
        x.chunks.resize(nChunks + 1);
        // the points' vertices come first, then the lines', then the faces'
        MergeStart next{0, m_t.nPointCorners, 0, 0, 0};
        const bool bFlatKept = m_bNormals && !m_bSmooth;
        for (size_t c = 0; c <= nChunks; ++c) {
            x.chunks[c].start = next;
            if (c == nChunks) break;
            const Totals& t = chunks[c].t;
            next.nPoint += t.nPointCorners;
            next.nLine += t.nRunCorners - t.nPointCorners;
            next.nIndex += t.nIndices;
            next.nSlot += m_bSmooth ? chunks[c].f.m_nCorners : 0;
            next.nGenerated += bFlatKept ? chunks[c].f.m_nFaces : 0;
        }
        if (bFlatKept) m_generated.resize(next.nGenerated);
        RunMerge(pool, x, kNumberLocally, nChunks);
        // group-wide numbers, in the order of first occurrence
        {
            m_corners.Init(m_t.nMinPos, m_t.nMaxPos, static_cast<uint32_t>(m_t.nFaceCorners));
            uint32_t nNext = static_cast<uint32_t>(m_t.nRunCorners);
            for (MergeChunk& mc : x.chunks) {
                mc.numbers.resize(mc.keys.size());
                for (size_t v = 0; v < mc.keys.size(); ++v) {
                    const VertexKey& k = mc.keys[v];
                    bool bNew = true;
                    // a normal made here belongs to its face alone: its corner merges with nothing
                    const uint32_t nVertex =
                        k.nNrm < 0 ? nNext : m_corners.FindOrAdd(k.nPos, k.nNrm, k.nTex, nNext, bNew);
                    if (bNew) {
                        x.sources.push_back(k);
                        ++nNext;
                    }
                    mc.numbers[v] = nVertex;
                }
                mc.keys = std::vector<VertexKey>();
            }
            m_corners = CornerTable();
        }
        const size_t nVertices = m_t.nRunCorners + x.sources.size();
        Reserve(nVertices);
        x.out = {m_positions.data(), m_normals.data(), m_texCoords.data(), m_indices.data()};
        x.nVertices = nVertices;
        x.nRanges = nChunks;
        // the output's room, the indices' a chunk at a time beside the vertices' a range at a time
        RunMerge(pool, x, kTouch, x.nRanges + nChunks);
        RunMerge(pool, x, kSize, DirectSteps::kArrays);
        RunMerge(pool, x, kRenumber, nChunks + x.nRanges);
        m_bListDropped = true;
        assert(m_positions.size() == nVertices);
    }

private:
    struct DirectContext {
        ChunkedBuild* pBuild;
        const std::vector<Survey::Chunk>* pChunks;
        std::vector<ChunkStart> starts; // and the end, behind the last
        ChunkOutput out;
        DirectSteps* pSteps;
    };

    // Each task runs whichever step comes next.
    static void DirectTask(void* p, size_t) {
        DirectContext& x = *static_cast<DirectContext*>(p);
        DirectSteps::Step step;
        if (!x.pSteps->Take(step)) return;
        try {
            x.pBuild->RunStep(x, step);
        } catch (...) {
            x.pSteps->Fail();
            throw;
        }
        size_t nDropFrom, nDropTo;
        if (x.pSteps->Done(step, nDropFrom, nDropTo)) {
            const ElementList::value_type* pElements = x.pBuild->m_elements.data();
            objsource::ReleaseZeroPages(pElements + (*x.pChunks)[nDropFrom].nBegin,
                                        pElements + (*x.pChunks)[nDropTo - 1].nEnd);
        }
    }

    void RunStep(const DirectContext& x, const DirectSteps::Step& step) {
        if (step.nKind == DirectSteps::kSize) return SizeArray(step.n, x.starts[x.pSteps->WaveEnd(step.nWave)]);
        const size_t c = step.n;
        if (step.nKind == DirectSteps::kBuild) {
            const Survey::Chunk& chunk = (*x.pChunks)[c];
            const bool bSmooth = m_bSmooth && m_bNormals;
            BuildChunk(m_impler, m_elements.data(), m_flags, chunk.nBegin, chunk.nEnd, x.out, x.starts[c], m_bNormals,
                       m_bTexCoords, bSmooth ? m_cornerSlots + x.starts[c].nSlot : nullptr, m_generated.data(),
                       kReleaseRun);
            return;
        }
        const ChunkStart& s = x.starts[c];
        const ChunkStart& e = x.starts[c + 1];
        // the first chunk's room takes the runs' vertices too
        const size_t nFrom = c == 0 ? 0 : s.nFace;
        TouchRoom(x.out.positions, nFrom, e.nFace);
        if (m_bNormals) TouchRoom(x.out.normals, nFrom, e.nFace);
        if (m_bTexCoords) TouchRoom(x.out.texCoords, nFrom, e.nFace);
        TouchRoom(x.out.indices, s.nIndex, e.nIndex);
    }

    // Sizes one output array (positions, normals, texture coordinates, indices) to end where e starts.
    void SizeArray(size_t nArray, const ChunkStart& e) {
        if (nArray == 0) m_positions.resize(e.nFace);
        if (nArray == 1 && m_bNormals) m_normals.resize(e.nFace);
        if (nArray == 2 && m_bTexCoords) m_texCoords.resize(e.nFace);
        if (nArray == 3) m_indices.resize(e.nIndex);
    }

    // The merged build in chunks: where each chunk starts in the output and in the made normals, its keys
    // numbered among themselves, and their group-wide numbers.
    struct MergeStart {
        size_t nPoint, nLine, nIndex, nSlot, nGenerated;
    };
    struct MergeChunk {
        MergeStart start;
        std::vector<VertexKey> keys;
        std::vector<uint32_t> numbers;
        // Its triangles over its own numbers: the output's indices are made once the elements are gone, so that
        // memory peaks as on one thread.
        std::vector<unsigned int> indices;
    };
    struct MergeContext {
        ChunkedBuild* pBuild;
        const std::vector<Survey::Chunk>* pChunks;
        std::vector<MergeChunk> chunks; // and one behind the last, where the output ends
        std::vector<VertexKey> sources; // the face vertices' index triples, group-wide
        ChunkOutput out;
        int nStage;
        size_t nVertices, nRanges;
    };
    enum MergeStage { kNumberLocally, kTouch, kSize, kRenumber };

    static void RunMerge(CWorkerPool& pool, MergeContext& x, int nStage, size_t nTasks) {
        x.nStage = nStage;
        CPoolJob job(pool, MergeTask, &x, nTasks);
        job.WaitAll();
    }

    // The face vertices [nRange / nRanges of them) of range nRange.
    static size_t RangeStart(const MergeContext& x, size_t nRange) {
        return x.pBuild->m_t.nRunCorners + x.sources.size() * nRange / x.nRanges;
    }

    static void MergeTask(void* p, size_t nTask) {
        MergeContext& x = *static_cast<MergeContext*>(p);
        ChunkedBuild& b = *x.pBuild;
        switch (x.nStage) {
        case kNumberLocally: b.NumberLocally(x, nTask); return;
        case kTouch: {
            if (nTask >= x.nRanges) {
                const size_t c = nTask - x.nRanges;
                TouchRoom(x.out.indices, x.chunks[c].start.nIndex, x.chunks[c + 1].start.nIndex);
                return;
            }
            // the first range takes the runs' vertices too
            const size_t nFrom = nTask == 0 ? 0 : RangeStart(x, nTask), nEnd = RangeStart(x, nTask + 1);
            TouchRoom(x.out.positions, nFrom, nEnd);
            if (b.m_bNormals) TouchRoom(x.out.normals, nFrom, nEnd);
            if (b.m_bTexCoords) TouchRoom(x.out.texCoords, nFrom, nEnd);
            return;
        }
        case kSize: {
            const ChunkStart e{0, 0, x.nVertices, b.m_t.nIndices, 0};
            b.SizeArray(nTask, e);
            return;
        }
        default:
            if (nTask < x.pChunks->size())
                b.Renumber(x, nTask);
            else
                b.CopyVertices(x, nTask - x.pChunks->size());
            return;
        }
    }

    // The chunk's faces numbered among themselves, their triangles over those numbers.
    void NumberLocally(MergeContext& x, size_t c) {
        const Survey::Chunk& chunk = (*x.pChunks)[c];
        MergeChunk& mc = x.chunks[c];
        ElementList::value_type* const pElements = m_elements.data();
        const V3* P = m_impler.m_positions.data();
        CornerTable table;
        table.Init(chunk.t.nMinPos, chunk.t.nMaxPos, static_cast<uint32_t>(chunk.t.nFaceCorners));
        mc.keys.reserve(chunk.t.nFaceCorners);
        LocalVertices sink(mc.keys);
        mc.indices.reserve(chunk.t.nIndices);
        const int32_t* slots = m_cornerSlots + mc.start.nSlot;
        size_t nGenerated = mc.start.nGenerated;
        FacePlan plan;
        ChunkRelease release(pElements, chunk.nBegin, kReleaseRun);
        for (size_t i = chunk.nBegin; i < chunk.nEnd; ++i) {
            release.Step(i);
            CElement* pe = pElements[i].get();
            if (!pe) continue;
            const uint8_t nFlags = m_flags[i];
            if (nFlags && pe->m_nKind != objImporter::ELEMENT_FACE) {
                release.Keep(i); // a point or a line, for Renumber
                continue;
            }
            const Lists l = ListsOf(*pe);
            if (!nFlags || !l.n) continue;
            plan.Plan(P, l);
            const int32_t* tex = m_bTexCoords ? l.tex : nullptr;
            if ((nFlags & kOwnNormals) && m_bNormals) {
                if (m_bSmooth) {
                    for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = sink.Add(l.pos[k], -1 - slots[k], tex ? tex[k] : 0);
                    slots += l.n;
                } else {
                    V3 normal;
                    if (l.n >= 3) normal = NormalizeVector(FaceNormal(P[l.pos[0]], P[l.pos[1]], P[l.pos[2]]));
                    m_generated[nGenerated] = normal;
                    plan.FlatCorners(l, tex, static_cast<int32_t>(-1 - int64_t(nGenerated)), normal, sink);
                    ++nGenerated;
                }
            } else {
                for (uint32_t k = 0; k < l.n; ++k) {
                    const int32_t nNrm = m_bNormals ? l.nrm[k] : 0;
                    bool bNew;
                    const uint32_t nVertex = table.FindOrAdd(l.pos[k], nNrm, tex ? tex[k] : 0, sink.Next(), bNew);
                    if (bNew) sink.Add(l.pos[k], nNrm, tex ? tex[k] : 0);
                    l.pos[k] = static_cast<int32_t>(nVertex);
                }
            }
            plan.Emit(l.pos, l.n, mc.indices);
            if (pe->GetRefCount() > 1) release.Keep(i); // its numbers become the group's in Renumber
        }
        release.Flush(chunk.nEnd);
    }

    // The chunk's triangles and kept faces over the group-wide numbers, and its points' and lines' vertices.
    void Renumber(MergeContext& x, size_t c) {
        const Survey::Chunk& chunk = (*x.pChunks)[c];
        MergeChunk& mc = x.chunks[c];
        const uint32_t* numbers = mc.numbers.data();
        unsigned int* const pOut = x.out.indices + mc.start.nIndex;
        for (size_t j = 0; j < mc.indices.size(); ++j) pOut[j] = numbers[mc.indices[j]];
        mc.indices = std::vector<unsigned int>();
        ElementList::value_type* const pElements = m_elements.data();
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V2* T = m_impler.m_texCoords.data();
        size_t nPoint = mc.start.nPoint, nLine = mc.start.nLine;
        for (size_t i = chunk.nBegin; i < chunk.nEnd; ++i) {
            CElement* pe = pElements[i].get();
            if (!pe) continue;
            const Lists l = ListsOf(*pe);
            if (pe->m_nKind == objImporter::ELEMENT_FACE) {
                for (uint32_t k = 0; k < l.n; ++k) l.pos[k] = static_cast<int32_t>(numbers[l.pos[k]]);
                continue;
            }
            size_t& v = pe->m_nKind == objImporter::ELEMENT_POINT ? nPoint : nLine;
            for (uint32_t k = 0; k < l.n; ++k) x.out.positions[v + k] = P[l.pos[k]];
            if (m_bNormals)
                for (uint32_t k = 0; k < l.n; ++k) x.out.normals[v + k] = N[l.nrm[k]];
            if (m_bTexCoords)
                for (uint32_t k = 0; k < l.n; ++k) x.out.texCoords[v + k] = T[l.tex[k]];
            v += l.n;
        }
        CElement::ReleaseRun(pElements + chunk.nBegin, chunk.nEnd - chunk.nBegin);
        objsource::ReleaseZeroPages(pElements + chunk.nBegin, pElements + chunk.nEnd);
    }

    // The face vertices of one range, from their index triples.
    void CopyVertices(const MergeContext& x, size_t nRange) {
        const V3* P = m_impler.m_positions.data();
        const V3* N = m_impler.m_normals.data();
        const V3* G = m_generated.data();
        const V2* T = m_impler.m_texCoords.data();
        const size_t nFirst = m_t.nRunCorners;
        for (size_t v = RangeStart(x, nRange), nEnd = RangeStart(x, nRange + 1); v < nEnd; ++v) {
            const VertexKey& s = x.sources[v - nFirst];
            x.out.positions[v] = P[s.nPos];
            if (m_bNormals) x.out.normals[v] = s.nNrm >= 0 ? N[s.nNrm] : G[-1 - int64_t(s.nNrm)];
            if (m_bTexCoords) x.out.texCoords[v] = T[s.nTex];
        }
    }

    CornerTable m_corners;
};

} // namespace

void BuildInChunks(GroupBuild&& build, bool bMerging, size_t nDirectVertices, const std::vector<Survey::Chunk>& chunks,
                   CWorkerPool& pool, orv::CPrimitiveRenderable& r) {
    ChunkedBuild chunked(std::move(build));
    if (bMerging)
        chunked.BuildMergedInChunks(chunks, pool);
    else
        chunked.BuildDirectInChunks(nDirectVertices, chunks, pool);
    chunked.HandOver(r);
}

} // namespace objscene
