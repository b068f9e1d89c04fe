/*
 * Turns a catalogue name back into its TextKey. The index is sorted during compilation, and the
 * lookup relies on that order.
 */
#include "localization/text_key.h"

#include <algorithm>

namespace vantrel {

namespace {

struct NamedKey {
    std::string_view name;
    TextKey key;
};

// The keys sorted by catalogue name, so a lookup by name is a binary search.
constexpr std::array<NamedKey, kTextKeyCount> kKeysByName = [] {
    std::array<NamedKey, kTextKeyCount> keys{};
    for (std::size_t index = 0; index < kTextKeyCount; ++index) {
        keys[index] = {EnumNames<TextKey>::kNames[index], static_cast<TextKey>(index)};
    }
    std::sort(keys.begin(), keys.end(), [](const NamedKey& a, const NamedKey& b) { return a.name < b.name; });
    return keys;
}();

// Sorting puts equal names side by side, so comparing neighbours is enough: keys spelt `open` and
// `open_` would both be named "open" and stop the build here.
static_assert(std::adjacent_find(kKeysByName.begin(), kKeysByName.end(),
                                 [](const NamedKey& a, const NamedKey& b) { return a.name == b.name; }) ==
                  kKeysByName.end(),
              "every catalogue name is unique");

} // namespace

std::optional<TextKey> textKeyForName(std::string_view name) {
    const auto found =
        std::lower_bound(kKeysByName.begin(), kKeysByName.end(), name,
                         [](const NamedKey& entry, std::string_view wanted) { return entry.name < wanted; });
    // lower_bound stops at the first name not below the wanted one, which may be another name:
    // "can" lands on "cancel".
    if (found == kKeysByName.end() || found->name != name) {
        return std::nullopt;
    }
    return found->key;
}

} // namespace vantrel
