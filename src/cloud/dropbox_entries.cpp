/*
 * Translates between Dropbox's JSON and CloudDriveItem, and builds the paths and header text that
 * requests carry. The functions keep no state. What listEntry() puts into an item's id is what
 * listingPath(), targetPath() and itemReference() later take back, so a change to one side has to
 * fit the other.
 */
#include "cloud/dropbox_entries.h"

#include <QString>

#include <nlohmann/json.hpp>

#include "utils/json_read.h"

namespace vantrel::dropbox_entries {

namespace {

std::optional<std::string> text(const nlohmann::ordered_json& object, const char* key) {
    return textIfString(object, key);
}

void readCommonFields(const nlohmann::ordered_json& entry, CloudDriveItem& item) {
    item.name = text(entry, "name").value_or("");
    item.sizeBytes = integerOrNull(entry, "size");
    // A date that cannot be parsed leaves the item without a modified time.
    if (const std::optional<std::string> modified = text(entry, "server_modified")) {
        item.modifiedTime = DateTime::parseIso8601(*modified);
    }
}

} // namespace

std::string encodeApiArg(const nlohmann::ordered_json& arguments) {
    const QString json = QString::fromStdString(compactJsonText(arguments));
    std::string header;
    header.reserve(static_cast<std::size_t>(json.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    for (const QChar c : json) {
        const char16_t unit = c.unicode();
        if (unit < 32 || unit > 126) {
            header += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                header += kHex[(unit >> shift) & 0xF];
            }
        } else {
            header += static_cast<char>(unit);
        }
    }
    return header;
}

bool folderIdIsRoot(const std::optional<std::string>& id) {
    return !id || id->empty() || *id == "root" || *id == ".";
}

std::string listingPath(const std::optional<std::string>& folderId) {
    return !folderId || folderId->empty() || *folderId == "root" ? std::string() : *folderId;
}

std::string targetPath(const std::optional<std::string>& folderId, const std::string& name) {
    const std::string folder = folderIdIsRoot(folderId) ? std::string() : *folderId;
    std::string path = folder + "/" + sanitizeCloudFileName(name);
    // The search resumes at the erased position, so longer runs shrink too: "/Docs//" and "a.txt"
    // give "/Docs///a.txt", then "/Docs//a.txt", then "/Docs/a.txt".
    for (std::size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) {
        path.erase(at, 1);
    }
    return path;
}

std::string itemReference(const CloudDriveItem& item) {
    if (item.id.starts_with("id:")) {
        return item.id;
    }
    if (item.path && !item.path->empty()) {
        return *item.path;
    }
    return item.id;
}

std::optional<CloudDriveItem> listEntry(const nlohmann::ordered_json& entry, const std::string& listedPath) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    CloudDriveItem item;
    readCommonFields(entry, item);
    item.isFolder = text(entry, ".tag") == "folder";
    const std::optional<std::string> pathDisplay = text(entry, "path_display");
    const std::optional<std::string> id = text(entry, "id");
    // A folder takes its path as id, because that id comes back as the path to list or as the
    // front of a target path. A file prefers the service's own id.
    if (item.isFolder && pathDisplay) {
        item.id = *pathDisplay;
    } else {
        item.id = id ? *id : pathDisplay.value_or(item.name);
    }
    item.path = pathDisplay.value_or(listedPath);
    return item;
}

CloudDriveItem fileMetadata(const nlohmann::ordered_json& metadata) {
    CloudDriveItem item;
    // An answer that is not an object gives an empty item, not an error.
    if (!metadata.is_object()) {
        return item;
    }
    readCommonFields(metadata, item);
    const std::optional<std::string> pathDisplay = text(metadata, "path_display");
    item.id = text(metadata, "id").value_or(pathDisplay.value_or(""));
    item.path = pathDisplay;
    return item;
}

CloudDriveItem createdFolder(const nlohmann::ordered_json& answer, const std::string& requestedPath,
                             const std::string& cleanName) {
    const nlohmann::ordered_json* metadata = valueOrNull(answer, "metadata");
    // The name and path come from the answer first, since the service may have renamed the folder;
    // the requested ones only fill gaps.
    const nlohmann::ordered_json& folder = metadata && metadata->is_object() ? *metadata : answer;
    CloudDriveItem item;
    const std::optional<std::string> pathDisplay = text(folder, "path_display");
    item.id = text(folder, "id").value_or(pathDisplay.value_or(requestedPath));
    item.name = text(folder, "name").value_or(cleanName);
    item.isFolder = true;
    item.path = pathDisplay.value_or(requestedPath);
    return item;
}

} // namespace vantrel::dropbox_entries
