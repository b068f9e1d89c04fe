/*
 * Checks that OrderedMap and OrderedSet keep insertion order through reassignment, removal and
 * reinsertion, and that lookups still agree with that order afterwards. The map tests read the
 * order by iterating, through keysOf and valuesOf, and the lookups through find and contains.
 */
#include "utils/ordered_map.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

std::vector<std::string> keysOf(const OrderedMap<int>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(key);
    }
    return keys;
}

std::vector<int> valuesOf(const OrderedMap<int>& map) {
    std::vector<int> values;
    for (const auto& [key, value] : map) {
        values.push_back(value);
    }
    return values;
}

TEST(OrderedMap, IteratesInInsertionOrderAndKeepsThePlaceOfAReassignedKey) {
    OrderedMap<int> map;
    map.set("c", 1);
    map.set("a", 2);
    map["b"] = 3;
    map.set("c", 4);
    // The compound assignment needs operator[] to return a reference to the stored value: "a" goes
    // from 2 to 12 and stays second.
    map["a"] += 10;

    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(valuesOf(map), (std::vector<int>{4, 12, 3}));
    EXPECT_EQ(map.size(), 3U);
}

TEST(OrderedMap, TakingAKeyKeepsTheOrderAndTheLookupOfTheKeysAfterIt) {
    OrderedMap<int> map;
    for (const char* key : {"a", "b", "c", "d"}) {
        // The size is read before the insertion, so each value is the key's original position:
        // a=0, b=1, c=2, d=3. A lookup that lands on the wrong entry after a removal therefore
        // shows a wrong number.
        map.set(key, static_cast<int>(map.size()));
    }

    EXPECT_EQ(map.take("b"), 1);
    EXPECT_EQ(map.take("b"), std::nullopt);
    EXPECT_FALSE(map.erase("missing"));
    EXPECT_TRUE(map.erase("a"));

    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"c", "d"}));
    // The index of the entries behind the removed ones moved with them.
    ASSERT_NE(map.find("c"), nullptr);
    EXPECT_EQ(*map.find("c"), 2);
    ASSERT_NE(map.find("d"), nullptr);
    EXPECT_EQ(*map.find("d"), 3);
    EXPECT_EQ(map.find("a"), nullptr);

    // A removed key has lost its old place, so setting it again appends it.
    map.set("a", 9);
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"c", "d", "a"}));

    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains("c"));
}

TEST(OrderedSet, KeepsTheFirstInsertionOfEachTextInOrder) {
    OrderedSet set;
    EXPECT_TRUE(set.insert("b"));
    EXPECT_TRUE(set.insert("a"));
    EXPECT_FALSE(set.insert("b"));
    EXPECT_TRUE(set.insert("c"));
    EXPECT_TRUE(set.erase("a"));
    EXPECT_FALSE(set.erase("a"));
    // Accepted again because the erase forgot it, and placed behind "c" rather than in its former
    // second place.
    EXPECT_TRUE(set.insert("a"));

    EXPECT_EQ(set.values(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(set.contains("c"));
    EXPECT_EQ(set.size(), 3U);
}

} // namespace
} // namespace vantrel
