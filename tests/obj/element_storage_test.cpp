#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "model/IndexList.h"
#include "model/ParsedModel.h"

namespace {

using objImporter::CElement;
using objImporter::IndexList;

std::vector<int32_t> Values(const IndexList& l) { return std::vector<int32_t>(l.begin(), l.end()); }

std::vector<int32_t> Seq(uint32_t n, int32_t first) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

orv::CRefPtr<CElement> MakeFrom(int32_t nKind, const std::vector<int32_t>& pos, const std::vector<int32_t>& nrm,
                                const std::vector<int32_t>& tex) {
    return CElement::Make(nKind, pos.data(), uint32_t(pos.size()), nrm.data(), uint32_t(nrm.size()), tex.data(),
                          uint32_t(tex.size()));
}

// The entries live right behind the three list bytes, aligned for them; the pool's slot arithmetic depends on
// where that is.
TEST(IndexList, EntriesFollowTheListsInTheElement) {
    orv::CRefPtr<CElement> e(new CElement(2));
    const char* base = reinterpret_cast<const char*>(e.get());
    EXPECT_EQ(reinterpret_cast<const char*>(&e->m_posIndices) - base, 16);
    EXPECT_EQ(reinterpret_cast<const char*>(&e->m_texIndices + 1) - base, 19);
    EXPECT_EQ(reinterpret_cast<const char*>(e->m_posIndices.data()) - base, 20);
}

// Made in the smallest slot that holds the entries; a list grows in place into the slot's spare room, moving the
// lists behind it, and past that room moves all three lists to the heap, keeping every entry whichever grew.
TEST(IndexList, ListsKeepTheirEntriesInTheirRoomAndPastIt) {
    struct Case {
        int32_t nKind;
        uint32_t nPos, nNrm, nTex;
        size_t nSlot; // 0: entries on the heap from the start
    } cases[] = {
        {0, 1, 0, 0, 32},     {1, 2, 0, 0, 32},   {1, 4, 0, 0, 40},   {2, 3, 0, 0, 32}, {2, 3, 3, 0, 48},
        {2, 3, 0, 3, 48},     {2, 3, 3, 3, 56},   {2, 4, 4, 4, 72},   {2, 4, 0, 4, 56}, {2, 5, 5, 5, 96},
        {2, 19, 19, 19, 256}, {2, 20, 20, 20, 0}, {1, 59, 0, 0, 256}, {1, 60, 0, 0, 0}, {2, 300, 0, 300, 0},
    };
    for (const Case& c : cases) {
        for (int nGrow = -1; nGrow < 3; ++nGrow) { // -1: no growth, else the list that outgrows its room
            const std::vector<int32_t> pos = Seq(c.nPos, 0), nrm = Seq(c.nNrm, 1000), tex = Seq(c.nTex, 2000);
            orv::CRefPtr<CElement> e = MakeFrom(c.nKind, pos, nrm, tex);
            std::vector<int32_t> want[3] = {pos, nrm, tex};
            objImporter::IndexList* lists[3] = {&e->m_posIndices, &e->m_nrmIndices, &e->m_texIndices};
            const size_t nBefore = e->StorageBytes();
            if (c.nSlot) {
                EXPECT_EQ(nBefore, c.nSlot) << c.nPos;
            }
            if (nGrow >= 0) {
                const uint32_t nMore = lists[nGrow]->capacity() - lists[nGrow]->size() + 3;
                for (uint32_t k = 0; k < nMore; ++k) {
                    lists[nGrow]->push_back(int32_t(k) - 7);
                    want[nGrow].push_back(int32_t(k) - 7);
                }
                EXPECT_GT(e->StorageBytes(), nBefore);
            }
            for (int l = 0; l < 3; ++l) {
                ASSERT_EQ(Values(*lists[l]), want[l]) << c.nPos << " list " << l << " grow " << nGrow;
                ASSERT_GE(lists[l]->capacity(), lists[l]->size());
            }
            // a source among the element's own entries, growing past the list's room
            e->m_nrmIndices.assign(e->m_posIndices.begin(), e->m_posIndices.end());
            e->m_nrmIndices.assign(e->m_nrmIndices.begin(), e->m_nrmIndices.end());
            e->m_posIndices.assign(e->m_nrmIndices.begin(), e->m_nrmIndices.end());
            want[1] = want[0];
            e->m_texIndices.assign(pos.data(), pos.data() + pos.size());
            e->m_posIndices.clear();
            e->m_posIndices.push_back(42);
            EXPECT_EQ(Values(e->m_texIndices), pos);
            EXPECT_EQ(Values(e->m_posIndices), std::vector<int32_t>{42});
            EXPECT_EQ(Values(e->m_nrmIndices), want[1]);
        }
    }
    orv::CRefPtr<CElement> e(new CElement(2));
    EXPECT_THROW(e->m_posIndices.reserve(0x80000000u), std::length_error); // past what the size word can count
    EXPECT_TRUE(e->m_posIndices.empty());
}

// Each list's changes in place move the entries of the lists behind it: random pushes, resizes, clears and
// assigns on the three lists of one element keep every list as a vector given the same steps would be.
TEST(IndexList, ChangesInPlaceKeepTheOtherListsEntries) {
    std::mt19937 rng(11);
    for (int nRound = 0; nRound < 200; ++nRound) {
        orv::CRefPtr<CElement> e = MakeFrom(2, Seq(rng() % 5 + 1, 0), Seq(rng() % 4, 100), Seq(rng() % 4, 200));
        IndexList* lists[3] = {&e->m_posIndices, &e->m_nrmIndices, &e->m_texIndices};
        std::vector<int32_t> want[3];
        for (int l = 0; l < 3; ++l) want[l] = Values(*lists[l]);
        for (int nStep = 0; nStep < 40; ++nStep) {
            const int l = int(rng() % 3);
            const int32_t v = int32_t(rng() % 1000);
            switch (rng() % 5) {
            case 0:
            case 1:
                lists[l]->push_back(v);
                want[l].push_back(v);
                break;
            case 2: {
                const uint32_t n = rng() % 9;
                lists[l]->resize(n);
                want[l].resize(n);
                break;
            }
            case 3: {
                const int from = int(rng() % 3); // perhaps the list itself
                const std::vector<int32_t> src = want[from];
                lists[l]->assign(lists[from]->begin(), lists[from]->end());
                want[l] = src;
                break;
            }
            default:
                lists[l]->clear();
                want[l].clear();
                break;
            }
            for (int k = 0; k < 3; ++k) ASSERT_EQ(Values(*lists[k]), want[k]) << nRound << " step " << nStep;
        }
    }
}

// Elements from the pool: distinct, intact while others come and go, counted from 0, deleted by the last Unref.
// Blocks returned too early or twice show up under the sanitizer build.
TEST(ElementPool, ElementsStayIntactWhileOthersAreDeleted) {
    const int kCount = 5000; // several blocks
    std::vector<CElement*> elements;
    for (int i = 0; i < kCount; ++i) {
        auto* e = new CElement(i % 3);
        EXPECT_EQ(e->GetRefCount(), 0);
        e->Ref();
        for (int k = 0; k <= i % 6; ++k) e->m_posIndices.push_back(i + k); // some lists go to the heap
        elements.push_back(e);
    }
    std::vector<CElement*> sorted(elements);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(reinterpret_cast<uintptr_t>(sorted[i]),
                  reinterpret_cast<uintptr_t>(sorted[i - 1]) + sizeof(CElement));

    std::mt19937 rng(7);
    std::vector<int> order(kCount);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < kCount / 2; ++k) {
        elements[order[k]]->Unref();
        elements[order[k]] = nullptr;
    }
    for (int i = 0; i < kCount / 2; ++i) orv::CRefPtr<CElement>(new CElement()); // carved and deleted at once
    for (int i = 0; i < kCount; ++i) {
        if (!elements[i]) continue;
        ASSERT_EQ(elements[i]->m_nKind, i % 3);
        ASSERT_EQ(elements[i]->m_posIndices.size(), static_cast<uint32_t>(i % 6 + 1));
        ASSERT_EQ(elements[i]->m_posIndices[0], i);
        elements[i]->Unref();
    }
}

// Made on a worker as a load makes them, in the worker's own blocks: the scope's end gives those up, and the
// last element deleted here gives each back.
TEST(ElementPool, ElementsOutliveTheThreadThatMadeThem) {
    const size_t nBlocksBefore = objImporter::ElementBlocksHeld();
    std::vector<orv::CRefPtr<CElement>> kept;
    std::thread worker([&] {
        objImporter::ElementCarvingScope carving;
        for (int i = 0; i < 2000; ++i) {
            orv::CRefPtr<CElement> e(new CElement(2));
            e->m_posIndices.push_back(i);
            kept.push_back(e);
        }
    });
    worker.join();
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(kept[static_cast<size_t>(i)]->m_posIndices[0], i);
    EXPECT_GT(objImporter::ElementBlocksHeld(), nBlocksBefore);
    kept.clear();
    EXPECT_EQ(objImporter::ElementBlocksHeld(), nBlocksBefore);
}

// A large load on a worker: blocks the worker mapped ahead and never carved from go back as its scope ends, so
// that what stays held is exactly the blocks its kept elements lie in.
TEST(ElementPool, AWorkersBlocksMappedAheadGoBackAsItsScopeEnds) {
#ifdef _WIN32
    constexpr uintptr_t kBlockBytes = 64 * 1024;
#else
    constexpr uintptr_t kBlockBytes = 2 * 1024 * 1024;
#endif
    constexpr int kCount = 200000; // of the smallest slot: a few blocks' worth
    const size_t nBlocksBefore = objImporter::ElementBlocksHeld();
    std::vector<orv::CRefPtr<CElement>> kept;
    kept.reserve(kCount);
    std::thread worker([&] {
        objImporter::ElementCarvingScope carving;
        const int32_t pos[3] = {1, 2, 3};
        for (int i = 0; i < kCount; ++i) kept.push_back(CElement::Make(2, pos, 3, nullptr, 0, nullptr, 0));
    });
    worker.join();
    std::vector<uintptr_t> blocks;
    for (const auto& e : kept) blocks.push_back(reinterpret_cast<uintptr_t>(e.get()) & ~(kBlockBytes - 1));
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(objImporter::ElementBlocksHeld() - nBlocksBefore, blocks.size());
    for (size_t i = 0; i < kept.size(); i += 7) ASSERT_EQ(kept[i]->m_posIndices[2], 3);
    kept.clear();
    EXPECT_EQ(objImporter::ElementBlocksHeld(), nBlocksBefore);
}

// Outside a load, as tests and tools make them, elements from several threads at once share blocks under a
// lock; each keeps its own entries, whichever thread deletes it.
TEST(ElementPool, ElementsMadeOutsideALoadOnManyThreadsAtOnce) {
    constexpr int kThreads = 4, kEach = 3000;
    std::vector<std::vector<orv::CRefPtr<CElement>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::vector<int32_t> pos = Seq(uint32_t(i % 7 + 1), t * kEach + i);
                made[size_t(t)].push_back(MakeFrom(i % 3, pos, {}, {}));
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            const CElement& e = *made[size_t(t)][size_t(i)];
            ASSERT_EQ(Values(e.m_posIndices), Seq(uint32_t(i % 7 + 1), t * kEach + i)) << t << " " << i;
        }
}

} // namespace
