#pragma once

#include <cstdint>
#include <string_view>

#include <QStringView>

namespace vantrel {

constexpr std::uint32_t kFnv1aOffsetBasis = 0x811C9DC5u;
constexpr std::uint32_t kFnv1aPrime = 16777619u;

// 32-bit FNV-1a over UTF-16 code units, one whole unit per step (peers compare these values, so the
// unit, not its bytes, is what is combined).
inline std::uint32_t fnv1aUtf16(QStringView text, std::uint32_t seed = kFnv1aOffsetBasis) {
    std::uint32_t hash = seed;
    for (const QChar unit : text) {
        hash = (hash ^ unit.unicode()) * kFnv1aPrime;
    }
    return hash;
}

// Trims white space at both ends as peers do: Unicode white space and the byte-order mark U+FEFF.
QStringView trimmedForHash(QStringView text);

} // namespace vantrel
