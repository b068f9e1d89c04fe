/*
 * Checks where received files are saved: reading and writing the stored form, default folders,
 * choosing and resetting folders, and restoring saved choices. The folder picker is replaced by a
 * callback that records the start folder it was offered and answers with whatever the test set
 * through willPick. Choices and bookmarks are linked by path, so several tests check both together
 * after one step. The notification count is checked as well, since these operations are expected
 * to leave notifying to their caller.
 */
#include "storage/receive_locations.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "storage/app_folders.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

using Category = ReceiveSaveCategory;

// Wraps a ready value in the task type the picker callback must return. The parameter is taken by
// value, so the coroutine holds its own copy.
QCoro::Task<std::optional<SelectedTransferFile>> answer(std::optional<SelectedTransferFile> folder) {
    co_return folder;
}

SelectedTransferFile picked(std::string path, bool isDirectory, std::optional<std::string> bookmark = {}) {
    SelectedTransferFile entry;
    // The name is taken before path is moved from. "/media/photos" gives "photos"; without a
    // slash, npos + 1 wraps to 0 and the whole string is the name.
    entry.name = path.substr(path.find_last_of('/') + 1);
    entry.path = std::move(path);
    entry.isDirectory = isDirectory;
    entry.bookmarkBase64 = std::move(bookmark);
    return entry;
}

class ReceiveLocationsTest : public ::testing::Test {
protected:
    // The next pick answers `folder`; the start folder offered is recorded.
    void willPick(std::optional<SelectedTransferFile> folder) { nextPick = std::move(folder); }

    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    // nextPick and offeredStarts are declared before locations because its picker callback uses
    // them through this.
    std::optional<SelectedTransferFile> nextPick;
    std::vector<std::string> offeredStarts;
    ReceiveLocations locations{fixture.services, folders, [this](std::string start) {
                                   offeredStarts.push_back(start);
                                   // Passes a copy, so the same pick is answered again until
                                   // willPick replaces it.
                                   return answer(nextPick);
                               }};
};

TEST(ReceiveSaveLocationsTest, StoredFormIsReadLeniently) {
    // Of the five categories only "video" and "file" survive: the empty path, the unknown name and
    // the number are each dropped without spoiling the rest. The empty common path reads as unset
    // and is written back as null.
    const Json stored = Json::parse(R"({"commonPath": "", "categoryPaths": {"image": "", "bogus": "/x",
        "video": "/v", "audio": 5, "file": "/f"}})");
    const ReceiveSaveLocations locations = ReceiveSaveLocations::fromJson(stored);
    EXPECT_FALSE(locations.commonPath);
    EXPECT_EQ(locations.categoryPaths,
              (ReceiveSaveLocations::CategoryPaths{{Category::video, "/v"}, {Category::file, "/f"}}));
    EXPECT_EQ(locations.toJson().dump(), R"({"commonPath":null,"categoryPaths":{"video":"/v","file":"/f"}})");
    // A wrongly shaped value falls back to defaults at its own level: an array in place of the
    // whole object gives empty locations, while an array in place of categoryPaths still leaves
    // commonPath readable.
    EXPECT_EQ(ReceiveSaveLocations::fromJson(Json::array()), ReceiveSaveLocations{});
    EXPECT_EQ(
        ReceiveSaveLocations::fromJson(Json::parse(R"({"commonPath":"/c","categoryPaths":[]})")).commonPath,
        "/c");

    // A category's own folder comes first, then the common one. Image has neither here, so it has
    // no path until "/c" is set as common.
    EXPECT_EQ(locations.pathFor(Category::video), "/v");
    EXPECT_FALSE(locations.pathFor(Category::image));
    const ReceiveSaveLocations withCommon = locations.copyWith({.commonPath = "/c"});
    EXPECT_EQ(withCommon.pathFor(Category::image), "/c");
    EXPECT_EQ(withCommon.copyWith({}).commonPath, "/c"); // nothing keeps the path
    // Clearing wins when a new path is passed in the same change.
    EXPECT_FALSE(withCommon.copyWith({.clearCommonPath = true, .commonPath = "/d"}).commonPath);

    // An entry needs a non-empty path and a non-empty string as bookmark, so only "/a" is kept out
    // of four.
    EXPECT_EQ(bookmarksFromJson(Json::parse(R"({"/a": "Qk0=", "": "x", "/b": "", "/c": 1})")),
              (ReceiveLocationBookmarks{{"/a", "Qk0="}}));
    EXPECT_TRUE(bookmarksFromJson(Json("text")).empty());
}

TEST(ReceiveSaveLocationsTest, KindsMapToCategories) {
    EXPECT_EQ(saveCategoryForKind(TransferKind::image), Category::image);
    EXPECT_EQ(saveCategoryForKind(TransferKind::video), Category::video);
    EXPECT_EQ(saveCategoryForKind(TransferKind::audio), Category::audio);
    EXPECT_EQ(saveCategoryForKind(TransferKind::folderZip), Category::folder);
    // Text and clipboard have no category of their own and share the one for files.
    EXPECT_EQ(saveCategoryForKind(TransferKind::text), Category::file);
    EXPECT_EQ(saveCategoryForKind(TransferKind::clipboard), Category::file);
}

TEST_F(ReceiveLocationsTest, DefaultFoldersAreProductFoldersInTheUsersFolders) {
    const std::string downloads = fixture.folders.downloads() + "/Vantrel";
    EXPECT_EQ(locations.defaultReceivedFilesDirectory(), downloads);
    EXPECT_EQ(locations.imageImportDirectory(), fixture.folders.pictures() + "/Vantrel");
    EXPECT_EQ(locations.videoImportDirectory(), fixture.folders.videos() + "/Vantrel");
    EXPECT_EQ(locations.receivedFilesDirectoryForKind(TransferKind::audio), downloads);
    EXPECT_EQ(locations.receivedFilesLocationLabel(), downloads);
    EXPECT_TRUE(folders.isSeparateFromAppSupport(locations.defaultReceivedFilesDirectory()));
}

TEST_F(ReceiveLocationsTest, ChoosingACategoryFolderKeepsItAndItsBookmark) {
    willPick(picked("/media/photos", true, "Ym9vaw=="));
    EXPECT_TRUE(QCoro::waitFor(locations.chooseReceiveLocationFor(Category::image)));

    // Nothing has been chosen yet, so the picker starts in the default folder.
    EXPECT_EQ(offeredStarts, (std::vector<std::string>{fixture.folders.downloads() + "/Vantrel"}));
    EXPECT_EQ(locations.receivedFilesDirectoryForKind(TransferKind::image), "/media/photos");
    EXPECT_EQ(locations.receivedFilesDirectoryForKind(TransferKind::video),
              locations.defaultReceivedFilesDirectory());
    EXPECT_EQ(locations.bookmarks(), (ReceiveLocationBookmarks{{"/media/photos", "Ym9vaw=="}}));
    EXPECT_EQ(fixture.notifications, 0); // AppState's command saves and notifies
}

TEST_F(ReceiveLocationsTest, PickingAFileCancellingOrTheAppFolderChangesNothing) {
    // Three refused picks: a file instead of a folder, a cancelled dialog, and a folder inside the
    // app's own support folder. Each must return false and leave the locations as they were.
    for (const std::optional<SelectedTransferFile>& pick :
         {std::optional<SelectedTransferFile>(picked("/some/file.txt", false)),
          std::optional<SelectedTransferFile>(),
          std::optional<SelectedTransferFile>(picked(fixture.folders.appSupport() + "/previews", true))}) {
        willPick(pick);
        EXPECT_FALSE(QCoro::waitFor(locations.chooseCommonReceiveLocation()));
    }
    EXPECT_EQ(locations.locations(), ReceiveSaveLocations{});
    EXPECT_EQ(fixture.notifications, 0);
}

TEST_F(ReceiveLocationsTest, ResettingTheCommonFolderKeepsABookmarkAnotherCategoryUses) {
    willPick(picked("/shared", true, "YQ=="));
    EXPECT_TRUE(QCoro::waitFor(locations.chooseCommonReceiveLocation()));
    // This pick brings no bookmark, yet the one stored for the same path by the first pick must
    // remain.
    willPick(picked("/shared", true));
    EXPECT_TRUE(QCoro::waitFor(locations.chooseReceiveLocationFor(Category::video)));

    // "/shared" is still the video folder, so its bookmark has to outlive the common choice. It
    // goes only when the video choice, its last user, is reset below.
    locations.resetCommonReceiveLocation();
    EXPECT_FALSE(locations.locations().commonPath);
    EXPECT_EQ(locations.bookmarks().count("/shared"), 1u);

    locations.resetReceiveLocationFor(Category::video);
    EXPECT_TRUE(locations.bookmarks().empty());
}

TEST_F(ReceiveLocationsTest, RestoreDropsTheAppFolderAndUnusedBookmarks) {
    const std::string appSupport = fixture.folders.appSupport();
    // The common path is the support folder itself and the video path lies inside it, so both are
    // dropped. "/old" belongs to no restored location, which leaves "/p" as the single folder and
    // the single bookmark.
    locations.restore(
        Json{{"commonPath", appSupport}, {"categoryPaths", {{"image", "/p"}, {"video", appSupport + "/x"}}}},
        Json{{"/p", "YQ=="}, {"/old", "Yg=="}});
    EXPECT_FALSE(locations.locations().commonPath);
    EXPECT_EQ(locations.locations().categoryPaths,
              (ReceiveSaveLocations::CategoryPaths{{Category::image, "/p"}}));
    EXPECT_EQ(locations.bookmarks(), (ReceiveLocationBookmarks{{"/p", "YQ=="}}));
    EXPECT_EQ(fixture.notifications, 0);
}

} // namespace
} // namespace vantrel
