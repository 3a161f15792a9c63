// Face corners merge on their index triple, never on float values. Each position chains the first kChainKeys
// distinct (normal, texture) pairs seen with it, which is all that an ordinary mesh gives a position; the keys
// past them, from a position that many faces share each with a normal or texture index of its own, go to one
// open-addressing table hashed on the whole triple. A corner thus costs at most kChainKeys comparisons and one
// probe sequence, however many faces share its position.
#include "scene/HashSeed.h"
#include "scene/scene.h"
#include "memory/HugePages.h"

namespace {

constexpr uint32_t kFree = UINT32_MAX;

uint64_t HashKey(int32_t nPos, int32_t nNrm, int32_t nTex) {
    const uint64_t h = objscene::Mix64((uint64_t(uint32_t(nPos)) << 32 | uint32_t(nNrm)) ^ objscene::HashSeed());
    return objscene::Mix64(h ^ uint32_t(nTex));
}

} // namespace

void CornerTable::Init(uint32_t nMinPos, uint32_t nMaxPos, uint32_t nCorners) {
    m_heads.Init(nMinPos, nMaxPos, nCorners);
    m_entries.clear();
    m_entries.reserve(nCorners);
    objsource::AdviseFreeRoom(m_entries);
    m_overflow.clear();
    m_nOverflowKeys = 0;
    m_nSteps = 0;
}

void CornerTable::Chain(int32_t& head, int32_t nNrm, int32_t nTex, uint32_t nNumber) {
    m_entries.push_back(Entry{nNrm, nTex, head, nNumber});
    head = static_cast<int32_t>(m_entries.size() - 1);
}

uint32_t CornerTable::FindOrAddOverflow(int32_t nPos, int32_t nNrm, int32_t nTex, uint32_t nNext, bool& bNew) {
    if (2 * (uint64_t(m_nOverflowKeys) + 1) > m_overflow.size()) GrowOverflow();
    const size_t nMask = m_overflow.size() - 1;
    // linear probing; the table is at most half full, so a probe sequence is short
    for (size_t i = HashKey(nPos, nNrm, nTex) & nMask;; i = (i + 1) & nMask) {
        ++m_nSteps;
        Overflow& slot = m_overflow[i];
        if (slot.nNumber == kFree) {
            slot = Overflow{nPos, nNrm, nTex, nNext};
            ++m_nOverflowKeys;
            bNew = true;
            return nNext;
        }
        if (slot.nPos == nPos && slot.nNrm == nNrm && slot.nTex == nTex) {
            bNew = false;
            return slot.nNumber;
        }
    }
}

void CornerTable::GrowOverflow() {
    std::vector<Overflow> old;
    old.swap(m_overflow);
    const size_t nSize = old.empty() ? 64 : 2 * old.size();
    m_overflow.reserve(nSize);
    objsource::AdviseFreeRoom(m_overflow);
    m_overflow.assign(nSize, Overflow{0, 0, 0, kFree});
    const size_t nMask = m_overflow.size() - 1;
    for (const Overflow& e : old) {
        if (e.nNumber == kFree) continue;
        size_t i = HashKey(e.nPos, e.nNrm, e.nTex) & nMask;
        while (m_overflow[i].nNumber != kFree) i = (i + 1) & nMask;
        m_overflow[i] = e;
    }
}
