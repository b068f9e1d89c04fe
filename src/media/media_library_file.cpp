#include "media/media_library_file.h"

#include <array>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "utils/json_document_parts.h"
#include "utils/json_read.h"

namespace vantrel::media_library_file {

namespace {

// The optional keys of a file record that must hold text (or null) to be kept.
constexpr std::array<std::string_view, 10> kOptionalFileTexts{
    "localPath",      "contentUri",  "realPath",   "guidedPath", "contentHash", "sourceDeviceName",
    "sourceMessageId", "sourceContactId", "previewPath", "bookmarkBase64"};

bool holdsOtherThan(const Json& object, std::string_view key, bool (Json::*isExpected)() const noexcept) {
    const Json* value = valueOrNull(object, key);
    return value && !value->is_null() && !(value->*isExpected)();
}

// Whether reading the item as a file record loses one of its values (it is still kept).
bool fileRecordLosesValue(const Json& item) {
    for (const std::string_view key : kOptionalFileTexts) {
        if (holdsOtherThan(item, key, &Json::is_string)) {
            return true;
        }
    }
    return holdsOtherThan(item, "receivedAt", &Json::is_string) ||
           holdsOtherThan(item, "modifiedAt", &Json::is_string) ||
           holdsOtherThan(item, "durationMs", &Json::is_number_integer) ||
           holdsOtherThan(item, "isTemporary", &Json::is_boolean);
}

// Whether a list of ids holds anything but non-empty text (those items are skipped).
bool idListLosesItems(const Json& object, std::string_view key) {
    const Json* value = valueOrNull(object, key);
    if (!value || value->is_null()) {
        return false;
    }
    if (!value->is_array()) {
        return true;
    }
    for (const Json& item : *value) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
            return true;
        }
    }
    return false;
}

// Reads a list of records keyed by id: later values win, first places stay. Each record is converted
// from the parsed document on its own, so the library is never held as one whole JSON tree.
template <typename Record, typename LosesValue>
std::vector<Record> readRecords(const JsonDocumentParts& document, std::string_view key, const DateTime& now,
                                bool& lossy, LosesValue losesValue) {
    std::vector<Record> records;
    std::unordered_map<std::string, std::size_t> placeById;
    bool isList = false;
    document.forEachListElement(key, [&](const Json& item) {
        isList = true;
        std::optional<Record> record = Record::fromJson(item, now);
        if (!record) {
            lossy = true;
            return;
        }
        lossy = lossy || losesValue(item);
        const auto [place, isNew] = placeById.try_emplace(record->id, records.size());
        if (isNew) {
            records.push_back(std::move(*record));
        } else {
            lossy = true;
            records[place->second] = std::move(*record);
        }
    });
    if (!isList) {
        // An empty list, or no list: only a value of another kind loses something.
        const std::optional<Json> value = document.member(key);
        lossy = lossy || (value && !value->is_null() && !value->is_array());
    }
    return records;
}

} // namespace

MediaLibraryReading read(std::string_view text, const DateTime& now) {
    MediaLibraryReading reading;
    JsonDocumentParts document;
    if (!document.parse(text) || !document.isObject()) {
        reading.lossy = true;
        return reading;
    }
    bool lossy = false;
    MediaLibraryContents contents;
    contents.files = readRecords<MediaFileRef>(document, "files", now, lossy, fileRecordLosesValue);
    contents.playlists = readRecords<MediaPlaylist>(document, "playlists", now, lossy, [](const Json& item) {
        return idListLosesItems(item, "fileIds") || holdsOtherThan(item, "coverFileId", &Json::is_string);
    });
    if (const std::optional<Json> favorites = document.member("favorites"); favorites && !favorites->is_null()) {
        lossy = lossy || !favorites->is_object() || idListLosesItems(*favorites, "orderedIds") ||
                idListLosesItems(*favorites, "pinnedIds");
        contents.favorites = FavoriteCollectionState::fromJson(*favorites);
    }
    reading.contents = std::move(contents);
    reading.lossy = lossy;
    return reading;
}

std::string write(const MediaLibraryContents& contents) {
    std::string text = "{\"files\":[";
    for (std::size_t index = 0; index < contents.files.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        appendCompactJson(text, contents.files[index].toJson());
    }
    text += "],\"favorites\":";
    appendCompactJson(text, contents.favorites.toJson());
    text += ",\"playlists\":[";
    for (std::size_t index = 0; index < contents.playlists.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        appendCompactJson(text, contents.playlists[index].toJson());
    }
    text += "]}";
    return text;
}

} // namespace vantrel::media_library_file
