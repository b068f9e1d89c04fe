#pragma once

#include <algorithm>
#include <iterator>
#include <map>
#include <type_traits>
#include <vector>

namespace vantrel {

// Of `items`, those of the remote address that holds the most of them in all (the sum of `weightOf`;
// on a tie, of every address that does): when a bound shared by all peers is reached, what the
// biggest source holds gives way first, so one host's many connections never push out a peer that
// holds little.
template <class Item, class AddressOf, class WeightOf>
std::vector<Item> itemsOfAddressHoldingMost(const std::vector<Item>& items, AddressOf addressOf, WeightOf weightOf) {
    using Address = std::decay_t<decltype(addressOf(items.front()))>;
    using Weight = std::decay_t<decltype(weightOf(items.front()))>;
    std::map<Address, Weight> held;
    for (const Item& item : items) {
        held[addressOf(item)] += weightOf(item);
    }
    Weight most{};
    for (const auto& [address, weight] : held) {
        most = std::max(most, weight);
    }
    std::vector<Item> found;
    std::copy_if(items.begin(), items.end(), std::back_inserter(found),
                 [&](const Item& item) { return held[addressOf(item)] == most; });
    return found;
}

} // namespace vantrel
