#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// Canonical file name for matching: "/", "\" and ":" become "_", a " (<digits>)" right before the
// extension or at the end is removed, and the whole is lower-cased. "photo (1).jpg" matches "photo.jpg".
std::string canonicalFileNameForMatch(std::string_view name);

// A path stored under another home folder (a profile restored under another user name) moved into
// `home`: for each marker "/Documents/", "/Library/", "/tmp/" in turn, `home` followed by the path from
// the marker's first occurrence on; the first such candidate that differs from the path. None for an
// empty path or home, a "content://" or "photos://" path, or a path without any marker.
std::optional<std::string> remapSandboxAbsolutePath(std::string_view path, std::string_view home);

// The first regular file whose canonical name is one of `canonicalNames` and, when `bytes` is given,
// whose length is exactly `bytes`: first among the folder's own entries, then in the whole tree (links
// not followed). The walk never enters a folder of `skippedFolders` (nothing is searched when `folder`
// lies in one). Returns to the event loop between bounded pieces of the walk. Any error: none.
QCoro::Task<std::optional<std::string>> findMatchingFileInDirectory(std::string folder,
                                                                    std::vector<std::string> canonicalNames,
                                                                    std::optional<std::int64_t> bytes,
                                                                    std::vector<std::string> skippedFolders);

} // namespace vantrel
