/*
 * Checks which files play, and in what order, when playback starts from a given file. A small
 * library of playable and unplayable records is built afresh for each case, playlists and
 * favourites are added to it, and playableQueueAround picks the queue. The expected queues spell
 * out the order of choice: the first fitting playlist, then the favourites, then the whole
 * library, newest first.
 */
#include "media/play_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The id doubles as the display name, so an id such as "song.mp3" also gives the record a name
// with an audio ending. The path is a mere string; no file stands behind it.
MediaFileRef record(const std::string& id, MediaFileKind kind, std::int64_t createdMicros,
                    MediaFileAvailability availability = MediaFileAvailability::available) {
    MediaFileRef ref;
    ref.id = id;
    ref.displayName = id;
    ref.kind = kind;
    ref.localPath = "/library/" + id;
    ref.createdAt = DateTime::fromMicrosecondsSinceEpoch(createdMicros, true);
    ref.availability = availability;
    return ref;
}

// The ids are not checked against a library, so a playlist may list files that do not exist, such
// as "a-missing".
MediaPlaylist playlist(const std::string& id, std::vector<std::string> fileIds) {
    MediaPlaylist list;
    list.id = id;
    list.fileIds = std::move(fileIds);
    return list;
}

std::vector<std::string> idsOf(const std::vector<MediaFileRef>& files) {
    std::vector<std::string> ids;
    for (const MediaFileRef& file : files) {
        ids.push_back(file.id);
    }
    return ids;
}

// Playable: a, b, c (video), song.mp3 (kind "file", audio by its name), tmp (temporary).
// Not playable: photo (image), gone (moved), remote (no path).
PlayQueueLibrary library() {
    // The creation times differ from the listing order, so sorting is visible: song.mp3 (5), tmp
    // (4), b (3), c (2), a (1). The unplayable records have the times 6, 7 and 8, so one that
    // slipped through would stand at the front.
    PlayQueueLibrary lib;
    MediaFileRef remote = record("remote", MediaFileKind::audio, 7);
    remote.localPath.reset();
    lib.files = {record("a", MediaFileKind::audio, 1),
                 record("b", MediaFileKind::audio, 3),
                 record("c", MediaFileKind::video, 2),
                 record("song.mp3", MediaFileKind::file, 5),
                 record("tmp", MediaFileKind::audio, 4, MediaFileAvailability::temporary),
                 record("photo", MediaFileKind::image, 6),
                 record("gone", MediaFileKind::audio, 8, MediaFileAvailability::moved),
                 remote};
    return lib;
}

// The reference points into lib.files and holds only as long as that vector is left unchanged. An
// unknown id throws, so a mistyped case fails instead of testing something else.
const MediaFileRef& byId(const PlayQueueLibrary& lib, const std::string& id) {
    for (const MediaFileRef& file : lib.files) {
        if (file.id == id) {
            return file;
        }
    }
    throw std::logic_error("no such record: " + id);
}

TEST(PlayQueueTest, QueueComesFromTheNewestPlaylistThenFavouritesThenTheWholeLibrary) {
    const std::vector<std::string> everyPlayableNewestFirst{"song.mp3", "tmp", "b", "c", "a"};
    // A playlist counts only if it lists the file and has something playable, even when the file
    // itself is not playable: "gone" picks "old", and the queue is then c, b without it. Only the
    // queue from the whole library puts an unplayable start file in front.
    const struct {
        const char* name;
        std::vector<MediaPlaylist> playlists; // newest change first
        std::vector<std::string> favorites;
        std::string file;
        std::vector<std::string> queue;
    } cases[] = {
        {"in no playlist and no favourite", {}, {}, "a", everyPlayableNewestFirst},
        {"not playable itself: stands first", {}, {}, "gone",
         {"gone", "song.mp3", "tmp", "b", "c", "a"}},
        {"two playlists: the newer one", {playlist("new", {"b", "a", "photo"}), playlist("old", {"a", "c"})}, {},
         "a", {"b", "a"}},
        {"the newer playlist has nothing playable: the older one",
         {playlist("new", {"photo", "gone", "a-missing"}), playlist("old", {"c", "gone", "b"})}, {}, "gone",
         {"c", "b"}},
        {"a playlist without the file is passed over", {playlist("other", {"b"})}, {"c", "photo", "a"}, "a",
         {"c", "a"}},
        {"favourite: the playable favourites in their order", {}, {"c", "photo", "a", "b"}, "a", {"c", "a", "b"}},
        {"favourites without a playable one: the whole library", {}, {"photo"}, "photo",
         {"photo", "song.mp3", "tmp", "b", "c", "a"}},
        {"playlist entries repeat as listed", {playlist("loop", {"a", "b", "a"})}, {}, "b", {"a", "b", "a"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PlayQueueLibrary lib = library();
        lib.playlists = row.playlists;
        for (const std::string& id : row.favorites) {
            // Favourites are held as whole records, while playlists hold ids, so each id is looked
            // up first.
            lib.favorites.push_back(byId(lib, id));
        }
        EXPECT_EQ(idsOf(playableQueueAround(byId(lib, row.file), lib)), row.queue);
    }
}

TEST(PlayQueueTest, QueueEntriesCarryTheirPlayableKind) {
    const PlayQueueLibrary lib = library();
    const std::vector<MediaFileRef> queue = playableQueueAround(byId(lib, "a"), lib);
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.front().id, "song.mp3");
    // The record was given the kind "file"; the queue entry says audio, while the library itself
    // is const and keeps its own kind.
    EXPECT_EQ(queue.front().kind, MediaFileKind::audio);
}

} // namespace
} // namespace vantrel
