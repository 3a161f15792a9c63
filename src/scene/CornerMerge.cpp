// Face corners merge on their index triple, never on float values: each position keeps a chain of the
// distinct (normal, texture) pairs seen with it.
#include "scene/scene.h"
#include "source/HugePages.h"

void CornerTable::Init(uint32_t nMinPos, uint32_t nMaxPos, uint32_t nCorners) {
    m_heads.Init(nMinPos, nMaxPos, nCorners);
    m_entries.clear();
    m_entries.reserve(nCorners);
    objsource::AdviseFreeRoom(m_entries);
}

uint32_t CornerTable::FindOrAdd(int32_t nPos, int32_t nNrm, int32_t nTex, uint32_t nNext, bool& bNew) {
    int32_t& head = m_heads.Slot(static_cast<uint32_t>(nPos));
    for (int32_t k = head; k >= 0; k = m_entries[k].nNext) {
        if (m_entries[k].nNrm == nNrm && m_entries[k].nTex == nTex) {
            bNew = false;
            return m_entries[k].nNumber;
        }
    }
    m_entries.push_back(Entry{nNrm, nTex, head, nNext});
    head = static_cast<int32_t>(m_entries.size() - 1);
    bNew = true;
    return nNext;
}
