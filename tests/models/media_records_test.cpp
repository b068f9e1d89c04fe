/*
 * Covers the stored media records: file references, playlists, favourites and the result of an
 * import. The JSON forms are compared as compact text, so key names, key order and date formatting
 * are all part of what is fixed here. Reading is tested against damaged input, where a bad value
 * may drop the whole item, fall back to a default or just be skipped, depending on the field.
 * Readers that need a time receive the shared kNow instead of asking a clock, which keeps the
 * results repeatable. Copy helpers are checked both for what they change and for what they leave.
 */
#include "models/media_records.h"

#include "models/record_printers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// The clock's time handed to the readers: what they fall back to.
const DateTime kNow = DateTime::fromMicrosecondsSinceEpoch(1'714'572'189'120'456);

// Texts passed here carry no zone suffix and are written back without one, unlike the UTC value in
// fullRecord, which keeps its "Z". The call to value() fails loudly if a sample text does not
// parse.
DateTime localTime(std::string_view text) {
    return DateTime::parseIso8601(text).value();
}

// Sets all twenty fields, so a field lost in writing, reading or copying shows up in the text
// comparison. It must stay in step with kFullRecordJson: change a value in one and the other has
// to follow.
MediaFileRef fullRecord() {
    return MediaFileRef{
        .id = "import-1714572189120456",
        .displayName = "Lied.flac",
        .kind = MediaFileKind::audio,
        .bytes = 4096,
        .localPath = R"(C:\Music\Lied.flac)",
        .contentUri = "content://media/1",
        .realPath = "C:/Music/Lied.flac",
        .guidedPath = "Downloads",
        .contentHash = "9f86d081",
        .sourceDeviceName = "Pixel",
        .sourceMessageId = "local-1",
        .sourceContactId = "peer-1",
        .createdAt = localTime("2024-05-01T14:03:09.120"),
        .receivedAt = localTime("2024-05-01T14:03:10.000001"),
        .modifiedAt = DateTime::parseIso8601("2024-05-02T08:00:00Z").value(),
        .previewPath = "C:/previews/1.jpg",
        .durationMs = 215000,
        .availability = MediaFileAvailability::permissionLost,
        .isTemporary = true,
        .bookmarkBase64 = "Ym9vaw==",
    };
}

// The expected text of fullRecord. Fractions of a second are written with three digits, or with
// six when there are microseconds: 09.120 stays as it is, 10.000001 keeps all six, and a UTC time
// given without a fraction ends in ".000Z".
constexpr std::string_view kFullRecordJson =
    R"({"id":"import-1714572189120456","displayName":"Lied.flac","kind":"audio","bytes":4096,)"
    R"("localPath":"C:\\Music\\Lied.flac","contentUri":"content://media/1","realPath":"C:/Music/Lied.flac",)"
    R"("guidedPath":"Downloads","contentHash":"9f86d081","sourceDeviceName":"Pixel","sourceMessageId":"local-1",)"
    R"("sourceContactId":"peer-1","createdAt":"2024-05-01T14:03:09.120","receivedAt":"2024-05-01T14:03:10.000001",)"
    R"("modifiedAt":"2024-05-02T08:00:00.000Z","previewPath":"C:/previews/1.jpg","durationMs":215000,)"
    R"("availability":"permissionLost","isTemporary":true,"bookmarkBase64":"Ym9vaw=="})";

// Unset optional fields are written as null, not left out, so a sparse record has the same twenty
// keys. This text is also the valid starting point that recordWith damages one key at a time.
constexpr std::string_view kSparseRecordJson =
    R"({"id":"m-7","displayName":"video","kind":"video","bytes":0,"localPath":null,"contentUri":null,)"
    R"("realPath":null,"guidedPath":null,"contentHash":null,"sourceDeviceName":null,"sourceMessageId":null,)"
    R"("sourceContactId":null,"createdAt":"2024-05-01T14:03:09.120","receivedAt":null,"modifiedAt":null,)"
    R"("previewPath":null,"durationMs":null,"availability":"notLocal","isTemporary":false,"bookmarkBase64":null})";

// Puts one value into an otherwise valid sparse record, so a changed result can be blamed on that
// key alone. A nullptr argument becomes JSON null; the key stays present.
Json recordWith(std::string_view key, Json value) {
    Json object = Json::parse(kSparseRecordJson);
    object[std::string(key)] = std::move(value);
    return object;
}

TEST(MediaFileRefJsonTest, WritesAllTwentyKeysAndReadsEveryFieldBack) {
    EXPECT_EQ(compactJsonText(fullRecord().toJson()), kFullRecordJson);
    // Going from text to record and back must give the identical text. The sparse case proves that
    // nulls survive as unset values and are not turned into empty texts or zeros.
    for (const std::string_view text : {kFullRecordJson, kSparseRecordJson}) {
        const auto back = MediaFileRef::fromJson(Json::parse(text), kNow);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(compactJsonText(back->toJson()), text);
    }
}

TEST(MediaFileRefJsonTest, ItemsWithoutRequiredKeysAreDropped) {
    // These four keys, together with displayName, cannot be guessed, so a null or a wrong type
    // rejects the item. The size must be a JSON integer: 12.0 is refused although it is a whole
    // number. A numeric createdAt is refused too, since only text counts as a date.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"id", nullptr},        {"id", 7},       {"displayName", nullptr}, {"kind", 2},
        {"bytes", 12.0},        {"bytes", "12"}, {"bytes", nullptr},       {"createdAt", 1714572189},
        {"createdAt", nullptr},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_FALSE(MediaFileRef::fromJson(recordWith(key, value), kNow).has_value())
            << key << "=" << value.dump();
    }
    // An absent key is tested apart from a null one, because recordWith can only replace values.
    Json noBytes = Json::parse(kSparseRecordJson);
    noBytes.erase("bytes");
    EXPECT_FALSE(MediaFileRef::fromJson(noBytes, kNow).has_value());
    // Input that is not an object yields no record instead of an exception.
    EXPECT_FALSE(MediaFileRef::fromJson(Json::array(), kNow).has_value());
}

TEST(MediaFileRefJsonTest, LenientValuesFallBackAndKeepTheItem) {
    struct Case {
        std::string key;
        Json value;
        std::function<void(const MediaFileRef&)> check;
    };
    // Here the type is right but the value is not, or the field is not required, so the item
    // survives. A size of -5 becomes 0, an unknown kind becomes file, and an unusable availability
    // becomes available. Flags are not converted: "true" and 1 both read as false. Rows with valid
    // values, such as "folder" or 90, show that the fallback is not applied to everything.
    const std::vector<Case> cases = {
        {"bytes", -5, [](const MediaFileRef& r) { EXPECT_EQ(r.bytes, 0); }},
        {"kind", "sticker", [](const MediaFileRef& r) { EXPECT_EQ(r.kind, MediaFileKind::file); }},
        {"kind", "folder", [](const MediaFileRef& r) { EXPECT_EQ(r.kind, MediaFileKind::folder); }},
        {"availability", 3,
         [](const MediaFileRef& r) { EXPECT_EQ(r.availability, MediaFileAvailability::available); }},
        {"availability", "gone",
         [](const MediaFileRef& r) { EXPECT_EQ(r.availability, MediaFileAvailability::available); }},
        {"availability", nullptr,
         [](const MediaFileRef& r) { EXPECT_EQ(r.availability, MediaFileAvailability::available); }},
        {"availability", "contentChanged",
         [](const MediaFileRef& r) { EXPECT_EQ(r.availability, MediaFileAvailability::contentChanged); }},
        {"isTemporary", "true", [](const MediaFileRef& r) { EXPECT_FALSE(r.isTemporary); }},
        {"isTemporary", 1, [](const MediaFileRef& r) { EXPECT_FALSE(r.isTemporary); }},
        {"receivedAt", "not a date", [](const MediaFileRef& r) { EXPECT_FALSE(r.receivedAt.has_value()); }},
        {"modifiedAt", 1714572189, [](const MediaFileRef& r) { EXPECT_FALSE(r.modifiedAt.has_value()); }},
        // Optional keys of a wrong type read as null; the item and its other values stay.
        {"localPath", 7, [](const MediaFileRef& r) { EXPECT_FALSE(r.localPath.has_value()); }},
        {"previewPath", Json::array(),
         [](const MediaFileRef& r) { EXPECT_FALSE(r.previewPath.has_value()); }},
        {"durationMs", 1.5, [](const MediaFileRef& r) { EXPECT_FALSE(r.durationMs.has_value()); }},
        {"durationMs", 90, [](const MediaFileRef& r) { EXPECT_EQ(r.durationMs, 90); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas shared by no other row, so the trace is what names the key
        // and value when one fails.
        SCOPED_TRACE(c.key + "=" + c.value.dump());
        const auto record = MediaFileRef::fromJson(recordWith(c.key, c.value), kNow);
        // Stops the test before the record is dereferenced below.
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->displayName, "video");
        c.check(*record);
    }
}

TEST(MediaFileRefJsonTest, UnparsableCreatedAtReadsAsNow) {
    // A text that is no date falls back to the given time, whereas a number or null in the same
    // key drops the item. The sample's own createdAt ends in .120 and kNow carries 120456
    // microseconds, so the two cannot be confused.
    const auto record = MediaFileRef::fromJson(recordWith("createdAt", "someday"), kNow);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->createdAt, kNow);
}

TEST(MediaFileRefTest, CopyReplacesGivenFieldsOnly) {
    const MediaFileRef record = fullRecord();
    // An empty set of changes must reproduce the record exactly.
    EXPECT_EQ(compactJsonText(record.copyWith({}).toJson()), kFullRecordJson);

    const DateTime modified = localTime("2025-01-01T00:00:00");
    // Sets each of nine fields to a value unlike the original, including false and 1, which must
    // not be mistaken for "not given". The full text below then also shows that the other eleven
    // fields were carried over.
    const MediaFileRef changed = record.copyWith({.kind = MediaFileKind::video,
                                                  .bytes = 1,
                                                  .localPath = "L",
                                                  .realPath = "R",
                                                  .contentHash = "H",
                                                  .modifiedAt = modified,
                                                  .previewPath = "P",
                                                  .availability = MediaFileAvailability::moved,
                                                  .isTemporary = false});
    EXPECT_EQ(
        compactJsonText(changed.toJson()),
        R"({"id":"import-1714572189120456","displayName":"Lied.flac","kind":"video","bytes":1,)"
        R"("localPath":"L","contentUri":"content://media/1","realPath":"R",)"
        R"("guidedPath":"Downloads","contentHash":"H","sourceDeviceName":"Pixel","sourceMessageId":"local-1",)"
        R"("sourceContactId":"peer-1","createdAt":"2024-05-01T14:03:09.120","receivedAt":"2024-05-01T14:03:10.000001",)"
        R"("modifiedAt":"2025-01-01T00:00:00.000","previewPath":"P","durationMs":215000,)"
        R"("availability":"moved","isTemporary":false,"bookmarkBase64":"Ym9vaw=="})");
}

TEST(MediaFileRefTest, HasLocalAccessWhenAPathOrContentUriIsNotEmpty) {
    // Starts with neither a path nor a URI, so each line below tests one source of access. An
    // empty text counts as no access, the same as an unset value.
    const MediaFileRef bare{.id = "x", .displayName = "x"};
    EXPECT_FALSE(bare.hasLocalAccess());
    EXPECT_FALSE(bare.copyWith({.localPath = ""}).hasLocalAccess());
    EXPECT_TRUE(bare.copyWith({.localPath = "C:/x"}).hasLocalAccess());
    // The URI is set while localPath stays unset, so it alone decides the result.
    MediaFileRef withUri = bare;
    withUri.contentUri = "";
    EXPECT_FALSE(withUri.hasLocalAccess());
    withUri.contentUri = "content://x";
    EXPECT_TRUE(withUri.hasLocalAccess());
}

TEST(MediaPlaylistTest, JsonFormAndLenientReading) {
    // File "a" is listed twice because a playlist may repeat a file and must keep both places. The
    // half second in updatedAt is written as ".500".
    const MediaPlaylist playlist{
        .id = "playlist-1",
        .name = "Mix",
        .fileIds = {"a", "b", "a"},
        .coverFileId = "b",
        .createdAt = localTime("2024-05-01T10:00:00"),
        .updatedAt = localTime("2024-05-01T11:00:00.5"),
    };
    constexpr std::string_view kJson =
        R"({"id":"playlist-1","name":"Mix","fileIds":["a","b","a"],"coverFileId":"b",)"
        R"("createdAt":"2024-05-01T10:00:00.000","updatedAt":"2024-05-01T11:00:00.500"})";
    EXPECT_EQ(compactJsonText(playlist.toJson()), kJson);
    const auto back = MediaPlaylist::fromJson(Json::parse(kJson), kNow);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(compactJsonText(back->toJson()), kJson);

    // The sample is damaged in three places at once, and the playlist must still be read. From
    // "a", "", 3, "a", null only the two "a" entries remain: empty and non-text ids are skipped,
    // repeats are not. A cover of the wrong type is cleared, and an unreadable creation text takes
    // the given time.
    Json odd = Json::parse(kJson);
    odd["fileIds"] = Json::parse(R"(["a","",3,"a",null])");
    odd["coverFileId"] = 7;
    odd["createdAt"] = "never";
    const auto read = MediaPlaylist::fromJson(odd, kNow);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fileIds, (std::vector<std::string>{"a", "a"}));
    EXPECT_FALSE(read->coverFileId.has_value());
    EXPECT_EQ(read->createdAt, kNow);

    // A list that is not an array reads as empty; the lone text is not taken as a single id.
    odd["fileIds"] = "a";
    EXPECT_TRUE(MediaPlaylist::fromJson(odd, kNow)->fileIds.empty());
    // Each key is present but holds the number 1, so this tests a wrong type on a required key,
    // which rejects the playlist.
    for (const char* key : {"id", "name", "createdAt", "updatedAt"}) {
        Json missing = Json::parse(kJson);
        missing[key] = 1;
        EXPECT_FALSE(MediaPlaylist::fromJson(missing, kNow).has_value()) << key;
    }
}

TEST(MediaPlaylistTest, CopyKeepsIdAndCreationAndClearsCoverOnlyOnRequest) {
    const MediaPlaylist playlist{.id = "playlist-1",
                                 .name = "Mix",
                                 .fileIds = {"a"},
                                 .coverFileId = "a",
                                 .createdAt = localTime("2024-05-01T10:00:00"),
                                 .updatedAt = localTime("2024-05-01T11:00:00")};
    const DateTime later = localTime("2024-05-02T09:00:00");
    // The cover is not mentioned here and must therefore stay, as an omitted value means "keep".
    const MediaPlaylist renamed = playlist.copyWith({.name = "Road", .updatedAt = later});
    EXPECT_EQ(renamed.name, "Road");
    EXPECT_EQ(renamed.fileIds, playlist.fileIds);
    EXPECT_EQ(renamed.coverFileId, "a");
    EXPECT_EQ(renamed.createdAt, playlist.createdAt);
    EXPECT_EQ(renamed.updatedAt, later);

    // Since leaving out the cover means keeping it, clearing needs its own flag. An empty list, on
    // the other hand, is a given value and does replace the old one.
    const MediaPlaylist emptied =
        playlist.copyWith({.fileIds = std::vector<std::string>{}, .clearCoverFileId = true});
    EXPECT_TRUE(emptied.fileIds.empty());
    EXPECT_FALSE(emptied.coverFileId.has_value());
    EXPECT_EQ(emptied.name, "Mix");
    EXPECT_EQ(emptied.updatedAt, playlist.updatedAt);
}

TEST(FavoriteCollectionStateTest, JsonFormSetSemanticsAndCopy) {
    // Both lists skip empty and non-text entries but treat repeats differently. The ordered ids
    // keep the second "p", while the pinned ids act as a set and hold it once.
    const auto state = FavoriteCollectionState::fromJson(
        Json::parse(R"({"orderedIds":["p","a","p","",4],"pinnedIds":["p","p",null]})"));
    EXPECT_EQ(state.orderedIds, (std::vector<std::string>{"p", "a", "p"}));
    EXPECT_EQ(state.pinnedIds, (std::vector<std::string>{"p"}));
    EXPECT_EQ(compactJsonText(state.toJson()), R"({"orderedIds":["p","a","p"],"pinnedIds":["p"]})");

    // A wrong outer type or wrong list types give an empty state. Unlike the file and playlist
    // readers, this one returns a state directly, so there is no rejected result to handle.
    for (const char* text : {R"(["a"])", R"({"orderedIds":"a","pinnedIds":{}})", "null"}) {
        EXPECT_EQ(compactJsonText(FavoriteCollectionState::fromJson(Json::parse(text)).toJson()),
                  R"({"orderedIds":[],"pinnedIds":[]})")
            << text;
    }

    // Leaving out the second argument keeps the pinned ids.
    const auto reordered = state.copyWith({"a", "p"});
    EXPECT_EQ(reordered.orderedIds, (std::vector<std::string>{"a", "p"}));
    EXPECT_EQ(reordered.pinnedIds, state.pinnedIds);
    // A given pinned list replaces the old one and loses its repeats in order of first appearance:
    // b, a, b becomes b, a.
    EXPECT_EQ(state.copyWith({"a", "b"}, std::vector<std::string>{"b", "a", "b"}).pinnedIds,
              (std::vector<std::string>{"b", "a"}));
}

TEST(ImportLocalMediaOutcomeTest, ExactlyOneRecordIsSet) {
    // The same record goes through both factories, so only the factory used determines which
    // accessor holds a value. Callers can tell a new import from a known file by testing which one
    // is set.
    const MediaFileRef record = fullRecord();
    const auto created = ImportLocalMediaOutcome::created(record);
    ASSERT_TRUE(created.createdFile().has_value());
    EXPECT_EQ(created.createdFile()->id, record.id);
    EXPECT_FALSE(created.existingFile().has_value());

    const auto duplicate = ImportLocalMediaOutcome::duplicate(record);
    EXPECT_FALSE(duplicate.createdFile().has_value());
    ASSERT_TRUE(duplicate.existingFile().has_value());
    EXPECT_EQ(duplicate.existingFile()->id, record.id);
}

} // namespace
} // namespace vantrel
