#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "engine/encodable_value.h"

namespace vantrel {

// Keys of the map in which the host reports one picked or dropped file or folder (a HostFileEntry).
namespace host_file_entry_keys {
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kBytes = "bytes";
inline constexpr std::string_view kIsDirectory = "isDirectory";
inline constexpr std::string_view kOriginalPath = "originalPath";
} // namespace host_file_entry_keys

// {"path", "name" (last component, empty for "/"), "bytes" (64-bit: a file's size with links followed,
// 0 for a folder or an unreadable size), "isDirectory" (as given), "originalPath" (same as "path")}.
engine::EncodableValue hostFileEntry(const QString& path, bool isDirectory);

// The text under `key` when `arguments` is a map holding a text there; empty in every other case, so a
// missing text argument and an empty one behave alike.
std::string stringArgument(const engine::EncodableValue& arguments, std::string_view key);

// UTF-8 from the channel as a path; a text that is not valid UTF-8 gives an empty path (never a path
// with replacement characters that names some other file).
QString pathFromUtf8(std::string_view text);

// stringArgument read as a path.
QString pathArgument(const engine::EncodableValue& arguments, std::string_view key);

// Whether something exists at `path`, links followed (a dangling link does not count).
bool pathExists(const QString& path);

} // namespace vantrel
