// The set numbers each distinct string once, in the order first inserted, and finds every
// one of them again, however often it grew; strings that differ only in their last byte,
// their length or an embedded NUL are different strings.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "BytesSet.h"

namespace {

using db::BytesSet;

TEST(BytesSet, NumbersEachStringOnceAndFindsItAfterGrowing) {
    // Kept in a deque: the set holds views, which must not move.
    std::deque<std::string> keys = {"", "A", "A ", std::string("A\0", 2), "AB", "BA"};
    for (int i = 0; i < 5000; ++i) keys.push_back("V" + std::to_string(100000 + i));
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved);
        BytesSet set;
        if (reserved) set.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(set.insert(keys[i]), std::make_pair(i, true)) << keys[i];
            // Inserted again (from other bytes): the number it has, nothing added.
            const std::string again = keys[i];
            EXPECT_EQ(set.insert(again), std::make_pair(i, false)) << keys[i];
        }
        ASSERT_EQ(set.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(set.find(keys[i]), i) << keys[i];
            EXPECT_EQ(set[i], keys[i]);
        }
        for (const std::string& absent :
             std::vector<std::string>{"B", "V99", "V1000000", "AB ", std::string("\0", 1)})
            EXPECT_FALSE(set.contains(absent)) << absent;
    }
}

TEST(BytesSet, EmptySetHoldsNothing) {
    const BytesSet set;
    EXPECT_EQ(set.find(""), BytesSet::npos);
    EXPECT_EQ(set.find("A"), BytesSet::npos);
    EXPECT_EQ(set.size(), 0u);
}

}  // namespace
