#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "importer/IndexList.h"
#include "importer/ParsedModel.h"

namespace {

using objImporter::CElement;
using objImporter::IndexList;

std::vector<int32_t> Values(const IndexList& l) { return std::vector<int32_t>(l.begin(), l.end()); }

TEST(IndexList, KeepsEntriesAcrossGrowthCopiesAndMoves) {
    for (int32_t n : {0, 3, 4, 5, 9, 100}) {
        std::vector<int32_t> want(static_cast<size_t>(n));
        std::iota(want.begin(), want.end(), -2);
        IndexList a;
        for (int32_t v : want) a.push_back(v);
        EXPECT_EQ(Values(a), want) << n;
        EXPECT_GE(a.capacity(), a.size());

        IndexList copy(a);
        IndexList assigned;
        assigned.push_back(77);
        assigned = a;
        EXPECT_EQ(Values(copy), want) << n;
        EXPECT_EQ(Values(assigned), want) << n;

        IndexList moved(std::move(a));
        EXPECT_EQ(Values(moved), want) << n;
        EXPECT_TRUE(a.empty());
        a.push_back(5); // a moved-from list is usable again
        EXPECT_EQ(Values(a), std::vector<int32_t>{5});

        IndexList target;
        for (int i = 0; i < 7; ++i) target.push_back(i); // a heap list given up for the moved one
        target = std::move(moved);
        EXPECT_EQ(Values(target), want) << n;
    }
    IndexList r;
    r.push_back(9);
    r.resize(6);
    EXPECT_EQ(Values(r), (std::vector<int32_t>{9, 0, 0, 0, 0, 0}));
    r.reserve(50);
    EXPECT_EQ(Values(r), (std::vector<int32_t>{9, 0, 0, 0, 0, 0}));
    EXPECT_GE(r.capacity(), 50u);
    EXPECT_THROW(r.reserve(0x80000000u), std::length_error); // past what the size word can count
    EXPECT_EQ(r.size(), 6u);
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
        ASSERT_GE(reinterpret_cast<uintptr_t>(sorted[i]), reinterpret_cast<uintptr_t>(sorted[i - 1]) + sizeof(CElement));

    std::mt19937 rng(7);
    std::vector<int> order(kCount);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < kCount / 2; ++k) {
        elements[order[k]]->Unref();
        elements[order[k]] = nullptr;
    }
    for (int i = 0; i < kCount / 2; ++i) delete new CElement(); // carved and deleted at once
    for (int i = 0; i < kCount; ++i) {
        if (!elements[i]) continue;
        ASSERT_EQ(elements[i]->m_nKind, i % 3);
        ASSERT_EQ(elements[i]->m_posIndices.size(), static_cast<uint32_t>(i % 6 + 1));
        ASSERT_EQ(elements[i]->m_posIndices[0], i);
        elements[i]->Unref();
    }
}

TEST(ElementPool, ElementsOutliveTheThreadThatMadeThem) {
    std::vector<orv::CRefPtr<CElement>> kept;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            orv::CRefPtr<CElement> e(new CElement(2));
            e->m_posIndices.push_back(i);
            kept.push_back(e);
        }
    });
    worker.join();
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(kept[static_cast<size_t>(i)]->m_posIndices[0], i);
    kept.clear();
}

} // namespace
