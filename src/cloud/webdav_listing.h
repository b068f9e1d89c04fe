#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_result.h"
#include "utils/date_time.h"

namespace vantrel {

// The pure parts of the WebDAV provider: paths, the PROPFIND body and the reading of its answer.

// The account's root: trimmed, "/" when empty, one leading "/", no final "/" (except "/" itself).
std::string webDavRoot(std::string_view rootPath);
// folder + "/" + name ("/" + name under the root), every "//" made "/".
std::string webDavJoinPath(std::string_view folder, std::string_view name);
// The request address text of a decoded server path: the trimmed base address without trailing "/"
// and the path with each segment percent-encoded, so "?", "#" and "%" in names stay names.
std::string webDavRequestUrl(std::string_view baseUrl, std::string_view path);
// The decoded server path of an answer's href, relative to the base address's path (cut only at a
// "/" boundary); nothing when it cannot be read.
std::optional<std::string> webDavHrefToPath(std::string_view href, std::string_view baseUrl);
// The last non-empty segment of a path ("" for the root).
std::string webDavLastSegment(std::string_view path);
// One final "/" dropped when longer than one character; "/" for empty.
std::string webDavNormalizePath(std::string_view path);

// The PROPFIND body asking for name, size, type, modification time and resource type.
std::string webDavPropfindBody();

// The items of a depth-1 PROPFIND answer for `folderPath`, without the folder itself, in the item
// order. Element names are matched in the "DAV:" namespace, else unprefixed. A document with a DTD,
// deeper than kMaxXmlDepth or not well-formed fails; so does a getlastmodified in no HTTP date form.
inline constexpr int kMaxXmlDepth = 64; // a listing nests about six levels; more is an attack
CloudResult<std::vector<CloudDriveItem>> parseWebDavListing(std::string_view xml, std::string_view folderPath,
                                                            std::string_view baseUrl);

// An HTTP date in the RFC 1123, RFC 850 or asctime form, as UTC.
std::optional<DateTime> parseHttpDate(std::string_view text);

} // namespace vantrel
