/*
 * Fixes the JSON form of the library file from both sides: the text that write produces, and how
 * read copes with damaged or odd values. Most cases start from one full record, write it, change a
 * single key in the text and read it back with a fixed time in place of the clock. A reading
 * carries two separate answers: contents, which can be missing when the text is unusable as a
 * whole, and lossy, which tells that something was dropped. Some repairs, such as a negative size
 * read as 0, do not count as a loss.
 */
#include "media/media_library_file.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantrel {
namespace {

// The values are picked to strain the format: a name with quotes and a newline that need escaping,
// a device name outside ASCII, a size of 5,000,000,000 that does not fit in 32 bits, and several
// empty optionals that have to come out as null.
MediaFileRef fullRecord() {
    return MediaFileRef{
        .id = "import-1714564800000001",
        .displayName = "Song \"live\"\n.mp3",
        .kind = MediaFileKind::audio,
        .bytes = 5'000'000'000,
        .localPath = "/home/u/Documents/Vantrel/MediaLibrary/Audio/Song.mp3",
        .contentUri = std::nullopt,
        .realPath = "/home/u/Documents/Vantrel/MediaLibrary/Audio/Song.mp3",
        .guidedPath = "Downloads/Vantrel",
        .contentHash = "12a05f200--18e05de6fabea8b8",
        .sourceDeviceName = "桌面",
        .sourceMessageId = "m-1",
        .sourceContactId = "peer-1",
        .createdAt = DateTime::fromMicrosecondsSinceEpoch(1714564800000001),
        .receivedAt = DateTime::fromMicrosecondsSinceEpoch(1714564800123000),
        .modifiedAt = std::nullopt,
        .previewPath = std::nullopt,
        .durationMs = 183000,
        .availability = MediaFileAvailability::permissionLost,
        .isTemporary = true,
        .bookmarkBase64 = std::nullopt,
    };
}

// Stands in for "now" when a time cannot be read.
const DateTime kReadTime = DateTime::fromMicrosecondsSinceEpoch(1'800'000'000'000'000);

// Passing a fixed time keeps the results independent of the clock and lets a test recognise the
// fallback by its value.
MediaLibraryReading readLibrary(std::string_view text) {
    return media_library_file::read(text, kReadTime);
}

Json parsed(const std::string& text) {
    return Json::parse(text);
}

// Writes two records, favourites and a playlist, reads them back, then checks the exact layout of
// the text.
TEST(MediaLibraryFileTest, RoundTripKeepsEveryFieldNullsAndOrder) {
    MediaLibraryContents contents;
    contents.files = {fullRecord(), MediaFileRef{.id = "m-2", .displayName = "b.jpg", .kind = MediaFileKind::image,
                                                 .createdAt = DateTime::fromMicrosecondsSinceEpoch(1000)}};
    // The favourites name m-2 first although it is the second file, so their order is seen to be
    // their own and not that of the files.
    contents.favorites = FavoriteCollectionState{{"m-2", "import-1714564800000001"}, {"m-2"}};
    // The same id stands twice on purpose: a playlist may repeat a file, and reading must not
    // merge the two.
    contents.playlists = {MediaPlaylist{.id = "playlist-1", .name = "Road", .fileIds = {"m-2", "m-2"},
                                        .coverFileId = "m-2", .createdAt = DateTime::fromMicrosecondsSinceEpoch(5000),
                                        .updatedAt = DateTime::fromMicrosecondsSinceEpoch(6000)}};
    const std::string text = media_library_file::write(contents);

    const MediaLibraryReading reading = readLibrary(text);
    ASSERT_TRUE(reading.contents);
    EXPECT_FALSE(reading.lossy);
    // Writing what was read gives the same bytes: nothing was lost or reordered.
    EXPECT_EQ(media_library_file::write(*reading.contents), text);
    // Comparing the two texts cannot show a field that write leaves out, since it would be missing
    // from both, so some values are checked directly.
    const MediaFileRef& first = reading.contents->files.at(0);
    EXPECT_EQ(first.bytes, 5'000'000'000);
    EXPECT_EQ(first.durationMs, 183000);
    EXPECT_EQ(first.availability, MediaFileAvailability::permissionLost);
    EXPECT_TRUE(first.isTemporary);
    EXPECT_EQ(first.modifiedAt, std::nullopt);
    EXPECT_EQ(reading.contents->playlists.at(0).fileIds, (std::vector<std::string>{"m-2", "m-2"}));

    // Compact, keys in the record's order, nulls written.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this.
    EXPECT_EQ(text.rfind("{\"files\":[{\"id\":\"import-1714564800000001\",\"displayName\":", 0), 0u);
    EXPECT_NE(text.find("\"contentUri\":null,"), std::string::npos);
    // The leading bracket closes the file list, so this one match also fixes the order of the
    // sections: files, favorites, playlists.
    EXPECT_NE(text.find("],\"favorites\":{\"orderedIds\":[\"m-2\",\"import-1714564800000001\"],\"pinnedIds\":[\"m-2\"]},"
                        "\"playlists\":[{\"id\":\"playlist-1\",\"name\":\"Road\",\"fileIds\":"),
              std::string::npos);
    std::vector<std::string> keys;
    // The expected key order is not alphabetical, so this check needs a Json type that keeps keys
    // in the order they were read.
    const Json document = parsed(text);
    for (const auto& item : document["files"][0].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "kind", "bytes", "localPath", "contentUri",
                                              "realPath", "guidedPath", "contentHash", "sourceDeviceName",
                                              "sourceMessageId", "sourceContactId", "createdAt", "receivedAt",
                                              "modifiedAt", "previewPath", "durationMs", "availability",
                                              "isTemporary", "bookmarkBase64"}));
}

// One file item with a key replaced, as written into a library file.
std::string libraryWithItem(const std::string& replacedKey, const Json& value) {
    // Starting from written output keeps every other key valid, so a case differs from a good
    // record in one place only.
    Json item = Json::parse(media_library_file::write({{fullRecord()}, {}, {}}))["files"][0];
    // A discarded value means "remove the key". Null could not serve for this, because it is a
    // value an item may really hold.
    if (value.is_discarded()) {
        item.erase(replacedKey);
    } else {
        item[replacedKey] = value;
    }
    // Favorites and playlists are left out; cases that expect no loss therefore also show that
    // their absence is not counted as one.
    return "{\"files\":[" + item.dump() + "]}";
}

TEST(MediaLibraryFileTest, ReadsItemsLenientlyAndSaysWhatItLost) {
    // files is the number of items that survive, and lossy is the flag expected with it.
    struct Case {
        const char* name;
        std::string text;
        std::size_t files;
        bool lossy;
    };
    const Json drop = Json(Json::value_t::discarded);
    // How much a bad value costs depends on its field. A fraction in bytes drops the whole item,
    // even 12.0, which is dumped with its decimal point, while 1.5 in durationMs loses only that
    // field. An unknown kind or an unreadable time is replaced without being reported as a loss.
    const std::vector<Case> cases{
        {"negative bytes read as 0", libraryWithItem("bytes", -5), 1, false},
        {"bytes with a fraction drop the item", libraryWithItem("bytes", 12.0), 0, true},
        {"unknown kind reads as file", libraryWithItem("kind", "hologram"), 1, false},
        {"numeric availability reads as available", libraryWithItem("availability", 3), 1, false},
        {"text true is no boolean", libraryWithItem("isTemporary", "true"), 1, true},
        {"unparsable createdAt keeps the item", libraryWithItem("createdAt", "yesterday"), 1, false},
        {"unparsable receivedAt reads as null", libraryWithItem("receivedAt", "soon"), 1, false},
        {"missing id drops the item", libraryWithItem("id", drop), 0, true},
        {"number in localPath keeps the item", libraryWithItem("localPath", 7), 1, true},
        {"fraction in durationMs keeps the item", libraryWithItem("durationMs", 1.5), 1, true},
        {"top level list", "[1,2]", 0, true},
        {"not JSON", "{\"files\":[", 0, true},
        {"files not a list", "{\"files\":{},\"playlists\":[]}", 0, true},
        {"empty object", "{}", 0, false},
    };
    for (const Case& test : cases) {
        const MediaLibraryReading reading = readLibrary(test.text);
        // Missing contents count as 0 files here, so the number alone cannot tell an unusable text
        // from an empty library; the last check of this test does that for the top level list.
        EXPECT_EQ(reading.contents ? reading.contents->files.size() : 0u, test.files) << test.name;
        EXPECT_EQ(reading.lossy, test.lossy) << test.name;
    }
    // The table compares only counts and the flag, so the replacement values are checked one by
    // one from here on.
    const auto negative = readLibrary(libraryWithItem("bytes", -5));
    EXPECT_EQ(negative.contents->files.at(0).bytes, 0);
    const auto kind = readLibrary(libraryWithItem("kind", "hologram"));
    EXPECT_EQ(kind.contents->files.at(0).kind, MediaFileKind::file);
    const auto availability = readLibrary(libraryWithItem("availability", 3));
    EXPECT_EQ(availability.contents->files.at(0).availability, MediaFileAvailability::available);
    const auto created = readLibrary(libraryWithItem("createdAt", "yesterday"));
    // The two times fall back differently: createdAt takes the time of reading, whereas receivedAt
    // becomes null.
    EXPECT_EQ(created.contents->files.at(0).createdAt, kReadTime);
    const auto received = readLibrary(libraryWithItem("receivedAt", "soon"));
    EXPECT_EQ(received.contents->files.at(0).receivedAt, std::nullopt);
    EXPECT_FALSE(readLibrary("[1,2]").contents);
}

TEST(MediaLibraryFileTest, PlaylistsFavouritesAndRepeatedIds) {
    // Holds id "a" twice among the files and twice among the pinned ids, and a playlist that mixes
    // good ids with an empty one and a number.
    const std::string text = R"({"files":[
        {"id":"a","displayName":"first","kind":"image","bytes":1,"createdAt":"2024-05-01T12:00:00.000"},
        {"id":"b","displayName":"b","kind":"image","bytes":1,"createdAt":"2024-05-01T12:00:00.000"},
        {"id":"a","displayName":"second","kind":"image","bytes":2,"createdAt":"2024-05-01T12:00:00.000"}],
      "favorites":{"orderedIds":["a","b"],"pinnedIds":["a","a"]},
      "playlists":[{"id":"p","name":"P","fileIds":["a","",3,"a"],"coverFileId":null,
                    "createdAt":"2024-05-01T12:00:00.000","updatedAt":"2024-05-01T12:00:00.000"}]})";
    const MediaLibraryReading reading = readLibrary(text);
    ASSERT_TRUE(reading.contents);
    // The later value wins and keeps the first place.
    ASSERT_EQ(reading.contents->files.size(), 2u);
    EXPECT_EQ(reading.contents->files[0].displayName, "second");
    EXPECT_EQ(reading.contents->files[1].id, "b");
    // Pinned ids are a set in effect, so the repeat collapses; the playlist below keeps both of
    // its "a" entries and loses only the empty text and the 3.
    EXPECT_EQ(reading.contents->favorites.pinnedIds, std::vector<std::string>{"a"});
    EXPECT_EQ(reading.contents->playlists.at(0).fileIds, (std::vector<std::string>{"a", "a"}));
    EXPECT_TRUE(reading.lossy); // the first "a", the empty and the numeric playlist items

    // A list where an object is expected costs the favourites but not the whole reading: contents
    // is still there, with no favourites and the loss reported.
    const MediaLibraryReading listFavourites = readLibrary(R"({"favorites":["a"]})");
    EXPECT_TRUE(listFavourites.contents->favorites.orderedIds.empty());
    EXPECT_TRUE(listFavourites.lossy);
}

} // namespace
} // namespace vantrel
