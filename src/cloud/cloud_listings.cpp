/*
 * Turns the parsed JSON answers of three drive services into CloudDriveItem values. Each page
 * function finds the array of entries and passes it to readEach with a reader for one entry;
 * entries the reader refuses are left out. The readers differ in strictness: a Drive record
 * without a text id or name is dropped, while a OneDrive or pCloud entry is kept with empty text
 * in that place. No state is kept between calls, so they can run in any order.
 */
#include "cloud/cloud_listings.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

#include <nlohmann/json.hpp>

#include "cloud/google_drive_api.h"
#include "utils/json_read.h"

namespace vantrel::cloud_listings {
namespace {

using Json = nlohmann::ordered_json;

// Drive writes sizes as decimal text; a number is taken too.
std::optional<std::int64_t> driveSize(const Json& record) {
    const Json* size = valueOrNull(record, "size");
    if (size == nullptr) {
        return std::nullopt;
    }
    // A number is dumped to its JSON text so that both forms go through one parse: 2048 and "2048"
    // both give 2048. A fraction dumps as "1.5", which toLongLong refuses, and any other type
    // becomes empty text, which it refuses too; the size is then unknown, not 0.
    const std::string text = size->is_string()   ? size->get<std::string>()
                             : size->is_number() ? size->dump()
                                                 : std::string();
    bool ok = false;
    const qlonglong parsed = QString::fromStdString(text).toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(parsed) : std::nullopt;
}

// A null `entries` gives an empty vector, just as an empty array does. An empty result of `read`
// skips that entry alone, so one bad entry does not lose the rest of the page.
template <class Read> std::vector<CloudDriveItem> readEach(const Json* entries, Read read) {
    std::vector<CloudDriveItem> items;
    if (entries != nullptr) {
        for (const Json& entry : *entries) {
            if (std::optional<CloudDriveItem> item = read(entry)) {
                items.push_back(std::move(*item));
            }
        }
    }
    return items;
}

} // namespace

std::optional<CloudDriveItem> googleDriveFile(const Json& record, bool withThumbnail) {
    std::optional<std::string> id = textIfString(record, "id");
    std::optional<std::string> name = textIfString(record, "name");
    if (!id || !name) {
        return std::nullopt;
    }
    CloudDriveItem item;
    item.id = std::move(*id);
    item.name = std::move(*name);
    item.mimeType = textIfString(record, "mimeType");
    // A record without a mimeType compares unequal to the folder type and so counts as a file.
    item.isFolder = item.mimeType == GoogleDriveApi::kFolderType;
    item.sizeBytes = driveSize(record);
    if (const std::optional<std::string> modified = textIfString(record, "modifiedTime")) {
        item.modifiedTime = DateTime::parseIso8601(*modified);
    }
    if (withThumbnail) {
        item.thumbnailUrl = textIfString(record, "thumbnailLink");
    }
    return item;
}

std::vector<CloudDriveItem> googleDriveFiles(const Json& page) {
    return readEach(listOrNull(page, "files"), [](const Json& entry) {
        // googleDriveFile does not test the type of its record, so the test stands here; the other
        // two readers do their own.
        return entry.is_object() ? googleDriveFile(entry, true) : std::nullopt;
    });
}

std::optional<CloudDriveItem> oneDriveEntry(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    CloudDriveItem item;
    item.id = textIfString(entry, "id").value_or("");
    item.name = textIfString(entry, "name").value_or("");
    const Json* folder = valueOrNull(entry, "folder");
    // The presence of "folder" decides, not its content: an empty object marks a folder, a JSON
    // null does not.
    item.isFolder = folder != nullptr && !folder->is_null();
    item.sizeBytes = integerOrNull(entry, "size");
    if (const Json* file = valueOrNull(entry, "file"); file != nullptr && file->is_object()) {
        item.mimeType = textIfString(*file, "mimeType");
    }
    if (const std::optional<std::string> modified = textIfString(entry, "lastModifiedDateTime")) {
        item.modifiedTime = DateTime::parseIso8601(*modified);
    }
    item.downloadUrl = textIfString(entry, "@microsoft.graph.downloadUrl");
    return item;
}

std::vector<CloudDriveItem> oneDriveEntries(const Json& page) {
    return readEach(listOrNull(page, "value"), oneDriveEntry);
}

std::optional<std::string> pCloudId(const Json& object, std::string_view key) {
    const Json* value = valueOrNull(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Dumping keeps all digits of a large unsigned id, which a conversion to a signed integer
    // could not. A fraction such as 1.5 is no id.
    if (value->is_number_integer()) {
        return value->dump();
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

std::optional<CloudDriveItem> pCloudEntry(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    CloudDriveItem item;
    const Json* folderFlag = valueOrNull(entry, "isfolder");
    // True and 1 mean a folder; false, 0, 2, the text "1" and a missing flag mean a file.
    item.isFolder = folderFlag != nullptr &&
                    ((folderFlag->is_boolean() && folderFlag->get<bool>()) ||
                     (folderFlag->is_number_integer() && folderFlag->get<std::int64_t>() == 1));
    // Folders and files keep their ids under different keys, so isFolder must be set before this
    // line.
    item.id = pCloudId(entry, item.isFolder ? "folderid" : "fileid").value_or("");
    item.name = textIfString(entry, "name").value_or("");
    item.sizeBytes = integerOrNull(entry, "size");
    if (std::optional<std::string> modified = textIfString(entry, "modified")) {
        item.modifiedTime = DateTime::parseIso8601(*modified);
    }
    item.path = textIfString(entry, "path");
    return item;
}

std::vector<CloudDriveItem> pCloudEntries(const Json& answer) {
    const Json* metadata = valueOrNull(answer, "metadata");
    return readEach(metadata != nullptr && metadata->is_object() ? listOrNull(*metadata, "contents") : nullptr,
                    pCloudEntry);
}

} // namespace vantrel::cloud_listings
