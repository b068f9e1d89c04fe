#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace vantrel {

struct LibraryCopyResult {
    std::optional<std::string> path; // the copy; nothing on failure
    std::string error;               // why it failed (logged where it happened)
};

// The name a library copy gets from a display name: trimmed, "file" when empty, each of \ / : * ? " < >
// | as "_", and then the shared safe-name rule (control characters, "." and "..", 255 bytes).
std::string libraryFileName(std::string_view displayName);

// Copies `source` into `folder` (created with its parents) under libraryFileName(displayName), or
// "<clashMicros>-<name>" when that name is taken. The target is created exclusively without following
// links, so an existing file is never replaced. The bytes go in bounded pieces with returns to the
// event loop between them, so a large copy never stalls the window; a failed or empty copy leaves no
// file behind.
QCoro::Task<LibraryCopyResult> copyToLibraryStorage(std::string folder, std::string displayName,
                                                    std::int64_t clashMicros, std::string source);

} // namespace vantrel
