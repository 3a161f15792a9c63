// The node arena under a map's life: copies, moves, swaps, erases and clears, checked against a map on the
// ordinary heap. A node of one map left in another's arena, or an arena freed under live nodes, shows up under
// the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory/NodeArena.h"

namespace {

using Value = std::pair<const int, std::string>;
using ArenaMap = std::map<int, std::string, std::less<int>, objImporter::NodeArena<Value>>;

std::vector<Value> Items(const ArenaMap& m) { return std::vector<Value>(m.begin(), m.end()); }
std::vector<Value> Items(const std::map<int, std::string>& m) { return std::vector<Value>(m.begin(), m.end()); }

TEST(NodeArena, MapsKeepTheirEntriesThroughCopiesMovesSwapsAndClears) {
    std::mt19937 rng(11);
    std::vector<ArenaMap> maps(3);
    std::vector<std::map<int, std::string>> want(3);
    for (int step = 0; step < 20000; ++step) {
        const size_t a = rng() % 3, b = rng() % 3;
        const int k = int(rng() % 3000);
        switch (rng() % 40) {
        case 0: // a copy takes an arena of its own, and the source may go at once
            maps[a] = ArenaMap(maps[b]);
            want[a] = want[b];
            break;
        case 1:
            maps[a] = maps[b];
            want[a] = want[b];
            break;
        case 2:
            if (a != b) {
                maps[a] = std::move(maps[b]);
                want[a] = std::move(want[b]);
                maps[b].clear();
                want[b].clear();
            }
            break;
        case 3:
            std::swap(maps[a], maps[b]);
            std::swap(want[a], want[b]);
            break;
        case 4:
            maps[a].clear();
            want[a].clear();
            break;
        default:
            if (rng() % 3 == 0) {
                maps[a].erase(k);
                want[a].erase(k);
            } else {
                maps[a].emplace(k, std::to_string(k));
                want[a].emplace(k, std::to_string(k));
            }
        }
        if (step % 1000 == 0 || step == 19999) {
            for (size_t i = 0; i < 3; ++i) ASSERT_EQ(Items(maps[i]), Items(want[i])) << "step " << step;
        }
    }
}

// A node costs its size: a thousand nodes take blocks of about that many nodes' bytes, and a cleared map gives
// them back.
TEST(NodeArena, NodesCostTheirSizeAndAClearedMapHoldsNothing) {
    objImporter::NodeArenaState state;
    std::vector<void*> slots;
    for (int i = 0; i < 1000; ++i) slots.push_back(state.Allocate(72));
    EXPECT_LE(state.Bytes(), size_t(1008 * 72));
    for (size_t i = 1; i < slots.size(); ++i) EXPECT_NE(slots[i], slots[i - 1]);
    void* pAgain = slots.back();
    state.Deallocate(slots.back(), 72);
    slots.pop_back();
    EXPECT_EQ(state.Allocate(72), pAgain); // a freed slot is the next one given
    slots.push_back(pAgain);
    for (void* p : slots) state.Deallocate(p, 72);
    EXPECT_EQ(state.Bytes(), 0u);
}

} // namespace
