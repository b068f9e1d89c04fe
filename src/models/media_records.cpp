/*
 * Copies media records with chosen changes and converts them to and from JSON objects. Each
 * fromJson reads the keys its toJson writes, so a key must be changed in both. File references and
 * playlists are refused as a whole when a required field is missing, while other unusable values
 * fall back to a default or to nothing; favourites have no required field and always give a state.
 * The caller passes in `now`, which stands in for required dates that cannot be parsed. The import
 * outcomes at the end wrap one record each.
 */
#include "models/media_records.h"

#include "models/record_json.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vantrel {

using record_json::dateOrNull;
using record_json::orNull;
using record_json::replaceIfGiven;

namespace {

// A date that is missing, no text or no date reads as nothing.
std::optional<DateTime> optionalDate(const Json& object, std::string_view key) {
    // No fallback to the current time here, unlike the required dates: a broken optional date
    // stays absent instead of looking like a recent one.
    const auto text = textIfString(object, key);
    return text ? DateTime::parseIso8601(*text) : std::nullopt;
}

// The non-empty text items of a list, in order; anything that is not a list gives none.
std::vector<std::string> nonEmptyTexts(const Json& object, std::string_view key) {
    std::vector<std::string> texts;
    if (const Json* list = listOrNull(object, key)) {
        for (const Json& item : *list) {
            // The type test must come first, since get_ref throws on an item that is not a string.
            // For example ["a", "", 3, "b"] gives "a" and "b".
            if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
                texts.push_back(item.get<std::string>());
            }
        }
    }
    return texts;
}

// The ids in first-seen order, each once: the insertion-ordered set of pinned ids.
std::vector<std::string> withoutDuplicates(std::vector<std::string> ids) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    for (std::string& id : ids) {
        // insert stores its own copy of the id, so the original can be moved into the result
        // afterwards; the move must not come first. ["b", "a", "b"] gives ["b", "a"].
        if (seen.insert(id).second) {
            unique.push_back(std::move(id));
        }
    }
    return unique;
}

} // namespace

// Fields without a line here, such as id, displayName, contentUri and createdAt, are carried over
// unchanged, so a copy keeps its identity. A new changeable field needs its own line, or a change
// to it is silently dropped.
MediaFileRef MediaFileRef::copyWith(const Changes& changes) const {
    MediaFileRef copy = *this;
    replaceIfGiven(copy.kind, changes.kind);
    replaceIfGiven(copy.bytes, changes.bytes);
    replaceIfGiven(copy.localPath, changes.localPath);
    replaceIfGiven(copy.realPath, changes.realPath);
    replaceIfGiven(copy.contentHash, changes.contentHash);
    replaceIfGiven(copy.modifiedAt, changes.modifiedAt);
    replaceIfGiven(copy.previewPath, changes.previewPath);
    replaceIfGiven(copy.availability, changes.availability);
    replaceIfGiven(copy.isTemporary, changes.isTemporary);
    return copy;
}

// Judges by the stored texts alone: the disk is not checked, availability is not consulted, and
// realPath or guidedPath by themselves do not count.
bool MediaFileRef::hasLocalAccess() const {
    return (localPath && !localPath->empty()) || (contentUri && !contentUri->empty());
}

Json MediaFileRef::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["displayName"] = displayName;
    // Stored by name, not number, so reordering the enumeration together with its names leaves
    // existing data readable. A renamed value would be read back as file.
    object["kind"] = enumName(kind);
    object["bytes"] = bytes;
    object["localPath"] = orNull(localPath);
    object["contentUri"] = orNull(contentUri);
    object["realPath"] = orNull(realPath);
    object["guidedPath"] = orNull(guidedPath);
    object["contentHash"] = orNull(contentHash);
    object["sourceDeviceName"] = orNull(sourceDeviceName);
    object["sourceMessageId"] = orNull(sourceMessageId);
    object["sourceContactId"] = orNull(sourceContactId);
    object["createdAt"] = createdAt.toIso8601();
    object["receivedAt"] = dateOrNull(receivedAt);
    object["modifiedAt"] = dateOrNull(modifiedAt);
    object["previewPath"] = orNull(previewPath);
    object["durationMs"] = orNull(durationMs);
    object["availability"] = enumName(availability);
    object["isTemporary"] = isTemporary;
    object["bookmarkBase64"] = orNull(bookmarkBase64);
    return object;
}

std::optional<MediaFileRef> MediaFileRef::fromJson(const Json& value, const DateTime& now) {
    const auto id = textIfString(value, "id");
    const auto displayName = textIfString(value, "displayName");
    const auto kindName = textIfString(value, "kind");
    const auto bytes = integerOrNull(value, "bytes");
    const auto createdAt = textIfString(value, "createdAt");
    // These five must be present, or the record is dropped. Values that are present but unusable
    // are repaired below instead: an unknown kind becomes file, a size of -5 becomes 0, and an
    // unreadable creation date becomes `now`.
    if (!id || !displayName || !kindName || !bytes || !createdAt) {
        return std::nullopt;
    }
    // Missing, no text or no known name: available.
    const auto availabilityName = textIfString(value, "availability").value_or("");
    // Designated initialisers must follow the order in which the members are declared, so a new
    // field goes in the same place here as in the struct.
    return MediaFileRef{
        .id = *id,
        .displayName = *displayName,
        .kind = parseEnum<MediaFileKind>(*kindName).value_or(MediaFileKind::file),
        .bytes = std::max<std::int64_t>(*bytes, 0),
        .localPath = textIfString(value, "localPath"),
        .contentUri = textIfString(value, "contentUri"),
        .realPath = textIfString(value, "realPath"),
        .guidedPath = textIfString(value, "guidedPath"),
        .contentHash = textIfString(value, "contentHash"),
        .sourceDeviceName = textIfString(value, "sourceDeviceName"),
        .sourceMessageId = textIfString(value, "sourceMessageId"),
        .sourceContactId = textIfString(value, "sourceContactId"),
        .createdAt = DateTime::parseIso8601Or(*createdAt, now),
        .receivedAt = optionalDate(value, "receivedAt"),
        .modifiedAt = optionalDate(value, "modifiedAt"),
        .previewPath = textIfString(value, "previewPath"),
        .durationMs = integerOrNull(value, "durationMs"),
        .availability =
            parseEnum<MediaFileAvailability>(availabilityName).value_or(MediaFileAvailability::available),
        .isTemporary = isTrue(value, "isTemporary"),
        .bookmarkBase64 = textIfString(value, "bookmarkBase64"),
    };
}

MediaPlaylist MediaPlaylist::copyWith(const Changes& changes) const {
    MediaPlaylist copy = *this;
    replaceIfGiven(copy.name, changes.name);
    replaceIfGiven(copy.fileIds, changes.fileIds);
    // The cover can be removed but not replaced through this method; without the flag the copy
    // keeps the cover it had. updatedAt does not move by itself, so a caller that wants a new time
    // must give one.
    if (changes.clearCoverFileId) {
        copy.coverFileId.reset();
    }
    replaceIfGiven(copy.updatedAt, changes.updatedAt);
    return copy;
}

Json MediaPlaylist::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["fileIds"] = fileIds;
    object["coverFileId"] = orNull(coverFileId);
    object["createdAt"] = createdAt.toIso8601();
    object["updatedAt"] = updatedAt.toIso8601();
    return object;
}

std::optional<MediaPlaylist> MediaPlaylist::fromJson(const Json& value, const DateTime& now) {
    const auto id = textIfString(value, "id");
    const auto name = textIfString(value, "name");
    const auto createdAt = textIfString(value, "createdAt");
    const auto updatedAt = textIfString(value, "updatedAt");
    // A playlist without a usable fileIds list is still accepted and comes back empty. Repeated
    // file ids are kept in their order, unlike pinned ids.
    if (!id || !name || !createdAt || !updatedAt) {
        return std::nullopt;
    }
    return MediaPlaylist{
        .id = *id,
        .name = *name,
        .fileIds = nonEmptyTexts(value, "fileIds"),
        .coverFileId = textIfString(value, "coverFileId"),
        .createdAt = DateTime::parseIso8601Or(*createdAt, now),
        .updatedAt = DateTime::parseIso8601Or(*updatedAt, now),
    };
}

FavoriteCollectionState
FavoriteCollectionState::copyWith(std::vector<std::string> newOrderedIds,
                                  std::optional<std::vector<std::string>> newPinnedIds) const {
    // Ordered ids are taken as given, repeats included; only pinned ids are reduced to one of
    // each. Leaving out newPinnedIds keeps the present pins, while passing an empty list removes
    // them all. Pins are not checked against the ordered ids.
    return FavoriteCollectionState{
        .orderedIds = std::move(newOrderedIds),
        .pinnedIds = newPinnedIds ? withoutDuplicates(std::move(*newPinnedIds)) : pinnedIds,
    };
}

Json FavoriteCollectionState::toJson() const {
    Json object = Json::object();
    object["orderedIds"] = orderedIds;
    object["pinnedIds"] = pinnedIds;
    return object;
}

// A missing list, or a value that is not a list, reads as empty. Pins are reduced again here
// because stored data may hold repeats.
FavoriteCollectionState FavoriteCollectionState::fromJson(const Json& value) {
    return FavoriteCollectionState{
        .orderedIds = nonEmptyTexts(value, "orderedIds"),
        .pinnedIds = withoutDuplicates(nonEmptyTexts(value, "pinnedIds")),
    };
}

// Fills only m_createdFile; duplicate fills only m_existingFile. Which of the two is set tells the
// outcomes apart, so neither factory may set both.
ImportLocalMediaOutcome ImportLocalMediaOutcome::created(MediaFileRef record) {
    ImportLocalMediaOutcome outcome;
    outcome.m_createdFile = std::move(record);
    return outcome;
}

ImportLocalMediaOutcome ImportLocalMediaOutcome::duplicate(MediaFileRef record) {
    ImportLocalMediaOutcome outcome;
    outcome.m_existingFile = std::move(record);
    return outcome;
}

} // namespace vantrel
