#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/InternedName.h"

namespace {

// The labels must order names as their bytes, however the names arrive: these orders run out of room between
// two neighbours again and again, and make the table spread its labels.
TEST(InternedName, OrdersAsBytesWhateverTheOrderOfArrival) {
    std::vector<std::vector<std::string>> orders(4);
    for (int i = 0; i < 3000; ++i) orders[0].push_back(std::to_string(1000000 + i)); // each after all others
    orders[1].assign(orders[0].rbegin(), orders[0].rend());                          // each before all others
    orders[2].push_back("b"); // then each name just before "b": one gap, again and again
    for (int i = 0; i < 1500; ++i) orders[2].push_back("a" + std::string(size_t(i), '\x80'));
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string s(1 + random() % 4, ' ');
        for (char& c : s) c = static_cast<char>("\x01a\x7f\x80\xff"[random() % 5]);
        orders[3].push_back(s);
    }
    for (const auto& order : orders) {
        ObjNameTable table;
        std::vector<ObjName> names;
        for (const std::string& s : order) names.push_back(table.Intern(s));
        names.push_back(ObjName());
        std::vector<ObjName> sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const ObjName& a, const ObjName& b) { return a < b; });
        for (size_t i = 1; i < sorted.size(); ++i) {
            const int bytes = sorted[i - 1].str().compare(sorted[i].str());
            ASSERT_LE(bytes, 0) << i;
            ASSERT_EQ(sorted[i - 1] == sorted[i], bytes == 0) << i;
        }
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            ASSERT_EQ(names[i].Compare(names[i + 1]) < 0, names[i].str() < names[i + 1].str()) << i;
            ASSERT_EQ(table.Intern(order[i]).data(), names[i].data()) << "one entry per name";
        }
    }
}

TEST(InternedName, NamesOfTwoTablesCompareByTheirBytes) {
    ObjNameTable one, two;
    const ObjName a = one.Intern("chair"), b = two.Intern("chair"), c = two.Intern("table");
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a < c && !(c < a));
    EXPECT_TRUE(ObjName() == one.Intern(""));
    EXPECT_TRUE(ObjName() < a);
    EXPECT_EQ(one.Count(), 1u);
}

} // namespace
