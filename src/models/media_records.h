#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/enum_names.h"
#include "utils/date_time.h"
#include "utils/json_read.h"

namespace vantrel {

// The order is used as an index by the content fingerprint.
enum class MediaFileKind { image, video, audio, document, file, folder };

template <> struct EnumNames<MediaFileKind> {
    static constexpr std::array<std::string_view, 6> kNames{"image",    "video", "audio",
                                                            "document", "file",  "folder"};
};
static_assert(enumName(MediaFileKind::folder) == "folder");

// deleted, permissionLost and storageUnavailable are never assigned here but kept when read back.
enum class MediaFileAvailability {
    available,
    moved,
    deleted,
    permissionLost,
    storageUnavailable,
    contentChanged,
    temporary,
    notLocal,
};

template <> struct EnumNames<MediaFileAvailability> {
    static constexpr std::array<std::string_view, 8> kNames{
        "available",          "moved",          "deleted",   "permissionLost",
        "storageUnavailable", "contentChanged", "temporary", "notLocal"};
};
static_assert(enumName(MediaFileAvailability::notLocal) == "notLocal");

// One file the user can see in the media screens: imported, received in a conversation, or a
// temporary record made to play a cloud item.
struct MediaFileRef {
    std::string id; // "import-<µs>", the message id, or "cloud_play_<item id>" (never stored)
    std::string displayName;
    MediaFileKind kind = MediaFileKind::file;
    std::int64_t bytes = 0;                // never negative
    std::optional<std::string> localPath;  // a path, an http(s) address for streamed cloud items
    std::optional<std::string> contentUri; // "content://" URI (none arise on this platform)
    std::optional<std::string> realPath;
    std::optional<std::string> guidedPath;  // location label shown to the user
    std::optional<std::string> contentHash; // content fingerprint, "empty" for an empty file
    std::optional<std::string> sourceDeviceName;
    std::optional<std::string> sourceMessageId;
    std::optional<std::string> sourceContactId;
    DateTime createdAt;
    std::optional<DateTime> receivedAt;
    std::optional<DateTime> modifiedAt;
    std::optional<std::string> previewPath;
    std::optional<std::int64_t> durationMs; // only kept and copied
    MediaFileAvailability availability = MediaFileAvailability::available;
    bool isTemporary = false; // the file lies in a temporary area (a cloud play cache)
    std::optional<std::string> bookmarkBase64;

    // Members in field order; nothing keeps a field, so none of them can be cleared. All other
    // fields are copied unchanged.
    struct Changes {
        std::optional<MediaFileKind> kind;
        std::optional<std::int64_t> bytes;
        std::optional<std::string> localPath;
        std::optional<std::string> realPath;
        std::optional<std::string> contentHash;
        std::optional<DateTime> modifiedAt;
        std::optional<std::string> previewPath;
        std::optional<MediaFileAvailability> availability;
        std::optional<bool> isTemporary;
    };
    MediaFileRef copyWith(const Changes& changes) const;

    // localPath or contentUri is not empty.
    bool hasLocalAccess() const;

    // All 20 keys in field order, nulls written.
    Json toJson() const;
    // Nothing unless "id", "displayName", "kind" and "createdAt" are text and "bytes" a JSON
    // integer. Optional keys holding a wrong JSON type read as null, so the item (and everything
    // else it stores) survives the next save. An unreadable "createdAt" reads as `now` (the clock's).
    // Never throws.
    static std::optional<MediaFileRef> fromJson(const Json& value, const DateTime& now);
};

struct MediaPlaylist {
    std::string id; // "playlist-<µs>"
    std::string name;
    std::vector<std::string> fileIds;       // play order; an id may occur twice
    std::optional<std::string> coverFileId; // only kept or cleared
    DateTime createdAt;
    DateTime updatedAt; // set on every change

    // Nothing keeps a field; id and createdAt always stay.
    struct Changes {
        std::optional<std::string> name;
        std::optional<std::vector<std::string>> fileIds;
        bool clearCoverFileId = false;
        std::optional<DateTime> updatedAt;
    };
    MediaPlaylist copyWith(const Changes& changes) const;

    Json toJson() const;
    // Nothing unless "id", "name", "createdAt" and "updatedAt" are text; "fileIds" keeps its
    // non-empty text items; a "coverFileId" that is no text reads as null; an unreadable time reads as
    // `now` (the clock's). Never throws.
    static std::optional<MediaPlaylist> fromJson(const Json& value, const DateTime& now);
};

// The user's favourites: display order, and the pinned ids (a set in insertion order). The library
// keeps pinned ids at the front of orderedIds; the record itself enforces nothing.
struct FavoriteCollectionState {
    std::vector<std::string> orderedIds;
    std::vector<std::string> pinnedIds; // no duplicates

    // pinnedIds: nothing keeps the current set; duplicates are dropped.
    FavoriteCollectionState copyWith(std::vector<std::string> newOrderedIds,
                                     std::optional<std::vector<std::string>> newPinnedIds = {}) const;

    Json toJson() const;
    // A value that is not an object gives the empty state. Never throws.
    static FavoriteCollectionState fromJson(const Json& value);
};

// The answer of an import: exactly one of the two records is set. Never persisted.
class ImportLocalMediaOutcome {
public:
    // The record the import created, or an older one it re-pointed at the new copy.
    static ImportLocalMediaOutcome created(MediaFileRef record);
    // A durable record that already holds the same content.
    static ImportLocalMediaOutcome duplicate(MediaFileRef record);

    const std::optional<MediaFileRef>& createdFile() const { return m_createdFile; }
    const std::optional<MediaFileRef>& existingFile() const { return m_existingFile; }

private:
    ImportLocalMediaOutcome() = default;

    std::optional<MediaFileRef> m_createdFile;
    std::optional<MediaFileRef> m_existingFile;
};

} // namespace vantrel
