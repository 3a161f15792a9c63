#include <gtest/gtest.h>

#include <vector>

#include "memory/GrowableArray.h"
#include "memory/HugePages.h"
#include "orv/Referenced.h"
#include "orv/Vec.h"

namespace {

using objImporter::GrowableArray;
using V3 = orv::CVec3<float>;

TEST(GrowableArray, KeepsEntriesThroughGrowthCopiesAndMoves) {
    GrowableArray<V3> a;
    std::vector<V3> want;
    for (int i = 0; i < 400000; ++i) { // past the point where the array maps its block itself (4 MiB)
        a.emplace_back(float(i), float(-i), 0.5f);
        want.emplace_back(float(i), float(-i), 0.5f);
    }
    EXPECT_TRUE(a == want);
    a.push_back(a[0]); // an entry of the array itself, as it grows
    a.push_back(a.back());
    want.push_back(want[0]);
    want.push_back(want.back());
    ASSERT_TRUE(a == want);

    GrowableArray<V3> copy(a);
    GrowableArray<V3> moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(moved == a);
    moved.assign(moved.begin() + 5, moved.begin() + 8); // a source inside the target
    EXPECT_TRUE(moved == (std::vector<V3>{want[5], want[6], want[7]}));

    GrowableArray<V3> small = {{1, 2, 3}};
    small.resize(3); // new entries value-initialised
    EXPECT_TRUE(small == (std::vector<V3>{{1, 2, 3}, {0, 0, 0}, {0, 0, 0}}));
    small.resize(1);
    EXPECT_TRUE(small != want);
    EXPECT_THROW(small.at(1), std::out_of_range);
}

// The readers advise the free room of their arrays as they fill them (memory/HugePages.h); growing such an array
// must still move its block, however the advice fell.
TEST(GrowableArray, GrowsThroughTheReadersHugePageAdvice) {
    GrowableArray<V3> a;
    for (int i = 0; i < 1500000; ++i) { // past 16 MiB: four doublings of an advised block
        objsource::GrowForOneMore(a);
        a.emplace_back(float(i), 1.0f, float(-i));
    }
    ASSERT_EQ(a.size(), 1500000u);
    for (int i = 0; i < 1500000; i += 9973) EXPECT_EQ(a[size_t(i)].z, float(-i)) << i;
    EXPECT_EQ(a.back().x, 1499999.0f);
}

struct Counted : orv::CReferenced {
    static int ms_nLive;
    Counted() { ++ms_nLive; }
    ~Counted() override { --ms_nLive; }
};
int Counted::ms_nLive = 0;

// Entries that hold references: moving the block must neither add nor drop one, and every way out releases.
TEST(GrowableArray, ReferencesSurviveGrowthAndAreReleased) {
    {
        GrowableArray<orv::CRefPtr<Counted>> a;
        orv::CRefPtr<Counted> first(new Counted);
        for (int i = 0; i < 5000; ++i) a.push_back(i % 2 ? orv::CRefPtr<Counted>(new Counted) : first);
        EXPECT_EQ(Counted::ms_nLive, 2501);
        EXPECT_EQ(first->GetRefCount(), 2501);
        a.push_back(a[0]);
        EXPECT_EQ(first->GetRefCount(), 2502);

        GrowableArray<orv::CRefPtr<Counted>> copy = a;
        EXPECT_EQ(first->GetRefCount(), 2 * 2501 + 1);
        copy.clear();
        EXPECT_EQ(first->GetRefCount(), 2502);
        a.resize(2);
        EXPECT_EQ(Counted::ms_nLive, 2);
        a = std::move(copy);
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(Counted::ms_nLive, 1);
        a.push_back(first);
    }
    EXPECT_EQ(Counted::ms_nLive, 0);
}

} // namespace
