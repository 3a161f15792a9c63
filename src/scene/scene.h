// Geometry and scene: one renderable per group, and the subtree that a load returns.
#pragma once

#include <cstdint>
#include <vector>

#include "model/ParsedModel.h"
#include "orv/Vec.h"
#include "scene/VectorMath.h"

class CObjImporterImpler;
class CWorkerPool;
namespace orv {
class CGroupNode;
class CPrimitiveRenderable;
class CVisualNode;
} // namespace orv

using ElementList = decltype(ObjGroup::m_elements);

// VectorMath.h: NormalizeVector and FaceNormal, inline.

// PositionMap.cpp: position index -> int32 value (-1 when absent). Dense over the index range when the keys are
// close together (the usual case: a group's corners use one block of positions), hashed otherwise.
class PositionMap {
public:
    // Prepares for keys in [nMin, nMax], at most nKeys of them.
    void Init(uint32_t nMin, uint32_t nMax, uint32_t nKeys);
    // The slot holding the value of nKey; -1 in it when the key is new.
    int32_t& Slot(uint32_t nKey) { return m_bDense ? m_values[nKey - m_nMin] : HashedSlot(nKey); }
    // Slots looked at by the hashed form since Init: the work counter that the tests bound.
    uint64_t Probes() const { return m_nProbes; }

private:
    int32_t& HashedSlot(uint32_t nKey);

    bool m_bDense = true;
    uint32_t m_nMin = 0;
    uint32_t m_nMask = 0;
    uint64_t m_nProbes = 0;
    std::vector<int32_t> m_values;
    std::vector<uint32_t> m_keys; // hashed form only
};

// CornerMerge.cpp: numbers the distinct (position, normal, texture) corner keys in order of first appearance, in
// O(1) expected steps per corner whatever the sharing: short chains per position, then a hash on the whole key.
class CornerTable {
public:
    // Keys a position chains before the rest of its keys go to the hashed table.
    static constexpr uint32_t kChainKeys = 8;

    void Init(uint32_t nMinPos, uint32_t nMaxPos, uint32_t nCorners);
    // The key's number; a new key gets nNext, and bNew is set. Inline, as it runs once per corner.
    uint32_t FindOrAdd(int32_t nPos, int32_t nNrm, int32_t nTex, uint32_t nNext, bool& bNew) {
        int32_t& head = m_heads.Slot(static_cast<uint32_t>(nPos));
        uint32_t nLength = 0;
        for (int32_t k = head; k >= 0; k = m_entries[k].nNext, ++nLength) {
            if (m_entries[k].nNrm == nNrm && m_entries[k].nTex == nTex) {
                m_nSteps += nLength + 1;
                bNew = false;
                return m_entries[k].nNumber;
            }
        }
        m_nSteps += nLength;
        if (nLength >= kChainKeys) return FindOrAddOverflow(nPos, nNrm, nTex, nNext, bNew);
        Chain(head, nNrm, nTex, nNext);
        bNew = true;
        return nNext;
    }
    // Keys compared since Init, chained and hashed: the work counter that the tests bound.
    uint64_t Steps() const { return m_nSteps; }

private:
    struct Entry {
        int32_t nNrm, nTex, nNext; // nNext: the next entry of the same position, or -1
        uint32_t nNumber;
    };
    struct Overflow {
        int32_t nPos, nNrm, nTex;
        uint32_t nNumber; // UINT32_MAX in a free slot
    };
    void Chain(int32_t& head, int32_t nNrm, int32_t nTex, uint32_t nNumber);
    uint32_t FindOrAddOverflow(int32_t nPos, int32_t nNrm, int32_t nTex, uint32_t nNext, bool& bNew);
    void GrowOverflow();

    PositionMap m_heads; // first entry of each position's chain
    std::vector<Entry> m_entries;
    std::vector<Overflow> m_overflow; // open addressing: a power of two in size, at most half full
    uint32_t m_nOverflowKeys = 0;
    uint64_t m_nSteps = 0;
};

// Faces without normals of their own, as the builder's survey finds them.
struct FacesWithoutNormals {
    std::vector<uint8_t> m_marks; // one per element of the list: 1 for a face with corners and no normal indices
    size_t m_nFaces = 0;
    uint32_t m_nCorners = 0;
    uint32_t m_nMinPos = UINT32_MAX, m_nMaxPos = 0;
};
// NormalGeneration.cpp: the smooth normals of the marked faces, one per distinct position among them.
struct SmoothNormals {
    std::vector<orv::CVec3<float>> m_normals;
    std::vector<int32_t> m_cornerSlots; // each corner's normal, the marked faces' corners in list order
};
void GenerateSmoothNormals(const CObjImporterImpler& impler, const ElementList& elements,
                           const FacesWithoutNormals& faces, SmoothNormals& out);

// Triangulation.cpp: the corner of a quadrilateral at which it is split, 0 unless one corner is reflex.
uint32_t QuadSplitCorner(const orv::CVec3<float>* P);
// Below this corner count ear clipping tests every point; from it on, a tree over the points skips those that
// cannot pass the inside test.
constexpr uint32_t kEarTreeMinCorners = 48;
// Ear clipping's work allowed per polygon of kEarTreeMinCorners or more, in units of one point put through the
// inside test: kEarClipBudgetPerCorner * n. The simple polygons measured need at most about 420 per corner (a
// 40,000-corner spiral of four turns), and get exactly the triangles of the full loop. Past the budget the
// loop goes on with the convexity test alone: n - 2 triangles with the face's winding, in linear time.
constexpr uint32_t kEarClipBudgetPerCorner = 512;
// What one polygon's ear clipping cost: ear tests, work in the budget's units, and whether the budget ran out.
struct EarClipStats {
    uint64_t nTests = 0;
    uint64_t nWork = 0;
    bool bConvexOnly = false;
};
// Ear clipping of P[0..n-1], n >= 3: appends 3 (n - 2) corner numbers to tri.
void EarClip(const orv::CVec3<float>* P, uint32_t n, std::vector<uint32_t>& tri, uint32_t nTreeMin = kEarTreeMinCorners,
             uint32_t nBudgetPerCorner = kEarClipBudgetPerCorner, EarClipStats* pStats = nullptr);

// A group of at least twice this many elements goes through its passes in chunks of this many, given a pool.
constexpr size_t kGroupChunkElements = size_t(1) << 14;

// MeshBuilder.cpp: null when the elements hold no usable corner. Uses the list up: it is empty on return (an
// element another holder keeps has its position indices rewritten). Flat normals are the normalised face normal
// of a face's first three corners; smooth ones come from GenerateSmoothNormals. Neither reaches the importer.
// Given a pool, a large group runs its passes in chunks on the pool's threads, with the same result (but for the
// sums of smooth normals made here, which run on the caller); the caller must not be one of the pool's tasks.
orv::CPrimitiveRenderable* CreateGroupRenderable(CObjImporterImpler& impler, ElementList& elements,
                                                 const ObjGroupKey& key, CWorkerPool* pPool = nullptr);

// SceneAssembly.cpp
void BuildGroupedScene(CObjImporterImpler& impler, orv::CGroupNode* pRoot);
void BuildFlatScene(CObjImporterImpler& impler, orv::CVisualNode* pRoot);
