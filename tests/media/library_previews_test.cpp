/*
 * Checks how thumbnails and readable files are resolved for media library records, against a
 * library that holds one record in memory. A test stores a record with libraryVideo, runs a
 * resolve call to its end with QCoro::waitFor, then looks at the result, at what was written back
 * into the record, at the number of updates and at the calls that reached ThumbnailHost. That host
 * is created per test, because one test needs the thumbnail call to go unserved.
 */
#include "media/library_previews.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "media/media_library_port.h"
#include "storage/app_folders.h"
#include "state/state_services_fixture.h"
#include "storage/preview_test_support.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace preview_test;

// A library of at most one record, counting the updates of an existing one.
class OneRecordLibrary final : public MediaLibraryPort {
public:
    QCoro::Task<> load() override { co_return; }
    QCoro::Task<int> healPersistedPaths(std::optional<std::string>, StorageDirectory) override { co_return 0; }
    // Hands out a copy, so a caller cannot alter the stored record through it.
    std::optional<MediaFileRef> fileById(const std::string& id) const override {
        return record && record->id == id ? record : std::nullopt;
    }
    // Replaces the record whatever its id and leaves `updates` alone, so the counter stands for
    // updateExistingFile only.
    QCoro::Task<> updateFile(MediaFileRef file) override {
        record = std::move(file);
        co_return;
    }
    QCoro::Task<bool> updateExistingFile(std::string id,
                                         std::function<MediaFileRef(const MediaFileRef&)> change) override {
        // With no record under this id, `change` is not run and nothing is counted.
        if (!record || record->id != id) {
            co_return false;
        }
        // `change` receives the record as it is now, not the copy the caller may have been holding
        // for a while.
        record = change(*record);
        ++updates;
        co_return true;
    }

    std::optional<MediaFileRef> record;
    int updates = 0;
};

class LibraryPreviewsTest : public ::testing::Test {
protected:
    // Replaces the library's record and returns a separate copy. The id is the same each time, so
    // a second call in a test also drops what was written to the earlier record, such as its
    // previewPath or availability.
    MediaFileRef libraryVideo(std::string localPath) {
        MediaFileRef file;
        file.id = "import-1";
        file.kind = MediaFileKind::video;
        file.localPath = std::move(localPath);
        libraryFiles.record = file;
        return file;
    }

    // The order of these members matters: each service is built from ones declared above it, and
    // the last two are aliases into libraryFiles.
    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    MediaPreviews previews{fixture.services, folders};
    OneRecordLibrary libraryFiles;
    LibraryPreviews libraryPreviews{fixture.services, previews, libraryFiles};
    std::optional<MediaFileRef>& library = libraryFiles.record;
    int& updates = libraryFiles.updates;
};

TEST_F(LibraryPreviewsTest, ConcurrentLibraryThumbnailsShareOneHostCall) {
    ThumbnailHost host(fixture.messenger);
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    const MediaFileRef file = libraryVideo(video.string());

    // Both calls are made before either is waited for. A QCoro task starts running when it is
    // called, so the second request arrives without the first having been waited out.
    QCoro::Task<std::optional<std::string>> first = libraryPreviews.resolveMediaLibraryThumbnailPath(file);
    QCoro::Task<std::optional<std::string>> second = libraryPreviews.resolveMediaLibraryThumbnailPath(file);
    const std::optional<std::string> firstPath = QCoro::waitFor(first);
    const std::optional<std::string> secondPath = QCoro::waitFor(second);

    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, "generateVideoThumbnail");
    EXPECT_EQ(host.calls[0].arguments.find("maxWidth")->asInt64(), 240);
    EXPECT_EQ(host.calls[0].arguments.find("timeMs")->asInt64(), 800);
    EXPECT_EQ(firstPath, previews.libraryPreviewFile("import-1"));
    EXPECT_EQ(secondPath, firstPath);
    EXPECT_EQ(library->previewPath, firstPath);
    // Two requests, yet the record is written once: the shared work stores its result a single
    // time.
    EXPECT_EQ(updates, 1);

    // The stored preview answers from now on, without the host.
    EXPECT_EQ(QCoro::waitFor(libraryPreviews.resolveMediaLibraryThumbnailPath(file)), firstPath);
    EXPECT_EQ(host.calls.size(), 1u);
}

// A video no frame can be read from is grabbed once, not again on every look (each grab may take
// seconds); a changed file, or another file under the key, is tried again.
TEST_F(LibraryPreviewsTest, AVideoThatCannotBeDecodedIsTriedOncePerFile) {
    ThumbnailHost host(fixture.messenger, false);
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    const TransferMessage message = mediaMessage(TransferKind::video, "peer-a", video.string());
    // The message, and with it the key, stays the same across calls, while the callback decides
    // which file is found for it.
    const auto lookUp = [&](const fs::path& found) {
        return QCoro::waitFor(previews.resolveVideoThumbnailPath(
            message, std::nullopt,
            [found]() -> QCoro::Task<std::optional<std::string>> { co_return found.string(); }));
    };
    // Passes the record as it stands at each call, so anything an earlier look wrote to it would
    // be seen.
    const auto lookUpLibrary = [&] {
        return QCoro::waitFor(libraryPreviews.resolveMediaLibraryThumbnailPath(*library));
    };
    libraryVideo(video.string());

    for (int look = 0; look < 3; ++look) {
        EXPECT_EQ(lookUp(video), std::nullopt);
        EXPECT_EQ(lookUpLibrary(), std::nullopt);
    }
    EXPECT_EQ(host.calls.size(), 2u) << "one grab for the message, one for the library file";

    // The same path now holds 12 bytes instead of 5.
    writeText(video, "longer video");
    EXPECT_EQ(lookUp(video), std::nullopt);
    EXPECT_EQ(lookUpLibrary(), std::nullopt);
    EXPECT_EQ(host.calls.size(), 4u) << "a changed file is tried again";

    const fs::path moved = fixture.folders.root() + "/moved.mp4";
    // The content equals that of clip.mp4, so neither the bytes nor the length tell the two files
    // apart.
    writeText(moved, "longer video");
    EXPECT_EQ(lookUp(moved), std::nullopt);
    EXPECT_EQ(lookUp(moved), std::nullopt);
    EXPECT_EQ(host.calls.size(), 5u) << "another file under the same key is tried once";
}

TEST_F(LibraryPreviewsTest, UnservedThumbnailGivesNothingAndStoresNothing) {
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    // No ThumbnailHost exists in this test. The failure must come back as an empty result and
    // leave the record untouched.
    EXPECT_FALSE(QCoro::waitFor(libraryPreviews.resolveMediaLibraryThumbnailPath(libraryVideo(video.string()))));
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(library->previewPath);
}

TEST_F(LibraryPreviewsTest, MissingLibraryFileIsMarkedMovedOnce) {
    const MediaFileRef file = libraryVideo(fixture.folders.root() + "/deleted.mp4");
    EXPECT_FALSE(QCoro::waitFor(libraryPreviews.resolveReadableMediaFile(file)));
    EXPECT_EQ(library->availability, MediaFileAvailability::moved);
    // `file` was copied before the record was marked, so it does not carry the mark. The repeated
    // call must still add neither an update nor a notification.
    EXPECT_FALSE(QCoro::waitFor(libraryPreviews.resolveReadableMediaFile(file)));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(fixture.notifications, 1);

    MediaFileRef streamed = libraryVideo("https://example.invalid/clip.mp4");
    // A web address has no file on disk to look for, so it comes back unchanged instead of being
    // marked as moved.
    EXPECT_EQ(QCoro::waitFor(libraryPreviews.resolveReadableMediaFile(streamed))->localPath, streamed.localPath);

    const fs::path present = fixture.folders.root() + "/present.mp4";
    writeText(present, "v");
    EXPECT_TRUE(QCoro::waitFor(libraryPreviews.resolveReadableMediaFile(libraryVideo(present.string()))));

    // A received folder is readable too, though it cannot be opened as a file.
    const fs::path folder = fixture.folders.root() + "/Holiday";
    fs::create_directories(folder);
    MediaFileRef folderRecord = libraryVideo(folder.string());
    // Set on the copy alone; the record in the library keeps the kind video.
    folderRecord.kind = MediaFileKind::folder;
    EXPECT_TRUE(QCoro::waitFor(libraryPreviews.resolveReadableMediaFile(folderRecord)));
}

} // namespace
} // namespace vantrel
