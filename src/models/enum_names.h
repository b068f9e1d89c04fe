#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel {

// The value names of an enumeration, in declaration order: the texts written to files and packets.
// Every such enumeration specialises this right after its declaration with
// `static constexpr std::array<std::string_view, N> kNames`, so its names live in one place.
template <typename E> struct EnumNames;

template <typename E> constexpr std::string_view enumName(E value) {
    return EnumNames<E>::kNames[static_cast<std::size_t>(value)];
}

// The value whose name equals the text exactly (case matters), or nothing.
template <typename E> constexpr std::optional<E> parseEnum(std::string_view text) {
    const auto& names = EnumNames<E>::kNames;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == text) {
            return static_cast<E>(index);
        }
    }
    return std::nullopt;
}

} // namespace vantrel
