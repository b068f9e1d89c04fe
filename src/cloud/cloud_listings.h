#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cloud/cloud_drive_item.h"

namespace vantrel {

// What the Google Drive, OneDrive and pCloud services answer a listing with, read into items as pure
// functions. The answers are outside input: any value may be missing or of any type, and a value of
// the wrong type reads as missing.
namespace cloud_listings {

// A Drive file record as an item; nothing without a text id and name. The thumbnail address is taken
// only when asked (listings).
std::optional<CloudDriveItem> googleDriveFile(const nlohmann::ordered_json& record, bool withThumbnail = false);
// The items of one page of a Drive listing (its "files"), in the page's order.
std::vector<CloudDriveItem> googleDriveFiles(const nlohmann::ordered_json& page);

// One entry of a OneDrive listing's "value" as an item; nothing for an entry that is no object.
std::optional<CloudDriveItem> oneDriveEntry(const nlohmann::ordered_json& entry);
// The items of a OneDrive listing page (its "value"), in the page's order.
std::vector<CloudDriveItem> oneDriveEntries(const nlohmann::ordered_json& page);

// A pCloud id under `key`: ids come as numbers; a text id is taken as it is. Nothing for any other type.
std::optional<std::string> pCloudId(const nlohmann::ordered_json& object, std::string_view key);
// One entry of a pCloud listing's "contents" as an item; nothing for an entry that is no object.
std::optional<CloudDriveItem> pCloudEntry(const nlohmann::ordered_json& entry);
// The items of a pCloud "listfolder" answer (its "metadata"'s "contents"), in the answer's order.
std::vector<CloudDriveItem> pCloudEntries(const nlohmann::ordered_json& answer);

} // namespace cloud_listings

} // namespace vantrel
