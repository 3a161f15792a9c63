// A map from position index to one int32, with no per-key allocation. A group's corners usually use one block
// of the position array, so a plain array over the block's range serves; a group that picks positions from all
// over a large array gets an open-addressing table sized for its corners instead, so that no build costs more
// than its own corner count.
#include "scene/HashSeed.h"
#include "scene/scene.h"
#include "memory/HugePages.h"

namespace {

uint32_t HashIndex(uint32_t n) { return static_cast<uint32_t>(objscene::Mix64(n ^ objscene::HashSeed())); }

// assign, with huge pages advised before the first touch
template <class T>
void Fill(std::vector<T>& v, size_t n, T value) {
    v.clear();
    v.reserve(n);
    objsource::AdviseFreeRoom(v);
    v.assign(n, value);
}

} // namespace

void PositionMap::Init(uint32_t nMin, uint32_t nMax, uint32_t nKeys) {
    m_nMin = nMin;
    m_nProbes = 0;
    const uint64_t nRange = nMax >= nMin ? uint64_t(nMax) - nMin + 1 : 0;
    // a plain array while it costs no more than the hashed form's two arrays at half load (plus a few pages)
    m_bDense = nRange <= 2 * uint64_t(nKeys) + 1024;
    if (m_bDense) {
        Fill(m_values, static_cast<size_t>(nRange), -1);
        m_keys.clear();
        return;
    }
    uint32_t nCapacity = 16;
    while (nCapacity < 2 * uint64_t(nKeys)) nCapacity *= 2; // load factor at most one half
    m_nMask = nCapacity - 1;
    Fill(m_values, nCapacity, -1);
    Fill(m_keys, nCapacity, 0u);
}

int32_t& PositionMap::HashedSlot(uint32_t nKey) {
    // linear probing; a slot whose value is -1 is free, since every stored value is a number >= 0
    for (uint32_t i = HashIndex(nKey) & m_nMask;; i = (i + 1) & m_nMask) {
        ++m_nProbes;
        if (m_values[i] < 0) {
            m_keys[i] = nKey;
            return m_values[i];
        }
        if (m_keys[i] == nKey) return m_values[i];
    }
}
