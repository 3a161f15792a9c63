// A hash for the builder's tables on keys that come from the file. The file picks its indices, so a fixed hash
// would let it pile its keys into one probe run; a seed drawn once per process keeps collisions to chance. The
// seed changes only where keys sit in a table, never which vertex numbers come out. Mix64 is SplitMix64's
// finaliser (Steele, Lea and Flood 2014), with the shifts and multipliers of Stafford's "Mix13" variant.
#pragma once

#include <chrono>
#include <cstdint>

namespace objscene {

inline uint64_t Mix64(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

inline uint64_t HashSeed() {
    static const uint64_t seed = [] {
        static const int anchor = 0; // where the library was loaded: differs from run to run where addresses do
        const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return Mix64(t ^ Mix64(uint64_t(reinterpret_cast<uintptr_t>(&anchor))));
    }();
    return seed;
}

} // namespace objscene
