#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_item.h"

namespace vantrel {

// What the Dropbox provider reads from and writes into the service's JSON, as pure functions.
namespace dropbox_entries {

// The compact JSON text of the arguments with every UTF-16 code unit below 32 or above 126 written as
// "\u" and four lower-case hex digits: the text an HTTP header can carry ("Dropbox-API-Arg").
std::string encodeApiArg(const nlohmann::ordered_json& arguments);

// Absent, empty, "root" or "." name the root.
bool folderIdIsRoot(const std::optional<std::string>& id);
// The path listed for a folder id: the root is the empty path, anything else goes as it is.
std::string listingPath(const std::optional<std::string>& folderId);
// The path of `name` (cleaned by the file-name rule) in the folder, with "//" collapsed.
std::string targetPath(const std::optional<std::string>& folderId, const std::string& name);
// What a link or thumbnail request names the item by: an "id:" reference, else its path, else its id.
std::string itemReference(const CloudDriveItem& item);

// A listing entry as an item; nothing when the entry is not a JSON object. `listedPath` stands in
// for a missing "path_display". Values of the wrong type read as missing.
std::optional<CloudDriveItem> listEntry(const nlohmann::ordered_json& entry, const std::string& listedPath);
// The file metadata an upload answers with.
CloudDriveItem fileMetadata(const nlohmann::ordered_json& metadata);
// The folder create_folder made (its "metadata", or the answer itself).
CloudDriveItem createdFolder(const nlohmann::ordered_json& answer, const std::string& requestedPath,
                             const std::string& cleanName);

} // namespace dropbox_entries

} // namespace vantrel
