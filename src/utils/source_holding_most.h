#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

// Of a table whose entries are each charged to a source (the address that made us hold them), the
// source holding most entries: the one that gives way first when the table is full. "" when empty;
// of sources holding equally many, the first to reach that count.
template <class Entries, class SourceOf>
std::string sourceHoldingMost(const Entries& entries, SourceOf sourceOf) {
    std::unordered_map<std::string_view, std::size_t> counts;
    std::string_view most;
    std::size_t mostCount = 0;
    for (const auto& entry : entries) {
        const std::string_view source = sourceOf(entry);
        if (const std::size_t count = ++counts[source]; count > mostCount) {
            most = source;
            mostCount = count;
        }
    }
    return std::string(most);
}

} // namespace vantrel
