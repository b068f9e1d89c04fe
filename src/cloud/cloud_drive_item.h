#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "models/enum_names.h"
#include "utils/date_time.h"

namespace vantrel {

enum class CloudItemKind { folder, audio, video, image, pdf, text, document, other };

// What a download does when the local target exists, or an upload when the remote one does.
enum class CloudConflictStrategy { rename, skip, overwrite };
template <> struct EnumNames<CloudConflictStrategy> {
    static constexpr std::array<std::string_view, 3> kNames{"rename", "skip", "overwrite"};
};

// One file or folder of a drive, as every listing returns it.
struct CloudDriveItem {
    std::string id; // the provider's reference (a decoded server path for WebDAV)
    std::string name;
    bool isFolder = false;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> mimeType;
    std::optional<DateTime> modifiedTime;
    std::optional<std::string> path;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> thumbnailUrl;

    CloudItemKind kind() const;
    bool isPlayable() const;

    // The folder cache's form: every key present, null when absent.
    nlohmann::ordered_json toJson() const;
    // Lenient where the cache is lenient; a value of the wrong type raises JsonTypeError.
    static CloudDriveItem fromJson(const nlohmann::ordered_json& object);
    friend bool operator==(const CloudDriveItem&, const CloudDriveItem&) = default;
};

bool isImageFileName(std::string_view name);

// A name from a listing made fit for a file: trimmed; empty becomes "file"; each of \ / : * ? " < > |
// becomes "_"; then the one safe-name rule (safeFileName: control characters, "." and "..", at most
// `maxBytes` bytes cut on a character boundary keeping the extension).
std::string sanitizeCloudFileName(std::string_view name, std::size_t maxBytes = 255);

// A download is written under its name + ".part" until it is complete, so its name leaves room for that.
inline constexpr std::size_t kMaxDownloadNameBytes = 255 - 5;

// Splits a name at its last dot into base and extension; a dot in the first position starts no
// extension (".bashrc" has none).
std::pair<std::string, std::string> splitCloudFileExtension(std::string_view name);

// Where a download of `fileName` goes in `directory` under the strategy; nothing for skip when the
// target exists. Rename tries "base (1).ext", "base (2).ext", ... up to a bound, then gives nothing.
// Every name is made safe and fits in kMaxDownloadNameBytes, numbered ones too.
std::optional<std::string> resolveLocalConflictPath(const std::string& directory,
                                                    const std::function<bool(const std::string&)>& exists,
                                                    std::string_view fileName, CloudConflictStrategy strategy);

// How many numbered names a free-name search tries before it gives up: a bound, so a hostile listing
// or a server that answers "present" to everything cannot keep it running for ever.
inline constexpr int kMaxFreeNameAttempts = 10000;

// The order of every listing: folders first, then by lower-cased name, code unit by code unit.
bool cloudItemLess(const CloudDriveItem& a, const CloudDriveItem& b);
// Sorts a listing in that order (equal items keep their order), lower-casing each name once instead of
// on every comparison: a folder of 10,000 entries sorts in a few milliseconds.
void sortCloudItems(std::vector<CloudDriveItem>& items);

} // namespace vantrel
