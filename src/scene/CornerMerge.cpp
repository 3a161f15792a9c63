// Face corners merge on their index triple, never on float values: each position keeps a chain of the
// distinct (normal, texture) pairs seen with it, numbered in order of first appearance.
#include "scene/scene.h"

void CornerTable::Init(uint32_t nMinPos, uint32_t nMaxPos, uint32_t nCorners, uint32_t nFirst) {
    m_heads.Init(nMinPos, nMaxPos, nCorners);
    m_nrm.clear();
    m_tex.clear();
    m_nextInChain.clear();
    m_nFirst = nFirst;
}

uint32_t CornerTable::FindOrAdd(int32_t nPos, int32_t nNrm, int32_t nTex, bool& bNew) {
    int32_t& head = m_heads.Slot(static_cast<uint32_t>(nPos));
    for (int32_t k = head; k >= 0; k = m_nextInChain[k]) {
        if (m_nrm[k] == nNrm && m_tex[k] == nTex) {
            bNew = false;
            return m_nFirst + static_cast<uint32_t>(k);
        }
    }
    const int32_t k = static_cast<int32_t>(m_nrm.size());
    m_nrm.push_back(nNrm);
    m_tex.push_back(nTex);
    m_nextInChain.push_back(head);
    head = k;
    bNew = true;
    return m_nFirst + static_cast<uint32_t>(k);
}
