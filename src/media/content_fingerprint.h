#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Sameness of two files without reading them whole: the size together with a 64-bit FNV-1a mix of
// three samples of at most 64 KiB (start, middle, end), so any file costs at most 192 KiB of reading.
namespace content_fingerprint {

inline constexpr std::int64_t kWindowBytes = 65536;
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
inline constexpr std::string_view kEmpty = "empty";

struct Window {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    friend bool operator==(const Window&, const Window&) = default;
};

// The start, middle and end windows of a file of `size` bytes (size >= 1).
std::array<Window, 3> windowsFor(std::int64_t size);

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis);

// "<size in hex>-<mix as signed hex>": a negative mix is "-" and its magnitude, so the text may hold
// two minus signs in a row.
std::string fingerprintText(std::int64_t size, std::uint64_t mix);

} // namespace content_fingerprint

// The fingerprint of the file at `path`. The size is the one given when it is at least 1 (used as is,
// also when the file is longer or shorter), else the file's length; a size below 1 gives "empty".
// Nothing for an empty path, a "content://" address, a missing file or any read error. Reads at most
// three windows, so it is cheap enough to run on the event loop.
std::optional<std::string> computeContentFingerprint(std::string_view path, std::int64_t size);

} // namespace vantrel
