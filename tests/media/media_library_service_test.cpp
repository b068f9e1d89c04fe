/*
 * Runs a media library service against real files below one root folder, with a fake clock so that
 * times, and the ids and order built from them, can be controlled. A test typically stores
 * records, changes them through the service, then checks the instance in memory and often a second
 * instance that reads the same JSON file, which shows that the change was saved. The tests cover
 * favourites, playlists, deletion, records made from transfer messages, repair of stored paths,
 * relocation, import, and loading of damaged or partly stale libraries. Service calls that return
 * tasks are waited for before their effects are checked.
 */
#include "media/media_library_service.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "media/content_fingerprint.h"
#include "media/media_library_file.h"
#include "media/media_test_support.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using media_test::DurableFolder;
using media_test::readBytes;
using media_test::writeBytes;
using Ids = std::vector<std::string>;

// Builds an image record whose displayName comes from the id, so "a" gives "a.jpg". The path goes
// into both localPath and realPath, so a test that changes one afterwards leaves the other at the
// old value. With no path given, the record has none for the repair pass to look at.
MediaFileRef record(std::string id, std::optional<std::string> localPath = std::nullopt, std::int64_t bytes = 0) {
    return MediaFileRef{.id = id, .displayName = id + ".jpg", .kind = MediaFileKind::image, .bytes = bytes,
                        .localPath = localPath, .realPath = localPath,
                        .createdAt = DateTime::fromMicrosecondsSinceEpoch(1)};
}

// Gives each test its own root folder, clock and library. Members are built in the order they are
// declared and destroyed in reverse, so library has to stay last: makeLibrary() uses the clock,
// and its callback reads m_root through the fixture.
class MediaLibraryServiceTest : public ::testing::Test {
protected:
    std::string appSupport() const { return m_root.filePath("AppSupport"); }
    std::string documents() const { return m_root.filePath("Documents"); }
    std::string libraryPath() const { return appSupport() + "/media_library.json"; }
    std::string storageFolder(MediaFileKind kind) const {
        return documents() + "/Vantrel/MediaLibrary/" + std::string(enumName(kind));
    }
    // The returned callable holds a pointer to the fixture, so it must not be used after the
    // fixture is gone.
    MediaLibraryService::StorageDirectory storage() const {
        return [this](MediaFileKind kind) { return storageFolder(kind); };
    }

    // Returns an instance that has not read the library file yet. A test that wants the stored
    // state calls load() on it, or uses reloaded().
    std::unique_ptr<MediaLibraryService> makeLibrary() {
        return std::make_unique<MediaLibraryService>([this] { return appSupport(); }, clock);
    }

    // Waits for one update before starting the next, so the records are stored in the order given.
    // Several tests compare files() against that order.
    void add(const std::vector<MediaFileRef>& records) {
        for (const MediaFileRef& each : records) {
            QCoro::waitFor(library->updateFile(each));
        }
    }

    // Keeps order and repetitions, so a comparison also catches a wrong order or an id listed
    // twice.
    Ids ids(const std::vector<MediaFileRef>& records) const {
        Ids result;
        for (const MediaFileRef& each : records) {
            result.push_back(each.id);
        }
        return result;
    }

    // The library as a fresh instance reads it from disk.
    std::unique_ptr<MediaLibraryService> reloaded() {
        // The fresh instance shares nothing with library except the file on disk. Its content
        // therefore proves what was written, and later changes made through library do not appear
        // in it.
        auto fresh = makeLibrary();
        QCoro::waitFor(fresh->load());
        return fresh;
    }

    // Paths below this folder must not count as temporary. The repair pass copies files out of
    // temporary areas, and an import from one drops its bookmark, so the expected paths and
    // bookmarks in many tests would change.
    DurableFolder m_root;
    FakeClock clock;
    std::unique_ptr<MediaLibraryService> library = makeLibrary();
};

// A new favourite goes to the front, so toggling b, a, p2, p1 gives the order p1, p2, a, b. The
// record c is stored but never toggled, which leaves a known id that is no favourite.
TEST_F(MediaLibraryServiceTest, FavouritesPinUnpinAndReorder) {
    add({record("p1"), record("p2"), record("a"), record("b"), record("c")});
    for (const char* id : {"b", "a", "p2", "p1"}) {
        EXPECT_TRUE(QCoro::waitFor(library->toggleFavorite(id)));
    }
    // Pinning moves a favourite to the front as well: p2 first gives p2, p1, a, b, and p1 then
    // gives p1, p2, a, b.
    QCoro::waitFor(library->setFavoritePinned("p2", true));
    QCoro::waitFor(library->setFavoritePinned("p1", true));
    ASSERT_EQ(library->favorites().orderedIds, (Ids{"p1", "p2", "a", "b"}));

    struct Step {
        const char* id;
        bool pinned;
        Ids ordered;
        Ids pinnedIds;
    };
    // The steps build on each other, so their order matters. Unpinning p1 puts it behind the
    // remaining pinned p2 and ahead of a. Pinning b moves it to the front of orderedIds but
    // appends it to pinnedIds, so the two lists can disagree about order.
    for (const Step& step : std::vector<Step>{
             {"p1", false, {"p2", "p1", "a", "b"}, {"p2"}},
             {"b", true, {"b", "p2", "p1", "a"}, {"p2", "b"}},
             {"c", true, {"b", "p2", "p1", "a"}, {"p2", "b"}}, // no favourite: nothing changes
         }) {
        QCoro::waitFor(library->setFavoritePinned(step.id, step.pinned));
        EXPECT_EQ(library->favorites().orderedIds, step.ordered) << step.id;
        EXPECT_EQ(library->favorites().pinnedIds, step.pinnedIds) << step.id;
    }

    // A toggled pinned favourite leaves both lists; toggled again it comes back first, unpinned.
    EXPECT_FALSE(QCoro::waitFor(library->toggleFavorite("b")));
    EXPECT_EQ(library->favorites().pinnedIds, Ids{"p2"});
    EXPECT_TRUE(QCoro::waitFor(library->toggleFavorite("b")));
    // The returning b stands ahead of p2 although p2 is pinned: a new favourite takes the first
    // place whatever is pinned.
    EXPECT_EQ(library->favorites().orderedIds, (Ids{"b", "p2", "p1", "a"}));
    EXPECT_FALSE(library->isPinnedFavorite("b"));
    // The result tells whether the id is a favourite afterwards, so an id without a record gives
    // false just as a removal does.
    EXPECT_FALSE(QCoro::waitFor(library->toggleFavorite("no-record")));

    // Reordering keeps the order and repetitions of favourites only; left-out ones stop being favourites.
    QCoro::waitFor(library->reorderFavorites({"p1", "z", "a", "a"}));
    // From p1, z, a, a the unknown z is dropped and both a entries stay. The favourites p2 and b
    // were left out of the request, so they are gone, even though p2 was pinned.
    EXPECT_EQ(library->favorites().orderedIds, (Ids{"p1", "a", "a"}));
    EXPECT_EQ(ids(library->favoriteFiles()), (Ids{"p1", "a", "a"}));
    EXPECT_FALSE(library->isFavorite("b"));
    EXPECT_EQ(reloaded()->favorites().orderedIds, (Ids{"p1", "a", "a"}));
}

// Covers the case where no pinned favourite remains to place the unpinned one behind: it must stay
// in orderedIds and leave pinnedIds empty.
TEST_F(MediaLibraryServiceTest, UnpinningTheOnlyFavouriteKeepsIt) {
    add({record("x")});
    QCoro::waitFor(library->toggleFavorite("x"));
    QCoro::waitFor(library->setFavoritePinned("x", true));
    QCoro::waitFor(library->setFavoritePinned("x", false));
    EXPECT_EQ(library->favorites().orderedIds, Ids{"x"});
    EXPECT_TRUE(library->favorites().pinnedIds.empty());
}

TEST_F(MediaLibraryServiceTest, PlaylistsAreNamedOrderedAndKeptInStep) {
    add({record("a"), record("b")});
    // A name of spaces alone is empty after trimming, so the default name is used.
    const MediaPlaylist blank = QCoro::waitFor(library->createPlaylist("   "));
    EXPECT_EQ(blank.name, "Playlist");
    EXPECT_EQ(blank.id, "playlist-" + std::to_string(blank.createdAt.microsecondsSinceEpoch()));
    EXPECT_EQ(blank.createdAt, blank.updatedAt);
    // Playlist ids are built from the creation time in microseconds, so the clock moves on before
    // the second playlist is made.
    clock.advance(1s);
    const MediaPlaylist road = QCoro::waitFor(library->createPlaylist(" Road "));
    EXPECT_EQ(road.name, "Road");
    EXPECT_NE(road.id, blank.id);
    EXPECT_EQ(ids(library->filesInPlaylist(road.id)), Ids{});

    clock.advance(1s);
    // A rename to a blank name is ignored altogether. The clock was moved first, so a changed
    // updatedAt would show up in the comparison with road.
    QCoro::waitFor(library->renamePlaylist(road.id, "  "));
    EXPECT_EQ(library->playlistById(road.id)->name, "Road");
    EXPECT_EQ(library->playlistById(road.id)->updatedAt, road.updatedAt);

    EXPECT_TRUE(QCoro::waitFor(library->addToPlaylist(road.id, "a")));
    EXPECT_FALSE(QCoro::waitFor(library->addToPlaylist(road.id, "a"))); // already in it
    // A playlist takes ids of stored records only, and no record has this id.
    EXPECT_FALSE(QCoro::waitFor(library->addToPlaylist(road.id, "message-only")));
    EXPECT_FALSE(QCoro::waitFor(library->addToPlaylist("no-playlist", "a")));
    EXPECT_TRUE(QCoro::waitFor(library->addToPlaylist(road.id, "b")));
    QCoro::waitFor(library->reorderPlaylist(road.id, {"b", "x", "a", "b"}));
    // From b, x, a, b the x is dropped because it is not in the playlist, while the repeated b is
    // kept. This gives b, a, b, which the removal below depends on.
    EXPECT_EQ(library->playlistById(road.id)->fileIds, (Ids{"b", "a", "b"}));
    // The playlist changed last comes first. Here road is ahead of blank, which has not been
    // touched since it was created.
    EXPECT_EQ(library->playlists().front().id, road.id);

    // Removing an id that is not in it still makes the playlist the newest.
    clock.advance(1s);
    QCoro::waitFor(library->removeFromPlaylist(blank.id, "a"));
    EXPECT_EQ(library->playlists().front().id, blank.id);
    // Removal takes out each occurrence of the id, so b, a, b becomes a.
    QCoro::waitFor(library->removeFromPlaylist(road.id, "b"));
    EXPECT_EQ(library->playlistById(road.id)->fileIds, Ids{"a"});

    // Read before the delete below, so this instance still shows the library as it was after the
    // removals.
    const auto fromDisk = reloaded();
    EXPECT_EQ(fromDisk->playlistById(road.id)->fileIds, Ids{"a"});
    QCoro::waitFor(library->deletePlaylist(blank.id));
    EXPECT_FALSE(library->playlistById(blank.id));
    // Deleting a playlist leaves the records it could refer to in place.
    EXPECT_TRUE(library->fileById("a"));
}

TEST_F(MediaLibraryServiceTest, DeletingRecordsClearsFavouritesPlaylistsAndCovers) {
    // The three records play different parts: a is deleted and is a pinned favourite, a playlist
    // entry and a cover, b is a favourite that must survive, and c is a playlist entry that must
    // survive.
    add({record("a"), record("b"), record("c")});
    QCoro::waitFor(library->toggleFavorite("a"));
    QCoro::waitFor(library->setFavoritePinned("a", true));
    QCoro::waitFor(library->toggleFavorite("b"));
    const MediaPlaylist holding = QCoro::waitFor(library->createPlaylist("holding"));
    QCoro::waitFor(library->addToPlaylist(holding.id, "a"));
    QCoro::waitFor(library->addToPlaylist(holding.id, "c"));
    // A cover naming a record that is not among the playlist's files (only read from a file).
    writeBytes(libraryPath(), [&] {
        // The lambda runs before writeBytes is entered, so the old content has been read in full
        // before the file is overwritten.
        Json document = Json::parse(readBytes(libraryPath()));
        document["playlists"].push_back(Json::parse(
            R"({"id":"covered","name":"C","fileIds":["c"],"coverFileId":"a","createdAt":"2024-05-01T12:00:00.000","updatedAt":"2024-05-01T12:00:00.000"})"));
        return document.dump();
    }());
    // The playlist was added behind the service's back, so the old instance does not know it.
    // Without the reload, the lookup of "covered" on the next line would find nothing.
    library = reloaded();
    const DateTime untouched = library->playlistById("covered")->updatedAt;

    clock.advance(1s);
    QCoro::waitFor(library->deleteFileRecords({"a"}));
    EXPECT_FALSE(library->fileById("a"));
    EXPECT_EQ(ids(library->files()), (Ids{"b", "c"}));
    EXPECT_EQ(library->favorites().orderedIds, Ids{"b"});
    EXPECT_TRUE(library->favorites().pinnedIds.empty());
    EXPECT_EQ(library->playlistById(holding.id)->fileIds, Ids{"c"});
    EXPECT_EQ(library->playlistById("covered")->coverFileId, std::nullopt);
    // The file list of "covered" holds c and does not change. Losing its cover alone is enough to
    // give it a new updatedAt.
    EXPECT_GT(library->playlistById("covered")->updatedAt, untouched);
    EXPECT_EQ(ids(reloaded()->files()), (Ids{"b", "c"}));
}

TEST_F(MediaLibraryServiceTest, RecordsFromMessagesMergeWithTheStoredOne) {
    TransferMessage incoming;
    incoming.id = "msg-1";
    incoming.contactId = "peer-1";
    incoming.kind = TransferKind::file;
    incoming.direction = TransferDirection::incoming;
    incoming.timestamp = DateTime::fromMicrosecondsSinceEpoch(5'000'000);
    incoming.fileName = "Report.PDF";
    incoming.bytes = 42;
    // The kind follows the file name's extension whatever its case, so "Report.PDF" is a document.
    // The test never creates the file at the given path: having a path is enough for the record to
    // start as available.
    const MediaFileRef first = library->upsertFromMessage(incoming, "Downloads", "/data/Report.PDF", "Desk");
    EXPECT_EQ(first.kind, MediaFileKind::document);
    EXPECT_EQ(first.receivedAt, incoming.timestamp);
    EXPECT_EQ(first.availability, MediaFileAvailability::available);
    EXPECT_EQ(first.sourceDeviceName, "Desk");

    // The same id as an outgoing message without any path: receivedAt stays, availability notLocal.
    TransferMessage outgoing = incoming;
    outgoing.direction = TransferDirection::outgoing;
    outgoing.timestamp = DateTime::fromMicrosecondsSinceEpoch(9'000'000);
    outgoing.fileName.reset();
    outgoing.bytes.reset();
    // Messages carry no fingerprint, so one is stored by hand between the two upserts to check
    // that merging keeps it.
    QCoro::waitFor(library->updateFile(library->fileById("msg-1")->copyWith({.contentHash = "2a-1"})));
    // Name, size, path and device name are absent this time, so the stored values must fill in.
    // Only the availability follows the missing path, which is why the merged record is notLocal
    // but still has its old localPath.
    const MediaFileRef merged = library->upsertFromMessage(outgoing, "Downloads", std::nullopt, std::nullopt);
    EXPECT_EQ(merged.receivedAt, incoming.timestamp);
    EXPECT_EQ(merged.availability, MediaFileAvailability::notLocal);
    EXPECT_EQ(merged.displayName, "Report.PDF");
    EXPECT_EQ(merged.bytes, 42);
    EXPECT_EQ(merged.localPath, "/data/Report.PDF");
    EXPECT_EQ(merged.contentHash, "2a-1");
    EXPECT_EQ(merged.sourceDeviceName, "Desk");
    // The creation time stays at the first message's 5 seconds and does not move to the 9 seconds
    // of the second.
    EXPECT_EQ(merged.createdAt, incoming.timestamp);

    TransferMessage song = incoming;
    song.id = "msg-2";
    song.fileName = "track.flac";
    // The transfer kind is a plain file here, so it is the .flac extension that makes the record
    // audio.
    EXPECT_EQ(library->upsertFromMessage(song, "", std::nullopt, std::nullopt).kind, MediaFileKind::audio);
    TransferMessage folder = incoming;
    folder.id = "msg-3";
    folder.kind = TransferKind::folderZip;
    // A folder transfer without a name falls back to the display name "folder".
    folder.fileName.reset();
    const MediaFileRef folderRecord = library->upsertFromMessage(folder, "", std::nullopt, std::nullopt);
    EXPECT_EQ(folderRecord.kind, MediaFileKind::folder);
    EXPECT_EQ(folderRecord.displayName, "folder");
}

TEST_F(MediaLibraryServiceTest, RepairPassFindsMovedFilesAndMarksLostOnes) {
    const std::string present = documents() + "/Pictures/present.jpg";
    writeBytes(present, "here");
    const std::string hidden = documents() + "/Vantrel/old/deeper/lost.jpg";
    writeBytes(hidden, "12345");
    writeBytes(documents() + "/Vantrel/first/lost.jpg", "123"); // same name, another size: passed over
    MediaFileRef back = record("back", present, 4);
    back.availability = MediaFileAvailability::moved;
    // This record has no fingerprint, so its size of 5 is what tells the two files called lost.jpg
    // apart. Its display name is by-name.jpg, which shows that the search uses the file name from
    // the stored path.
    MediaFileRef byName = record("by-name", "/elsewhere/lost.jpg", 5);
    MediaFileRef gone = record("gone", "/nowhere/gone.jpg", 3);
    MediaFileRef stillGone = record("still-gone", "/nowhere/x.jpg", 3);
    stillGone.availability = MediaFileAvailability::moved;
    add({back, byName, gone, stillGone, record("pathless")});

    // The result counts changed records: back becomes available, by-name gets a new path and gone
    // becomes moved. The record still-gone was already marked moved, and pathless has no path to
    // check, so neither adds to the 3.
    EXPECT_EQ(QCoro::waitFor(library->healPersistedPaths(documents(), storage())), 3);
    EXPECT_EQ(library->fileById("back")->availability, MediaFileAvailability::available);
    EXPECT_EQ(library->fileById("by-name")->localPath, hidden);
    EXPECT_EQ(library->fileById("by-name")->realPath, hidden);
    EXPECT_EQ(library->fileById("gone")->availability, MediaFileAvailability::moved);
    // A lost record keeps its last known path; only its availability changes.
    EXPECT_EQ(library->fileById("gone")->localPath, "/nowhere/gone.jpg");
    EXPECT_EQ(reloaded()->fileById("by-name")->localPath, hidden);
    // A second pass finds nothing to change.
    EXPECT_EQ(QCoro::waitFor(library->healPersistedPaths(documents(), storage())), 0);
}

// A received or sent folder that is still where it was is available; only a folder record needs a
// folder, and the other kinds still need a regular file.
TEST_F(MediaLibraryServiceTest, RepairPassKeepsFoldersThatAreStillThere) {
    const std::string folder = documents() + "/Received/assets";
    writeBytes(folder + "/a.svg", "svg");
    MediaFileRef present = record("present", folder);
    present.kind = MediaFileKind::folder;
    MediaFileRef wasMoved = present;
    wasMoved.id = "was-moved";
    wasMoved.availability = MediaFileAvailability::moved;
    MediaFileRef gone = present;
    gone.id = "gone";
    // Only localPath is changed, so realPath still names the folder that exists. The record is
    // nevertheless expected to end as moved, so realPath does not rescue it.
    gone.localPath = documents() + "/Received/missing";
    MediaFileRef picture = record("picture", folder); // an image record whose path is now a folder
    add({present, wasMoved, gone, picture});

    // Three records change: was-moved becomes available, while gone and picture become moved. The
    // record present was already right and is not counted.
    EXPECT_EQ(QCoro::waitFor(library->healPersistedPaths(documents(), storage())), 3);
    EXPECT_EQ(library->fileById("present")->availability, MediaFileAvailability::available);
    EXPECT_EQ(library->fileById("was-moved")->availability, MediaFileAvailability::available);
    EXPECT_EQ(library->fileById("gone")->availability, MediaFileAvailability::moved);
    EXPECT_EQ(library->fileById("picture")->availability, MediaFileAvailability::moved);
    EXPECT_EQ(library->fileById("present")->localPath, folder);
}

// A file that only shares the record's name is somebody else's: a later delete of the record would
// remove it. Each place the repair looks (the renamed folder, the top of a library folder, deeper in
// it) adopts only a file of the record's size and, where the record has one, its fingerprint.
TEST_F(MediaLibraryServiceTest, RepairPassAdoptsOnlyAFileWithTheRecordsContent) {
    const std::string original = m_root.filePath("original.bin");
    writeBytes(original, "the record's own bytes");
    // The length of the text written above. The foundBytes that test the content have the same 22
    // bytes, so size alone cannot reject them; "an unrelated song" has 17 and "short" has 5.
    const std::int64_t size = 22;
    const std::string fingerprint = *computeContentFingerprint(original, size);
    struct Case {
        const char* name;
        std::string storedPath;
        std::string foundPath;
        std::string foundBytes;
        bool hasFingerprint;
        bool adopted;
    };
    // Nothing is written below this folder. Records stored with such a path can only be repaired
    // by finding their file elsewhere.
    const std::string legacy = documents() + "/Pellix/Music/";
    const std::string renamed = documents() + "/Vantrel/Music/";
    const std::string deeper = documents() + "/Vantrel/some/where/";
    // Each case has its own file name, a.mp3 to g.mp3. One repair pass handles all seven records
    // together, so with a shared name one record could adopt the file meant for another.
    const std::vector<Case> cases{
        {"renamed-other-size", legacy + "a.mp3", renamed + "a.mp3", "an unrelated song", true, false},
        {"renamed-same", legacy + "b.mp3", renamed + "b.mp3", "the record's own bytes", true, true},
        {"top-other-size", "/gone/c.mp3", documents() + "/Vantrel/c.mp3", "short", false, false},
        {"top-other-content", "/gone/d.mp3", documents() + "/Vantrel/d.mp3", "the record's OWN bytes", true, false},
        {"top-same-size-no-fingerprint", "/gone/e.mp3", documents() + "/Vantrel/e.mp3", "same length, no hash!!", false,
         true},
        {"deeper-other-content", "/gone/f.mp3", deeper + "f.mp3", "the record's OWN bytes", true, false},
        {"deeper-same", "/gone/g.mp3", deeper + "g.mp3", "the record's own bytes", true, true},
    };
    for (const Case& each : cases) {
        writeBytes(each.foundPath, each.foundBytes);
        MediaFileRef stored = record(each.name, each.storedPath, size);
        // The helper would name the record after its id, such as renamed-same.jpg. Here the
        // display name is set to the stored file's own name, b.mp3 in that case.
        stored.displayName = fs::path(each.storedPath).filename().string();
        if (each.hasFingerprint) {
            stored.contentHash = fingerprint;
        }
        add({stored});
    }
    QCoro::waitFor(library->healPersistedPaths(documents(), storage()));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const MediaFileRef repaired = *library->fileById(each.name);
        // A rejected candidate leaves the stored path untouched and the record is marked as moved,
        // just as if no file had been found.
        EXPECT_EQ(repaired.localPath, each.adopted ? each.foundPath : each.storedPath);
        EXPECT_EQ(repaired.availability,
                  each.adopted ? MediaFileAvailability::available : MediaFileAvailability::moved);
    }
}

TEST_F(MediaLibraryServiceTest, RepairPassWithoutDocumentsOnlyLooksAtStoredPaths) {
    writeBytes(documents() + "/Vantrel/lost.jpg", "12345");
    add({record("by-name", "/elsewhere/lost.jpg", 5)});
    // The file written above matches in name and in its size of 5, but without a documents folder
    // it is not searched for. The one change counted is the record becoming moved.
    EXPECT_EQ(QCoro::waitFor(library->healPersistedPaths(std::nullopt, storage())), 1);
    EXPECT_EQ(library->fileById("by-name")->availability, MediaFileAvailability::moved);
}

TEST_F(MediaLibraryServiceTest, RepairPassCopiesFilesFoundInTemporaryAreasIntoTheLibrary) {
    TempFolder temporary; // under the system's temporary folder
    // The file exists where the record says, so this is no lost file. It is copied because of
    // where it lies.
    const std::string cached = temporary.filePath("clip.jpg");
    writeBytes(cached, "cached bytes");
    MediaFileRef cloud = record("cloud", cached, 12);
    cloud.isTemporary = true;
    add({cloud});
    EXPECT_EQ(QCoro::waitFor(library->healPersistedPaths(documents(), storage())), 1);
    const MediaFileRef healed = *library->fileById("cloud");
    // The copy is named after the display name, so clip.jpg becomes cloud.jpg in the image folder.
    EXPECT_EQ(healed.localPath, storageFolder(MediaFileKind::image) + "/cloud.jpg");
    // The isTemporary flag set above still decides the availability, even though the file now lies
    // in the library folder.
    EXPECT_EQ(healed.availability, MediaFileAvailability::temporary);
    EXPECT_EQ(readBytes(*healed.localPath), "cached bytes");
}

TEST_F(MediaLibraryServiceTest, RelocationAcceptsOnlyTheSameContent) {
    const std::string original = m_root.filePath("original.jpg");
    writeBytes(original, "picture");
    // The file original.jpg serves here to get the fingerprint of the right content. The record
    // itself points to a path where nothing exists.
    add({record("r", "/gone/original.jpg", 7).copyWith({.contentHash = *computeContentFingerprint(original, 7)})});

    const std::string other = m_root.filePath("other.jpg");
    writeBytes(other, "another picture");
    // A refusal is not free of effects: the record is marked contentChanged, while its path stays
    // as it was.
    EXPECT_FALSE(QCoro::waitFor(library->relocateFile("r", other, 7)));
    EXPECT_EQ(library->fileById("r")->availability, MediaFileAvailability::contentChanged);
    EXPECT_EQ(library->fileById("r")->localPath, "/gone/original.jpg");
    EXPECT_FALSE(QCoro::waitFor(library->relocateFile("r", m_root.filePath("missing.jpg"), 7)));
    // This file has the right content, so the unknown id is the only reason to refuse.
    EXPECT_FALSE(QCoro::waitFor(library->relocateFile("unknown", original, 7)));

    // The same content under another name is accepted; an expected size of 0 lets the fingerprint decide.
    const std::string moved = m_root.filePath("moved.jpg");
    writeBytes(moved, "picture");
    EXPECT_TRUE(QCoro::waitFor(library->relocateFile("r", moved, 0)));
    const MediaFileRef relocated = *library->fileById("r");
    EXPECT_EQ(relocated.localPath, moved);
    // A successful relocation also clears the contentChanged mark left by the refused attempt.
    EXPECT_EQ(relocated.availability, MediaFileAvailability::available);
    EXPECT_EQ(reloaded()->fileById("r")->localPath, moved);
}

class MediaImportTest : public MediaLibraryServiceTest {
protected:
    // The size is taken from the file itself, and fs::file_size throws when the file is missing. A
    // test for a missing source therefore has to call importLocalFile directly.
    MediaImportResult import(const std::string& source, std::string displayName, bool forceNewCopy = false) {
        const auto size = static_cast<std::int64_t>(fs::file_size(source));
        return QCoro::waitFor(library->importLocalFile(
            MediaImportRequest{.sourcePath = source, .displayName = std::move(displayName),
                               .kind = MediaFileKind::image, .bytes = size, .bookmarkBase64 = "Ym9vaw==",
                               .guidedPath = "Downloads", .forceNewCopy = forceNewCopy},
            storage()));
    }
    std::string images() const { return storageFolder(MediaFileKind::image); }
};

TEST_F(MediaImportTest, CopiesIntoTheKindsFolderAndFindsDuplicates) {
    const std::string source = m_root.filePath("picked/photo.jpg");
    writeBytes(source, "jpeg bytes");
    const MediaImportResult first = import(source, "photo.jpg");
    ASSERT_TRUE(first.file) << first.error;
    EXPECT_EQ(first.file->localPath, images() + "/photo.jpg");
    EXPECT_EQ(first.file->id, "import-" + std::to_string(first.file->createdAt.microsecondsSinceEpoch()));
    EXPECT_EQ(first.file->contentHash, computeContentFingerprint(source, 10));
    // The source lies outside the temporary areas, so its bookmark is kept with the record.
    EXPECT_EQ(first.file->bookmarkBase64, "Ym9vaw==");
    EXPECT_EQ(first.file->guidedPath, "Downloads");
    EXPECT_EQ(readBytes(*first.file->localPath), "jpeg bytes");

    // The same content again: the stored record comes back and no record is added.
    const MediaImportResult again = import(source, "photo.jpg");
    ASSERT_TRUE(again.file);
    EXPECT_EQ(again.file->id, first.file->id);
    // The duplicate is recognised by content, so importing again leaves one record, and the id is
    // that of the first import.
    EXPECT_EQ(library->files().size(), 1u);
    // The second copy took the clash name.
    EXPECT_TRUE(fs::exists(images() + "/" + std::to_string(again.file->createdAt.microsecondsSinceEpoch() + 1) +
                           "-photo.jpg"));

    // With forceNewCopy the match by content is not used, so the same bytes get a second record
    // with an id of its own.
    const MediaImportResult forced = import(source, "photo.jpg", true);
    ASSERT_TRUE(forced.file);
    EXPECT_NE(forced.file->id, first.file->id);
    EXPECT_EQ(library->files().size(), 2u);
    EXPECT_EQ(ids(reloaded()->files()), (Ids{first.file->id, forced.file->id}));
}

TEST_F(MediaImportTest, ADuplicateInATemporaryAreaIsRepointedToTheNewCopy) {
    TempFolder temporary;
    const std::string cached = temporary.filePath("clip.jpg");
    writeBytes(cached, "same content");
    // The record carries the fingerprint of its content, which is what lets the import below
    // recognise the same bytes in another file.
    MediaFileRef old = record("old", cached, 12).copyWith({.contentHash = *computeContentFingerprint(cached, 12)});
    add({old});
    const std::string source = m_root.filePath("clip.jpg");
    writeBytes(source, "same content");
    const MediaImportResult result = import(source, "clip.jpg");
    ASSERT_TRUE(result.file);
    // The old record keeps its id, so whatever refers to it stays valid, and takes the path of the
    // new copy in place of the temporary one.
    EXPECT_EQ(result.file->id, "old");
    EXPECT_EQ(result.file->localPath, images() + "/clip.jpg");
    EXPECT_EQ(library->fileById("old")->localPath, images() + "/clip.jpg");
    EXPECT_EQ(library->files().size(), 1u);
}

TEST_F(MediaImportTest, NamesAreMadeSafeAndPickerCopiesLoseTheirBookmark) {
    TempFolder temporary;
    const std::string source = temporary.filePath("a.jpg");
    writeBytes(source, "x");
    const MediaImportResult result = import(source, " what: now?.jpg ");
    ASSERT_TRUE(result.file) << result.error;
    // The outer spaces are trimmed and the colon and question mark become underscores, while the
    // inner space stays. This applies to the file on disk; the display name is stored exactly as
    // given.
    EXPECT_EQ(result.file->localPath, images() + "/what_ now_.jpg");
    // The helper passes a bookmark, but the source lies in a temporary area, so it is not kept.
    EXPECT_EQ(result.file->bookmarkBase64, std::nullopt);
    EXPECT_EQ(result.file->displayName, " what: now?.jpg ");
}

TEST_F(MediaImportTest, AFailedCopyStoresNothingAndLeavesNoFile) {
    const std::string empty = m_root.filePath("empty.jpg");
    writeBytes(empty, "");
    const MediaImportResult result = import(empty, "empty.jpg");
    EXPECT_FALSE(result.file);
    // An empty source counts as a failed copy. The reason comes back in error instead of as an
    // exception, and neither a target file nor a record remains.
    EXPECT_NE(result.error.find("media import copy empty"), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(images() + "/empty.jpg"));
    EXPECT_TRUE(library->files().empty());

    const MediaImportResult missing = QCoro::waitFor(library->importLocalFile(
        MediaImportRequest{.sourcePath = m_root.filePath("missing.jpg"), .displayName = "missing.jpg", .bytes = 3},
        storage()));
    EXPECT_FALSE(missing.file);
    EXPECT_FALSE(missing.error.empty());
}

// A drive's download can finish before the start-up has read the library: what it records joins the
// stored records instead of replacing them, and the start-up's read then keeps it.
TEST_F(MediaLibraryServiceTest, AChangeBeforeTheStartUpReadKeepsTheStoredRecords) {
    QCoro::waitFor(library->updateFile(record("stored")));
    QCoro::waitFor(library->toggleFavorite("stored"));
    const MediaPlaylist playlist = QCoro::waitFor(library->createPlaylist("Trip"));

    auto starting = makeLibrary(); // not read yet
    QCoro::waitFor(starting->updateFile(record("early")));
    // Checked before load() is called on the starting instance: the update alone must already have
    // written both records, with the stored one first.
    EXPECT_EQ(ids(reloaded()->files()), (Ids{"stored", "early"}));
    QCoro::waitFor(starting->load());
    // Reading the library afterwards must not lose or repeat the early record.
    EXPECT_EQ(ids(starting->files()), (Ids{"stored", "early"}));
    EXPECT_EQ(starting->favorites().orderedIds, Ids{"stored"});
    ASSERT_TRUE(starting->playlistById(playlist.id));

    // An import before the read finds the stored copy of the same content.
    writeBytes(m_root.filePath("song.mp3"), "same bytes");
    const auto import = [&](MediaLibraryService& target) {
        return QCoro::waitFor(target.importLocalFile(
            MediaImportRequest{
                .sourcePath = m_root.filePath("song.mp3"), .displayName = "song.mp3", .bytes = 10},
            storage()));
    };
    const auto importing = reloaded();
    const MediaImportResult first = import(*importing);
    ASSERT_TRUE(first.file);
    // This instance has read nothing when it imports, so it can return the first record's id only
    // by taking the stored records into account before it looks for a duplicate.
    const auto startingAgain = makeLibrary();
    const MediaImportResult again = import(*startingAgain);
    ASSERT_TRUE(again.file);
    EXPECT_EQ(again.file->id, first.file->id);
}

TEST_F(MediaLibraryServiceTest, UnreadableLibraryIsKeptAsideAndChangesCommitTogether) {
    // A size of 1.5 is not a whole number, and this one field makes the whole file unreadable.
    // Loading then gives an empty library instead of failing.
    writeBytes(libraryPath(), "{\"files\":[{\"id\":\"a\",\"displayName\":\"a\",\"kind\":\"image\",\"bytes\":1.5,"
                              "\"createdAt\":\"2024-05-01T12:00:00.000\"}]}");
    QCoro::waitFor(library->load());
    EXPECT_TRUE(library->files().empty());

    // Many changes at once: each ends once a write holding it ended, and the file ends complete.
    std::vector<QCoro::Task<>> saves;
    for (int index = 0; index < 50; ++index) {
        // QCoro tasks start running as soon as they are created, so all 50 updates are begun
        // before the first one is waited for.
        saves.push_back(library->updateFile(record("r" + std::to_string(index))));
    }
    for (QCoro::Task<>& save : saves) {
        QCoro::waitFor(std::move(save));
    }
    EXPECT_EQ(reloaded()->files().size(), 50u);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(appSupport())) {
        if (entry.path().filename().string().starts_with("media_library.json.unreadable-")) {
            ++kept;
            // The name alone would not prove much, so the content is checked too: the file set
            // aside must still hold the bytes that could not be read.
            EXPECT_NE(readBytes(entry.path()).find("\"bytes\":1.5"), std::string::npos);
        }
    }
    // Fifty changes follow the failed read, yet the old file is set aside once. More copies would
    // mean that later writes were treated as unreadable too.
    EXPECT_EQ(kept, 1);
}

TEST_F(MediaLibraryServiceTest, LoadPrunesIdsWithoutRecordsAndTheTopLevelListLeavesItEmpty) {
    writeBytes(libraryPath(), R"({"files":[{"id":"a","displayName":"a","kind":"image","bytes":1,"createdAt":"2024-05-01T12:00:00.000"}],
        "favorites":{"orderedIds":["a","ghost"],"pinnedIds":["ghost"]},
        "playlists":[{"id":"p","name":"P","fileIds":["ghost","a"],"coverFileId":"ghost","createdAt":"x","updatedAt":"x"}]})");
    // The id ghost has no record and is removed from the favourites, the pinned list, the
    // playlist's files and its cover. The playlist's dates are "x", which is no date, and the
    // playlist still loads.
    QCoro::waitFor(library->load());
    EXPECT_EQ(library->favorites().orderedIds, Ids{"a"});
    EXPECT_TRUE(library->favorites().pinnedIds.empty());
    EXPECT_EQ(library->playlistById("p")->fileIds, Ids{"a"});
    EXPECT_EQ(library->playlistById("p")->coverFileId, std::nullopt);

    // Valid JSON, but a list where an object is expected. It loads as an empty library, and the
    // next change writes a normal file that can be read back.
    writeBytes(libraryPath(), "[]");
    const auto fresh = reloaded();
    EXPECT_TRUE(fresh->files().empty());
    QCoro::waitFor(fresh->updateFile(record("new")));
    EXPECT_EQ(ids(reloaded()->files()), Ids{"new"});
}

TEST(MediaLibraryPathsTest, TemporaryAreasAndSandboxPaths) {
    EXPECT_TRUE(MediaLibraryService::isEphemeralImportPath("/tmp/x.jpg"));
    EXPECT_TRUE(MediaLibraryService::isEphemeralImportPath("C:\\Users\\u\\AppData\\Local\\Temp\\x.jpg"));
    // Previews kept below this data folder count as temporary, although the path lies in the home
    // folder and has no temp part.
    EXPECT_TRUE(MediaLibraryService::isEphemeralImportPath("/home/u/.ferrow_data/Previews/x.jpg"));
    EXPECT_FALSE(MediaLibraryService::isEphemeralImportPath("/home/u/Documents/x.jpg"));

    // iOS can give an app a new container folder, which makes stored absolute paths stale. The
    // part after Documents is kept and joined to the present documents folder, so OLD-ID becomes
    // NEW-ID and the rest stays the same.
    EXPECT_EQ(MediaLibraryService::remapSandboxAbsolutePath(
                  "/var/mobile/Containers/Data/Application/OLD-ID/Documents/Vantrel/a.jpg",
                  "/var/mobile/Containers/Data/Application/NEW-ID/Documents"),
              "/var/mobile/Containers/Data/Application/NEW-ID/Documents/Vantrel/a.jpg");
    EXPECT_EQ(MediaLibraryService::remapSandboxAbsolutePath("/old/home/Documents/Vantrel/a.jpg", "/home/u/Documents"),
              "/home/u/Documents/Vantrel/a.jpg");
    // This path has no Documents part to take the rest from, so there is no result instead of a
    // guessed path.
    EXPECT_EQ(MediaLibraryService::remapSandboxAbsolutePath("/old/home/Pictures/a.jpg", "/home/u/Documents"),
              std::nullopt);

    MediaFileRef durable = record("d", "/tmp/x.jpg");
    EXPECT_FALSE(MediaLibraryService::isDurableLocalFile(durable));
    // Only localPath is cleared; realPath still holds /tmp/x.jpg. The record counts as durable all
    // the same, because it now has a content URI and no local path.
    durable.localPath.reset();
    durable.contentUri = "content://x";
    EXPECT_TRUE(MediaLibraryService::isDurableLocalFile(durable));
}

} // namespace
} // namespace vantrel
