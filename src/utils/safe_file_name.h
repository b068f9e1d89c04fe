#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The one rule for file names that come from a peer, a browser or a cloud listing. "/", "\" and ":"
// become "_"; so do control characters (U+0000-U+001F, U+007F) and bytes that are not valid UTF-8;
// an empty name, "." and ".." become "_". A name longer than `maxBytes` (255 unless a caller puts a
// prefix of its own in front) is cut on a character boundary, keeping its extension (from the last "."
// when that part has at most 32 bytes).
std::string safeFileName(std::string_view name, std::size_t maxBytes = 255);

// Joins `relativePath` ("/"-separated) to `folder` and resolves "." and ".." lexically (links are not
// looked at). Nothing when the result would not lie strictly inside `folder`: an absolute or empty
// path, one that climbs out, one that resolves to the folder itself, or one holding a NUL byte.
std::optional<std::string> joinInside(std::string_view folder, std::string_view relativePath);

} // namespace vantrel
