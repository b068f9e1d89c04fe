#include "screens/media/media_list_order.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using Ids = std::vector<std::string>;

MediaFileRef record(std::string id, std::string name) {
    MediaFileRef file;
    file.id = std::move(id);
    file.displayName = std::move(name);
    return file;
}

TEST(MediaListOrder, AMoveTakesTheRowOutAndPutsItInTheReportedGap) {
    struct Case {
        int from;
        int to;
        Ids expected;
    };
    const Ids ids{"a", "b", "c", "d"};
    for (const Case& row : {
             Case{0, 3, {"b", "c", "a", "d"}}, // the gap after the third row: the row becomes the third
             Case{0, 4, {"b", "c", "d", "a"}},
             Case{3, 0, {"d", "a", "b", "c"}},
             Case{1, 1, {"a", "b", "c", "d"}}, // the gaps beside the row leave it in place
             Case{1, 2, {"a", "b", "c", "d"}},
             Case{2, 1, {"a", "c", "b", "d"}},
             Case{-1, 2, ids},
             Case{0, 5, ids},
             Case{4, 0, ids},
         }) {
        EXPECT_EQ(movedIds(ids, row.from, row.to), row.expected) << row.from << " -> " << row.to;
    }
}

TEST(MediaListOrder, AMoveWhileTheSearchFiltersKeepsTheHiddenEntriesInTheirPlaces) {
    // A playlist of songs and talks; "ghost" has no record any more and an entry occurs twice.
    MediaPlaylist playlist;
    playlist.id = "playlist-1";
    playlist.fileIds = {"song1", "talk1", "song2", "ghost", "talk2", "song3", "song1"};
    const std::vector<MediaFileRef> files{record("song1", "Song One.mp3"), record("talk1", "Talk one.m4a"),
                                          record("song2", "SONG two.mp3"), record("talk2", "Talk two.m4a"),
                                          record("song3", "song three.flac"), record("song1", "Song One.mp3")};
    const std::vector<PlaylistRow> shown = shownPlaylistRows(playlist, files, "  SoNg ");
    std::vector<std::size_t> slots;
    for (const PlaylistRow& row : shown) {
        slots.push_back(row.slot);
    }
    EXPECT_EQ(slots, (std::vector<std::size_t>{0, 2, 5, 6}));

    struct Case {
        int from;
        int to;
        Ids expected;
    };
    for (const Case& row : {
             // The first song goes below "song three": only the song slots change places.
             Case{0, 3, {"song2", "talk1", "song3", "ghost", "talk2", "song1", "song1"}},
             Case{3, 0, {"song1", "talk1", "song1", "ghost", "talk2", "song2", "song3"}},
             Case{2, 1, {"song1", "talk1", "song3", "ghost", "talk2", "song2", "song1"}},
             Case{1, 1, playlist.fileIds},
         }) {
        const Ids order = playlistOrderAfterMove(playlist, shown, row.from, row.to);
        EXPECT_EQ(order, row.expected) << row.from << " -> " << row.to;
        EXPECT_EQ(order.size(), playlist.fileIds.size());
    }

    // Without a query every entry with a record is shown and a move is a plain move of those.
    const std::vector<PlaylistRow> all = shownPlaylistRows(playlist, files, "");
    ASSERT_EQ(all.size(), 6U);
    EXPECT_EQ(playlistOrderAfterMove(playlist, all, 0, 2),
              (Ids{"talk1", "song1", "song2", "ghost", "talk2", "song3", "song1"}));
    EXPECT_TRUE(shownPlaylistRows(playlist, files, "jazz").empty());
}

TEST(MediaListOrder, FavouriteSizesAreWholeKilobytesRoundedUp) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {2048, "2 KB"}, {1048577, "1025 KB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(roundedUpKilobytes(bytes), text) << bytes;
    }
}

} // namespace
} // namespace vantrel
