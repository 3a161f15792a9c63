// The survey of a group's elements ahead of its build: which elements the build can use (an index out of range, an
// unknown kind or attribute lists of another length than the positions leave an element out), the sums that size
// the output, and the faces that need normals. A large group given a pool is surveyed in chunks on its threads.
#include <algorithm>

#include "model/WorkerPool.h"
#include "scene/GroupBuild.h"

namespace objscene {

Survey::Survey(const CObjImporterImpler& impler, const ElementList& elements, bool bSmooth, CWorkerPool* pPool)
    : m_nPosLimit(Limit(impler.m_positions.size())),
      m_nNrmLimit(Limit(impler.m_normals.size())),
      m_nTexLimit(Limit(impler.m_texCoords.size())),
      m_bSmooth(bSmooth) {
    const size_t n = elements.size();
    m_flags.reset(new uint8_t[n]);
    // only the smooth recipe runs before the face pass, over these marks
    if (bSmooth) m_needNormals.m_marks.assign(n, 0);
    if (!pPool || pPool->Threads() < 2 || n < 2 * kChunkElements) {
        FaceKeys keys;
        Take(elements.data(), 0, n, m_totals, m_needNormals, keys);
        return;
    }
    m_chunks.resize((n + kChunkElements - 1) / kChunkElements);
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        m_chunks[c].nBegin = c * kChunkElements;
        m_chunks[c].nEnd = std::min(n, (c + 1) * kChunkElements);
    }
    struct Context {
        Survey* pSurvey;
        const ElementList::value_type* pElements;
    } context{this, elements.data()};
    CPoolJob job(
        *pPool,
        [](void* p, size_t c) {
            Context& x = *static_cast<Context*>(p);
            Chunk& chunk = x.pSurvey->m_chunks[c];
            FaceKeys keys;
            x.pSurvey->Take(x.pElements, chunk.nBegin, chunk.nEnd, chunk.t, chunk.f, keys);
        },
        &context, m_chunks.size());
    job.WaitAll();
    for (const Chunk& chunk : m_chunks) {
        m_totals.Add(chunk.t);
        FacesWithoutNormals& f = m_needNormals;
        f.m_nFaces += chunk.f.m_nFaces;
        f.m_nCorners += chunk.f.m_nCorners;
        f.m_nMinPos = std::min(f.m_nMinPos, chunk.f.m_nMinPos);
        f.m_nMaxPos = std::max(f.m_nMaxPos, chunk.f.m_nMaxPos);
    }
}

OBJ_ALWAYS_INLINE uint8_t Survey::TakeOne(CElement& e, Totals& t, FaceCounts& f, uint8_t* pMark, FaceKeys& keys) {
    const Lists l = ListsOf(e);
    const uint32_t n = l.n;
    if ((l.nNrm && l.nNrm != n) || (l.nTex && l.nTex != n)) return 0;
    if (!InRange(l.nrm, l.nNrm, m_nNrmLimit) || !InRange(l.tex, l.nTex, m_nTexLimit)) return 0;
    uint8_t nFlags = kUsed;
    if (e.m_nKind == objImporter::ELEMENT_FACE) {
        uint32_t nMin = UINT32_MAX, nMax = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t nPos = static_cast<uint32_t>(l.pos[k]);
            if (nPos >= m_nPosLimit) return 0;
            nMin = std::min(nMin, nPos);
            nMax = std::max(nMax, nPos);
        }
        ++t.nFaces;
        t.nFaceCorners += n;
        if (n >= 3) t.nIndices += 3 * size_t(n - 2);
        t.nMinPos = std::min(t.nMinPos, nMin);
        t.nMaxPos = std::max(t.nMaxPos, nMax);
        if (n && !l.nNrm) {
            nFlags |= kOwnNormals;
            TakeOwnNormals(l, nMin, nMax, t, f, pMark, keys);
        } else if (n) {
            ++t.nSharedFaces;
        }
    } else if (e.m_nKind == objImporter::ELEMENT_POINT || e.m_nKind == objImporter::ELEMENT_LINE) {
        if (!InRange(l.pos, n, m_nPosLimit)) return 0;
        if (e.m_nKind == objImporter::ELEMENT_POINT) {
            ++t.nPoints;
            t.nPointCorners += n;
        } else {
            ++t.nLines;
        }
        t.nRunCorners += n;
    } else {
        return 0;
    }
    t.nCorners += n;
    t.nNormals += l.nNrm;
    t.nTexCoords += l.nTex;
    return nFlags;
}

OBJ_ALWAYS_INLINE void Survey::TakeOwnNormals(const Lists& l, uint32_t nMin, uint32_t nMax, Totals& t, FaceCounts& f,
                                              uint8_t* pMark, FaceKeys& keys) {
    if (pMark) *pMark = 1;
    ++f.nFaces;
    f.nCorners += l.n;
    f.nMinPos = std::min(f.nMinPos, nMin);
    f.nMaxPos = std::max(f.nMaxPos, nMax);
    if (m_bSmooth) {
        // a normal per corner: no two corners share a key
        t.nOwnVertices += l.n;
        t.nOwnVerticesTex += l.n;
        return;
    }
    const uint32_t nDistinct = keys.Find(l.pos, nullptr, l.n);
    t.nOwnVertices += nDistinct;
    // corners apart by position are apart by position and texture coordinate too
    t.nOwnVerticesTex += l.nTex && nDistinct != l.n ? keys.Find(l.pos, l.tex, l.n) : nDistinct;
}

// The sums are kept in locals: a store of a flag may alias any memory, a member's among it.
void Survey::Take(const ElementList::value_type* pElements, size_t nBegin, size_t nEnd, Totals& t,
                  FacesWithoutNormals& f, FaceKeys& keys) {
    Totals lt = t;
    FaceCounts lf{f.m_nFaces, f.m_nCorners, f.m_nMinPos, f.m_nMaxPos};
    uint8_t* const pFlags = m_flags.get();
    uint8_t* const pMarks = m_bSmooth ? m_needNormals.m_marks.data() : nullptr;
    // The common face, three positions apart and no other list, is only counted here; its sums follow.
    size_t nPlain = 0;
    uint32_t nPlainMin = UINT32_MAX, nPlainMax = 0;
    for (size_t i = nBegin; i < nEnd; ++i) {
        CElement* e = pElements[i].get();
        if (!e) {
            pFlags[i] = 0;
            continue;
        }
        const Lists l = ListsOf(*e);
        if (e->m_nKind == objImporter::ELEMENT_FACE && l.n == 3 && !l.nNrm && !l.nTex) {
            const uint32_t a = static_cast<uint32_t>(l.pos[0]), b = static_cast<uint32_t>(l.pos[1]),
                           c = static_cast<uint32_t>(l.pos[2]);
            if (a < m_nPosLimit && b < m_nPosLimit && c < m_nPosLimit && a != b && a != c && b != c) {
                ++nPlain;
                nPlainMin = std::min(nPlainMin, std::min(a, std::min(b, c)));
                nPlainMax = std::max(nPlainMax, std::max(a, std::max(b, c)));
                pFlags[i] = kUsed | kOwnNormals;
                if (pMarks) pMarks[i] = 1;
                continue;
            }
        }
        pFlags[i] = TakeOne(*e, lt, lf, pMarks ? pMarks + i : nullptr, keys);
    }
    if (nPlain) {
        lt.nFaces += nPlain;
        lt.nFaceCorners += 3 * nPlain;
        lt.nIndices += 3 * nPlain;
        lt.nCorners += 3 * nPlain;
        lt.nOwnVertices += 3 * nPlain;
        lt.nOwnVerticesTex += 3 * nPlain;
        lt.nMinPos = std::min(lt.nMinPos, nPlainMin);
        lt.nMaxPos = std::max(lt.nMaxPos, nPlainMax);
        lf.nFaces += nPlain;
        lf.nCorners += static_cast<uint32_t>(3 * nPlain);
        lf.nMinPos = std::min(lf.nMinPos, nPlainMin);
        lf.nMaxPos = std::max(lf.nMaxPos, nPlainMax);
    }
    t = lt;
    f.m_nFaces = lf.nFaces;
    f.m_nCorners = lf.nCorners;
    f.m_nMinPos = lf.nMinPos;
    f.m_nMaxPos = lf.nMaxPos;
}

} // namespace objscene
