#include "storage/media_previews.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "storage/app_folders.h"
#include "state/state_services_fixture.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TransferMessage mediaMessage(TransferKind kind, std::string contactId, std::optional<std::string> localPath) {
    TransferMessage message;
    message.id = "local-5";
    message.contactId = std::move(contactId);
    message.kind = kind;
    message.direction = TransferDirection::incoming;
    message.status = TransferStatus::received;
    message.localPath = std::move(localPath);
    return message;
}

// The host's thumbnail renderer: writes a small file at "outputPath" and answers true, or, for videos
// it cannot decode, answers false.
struct ThumbnailHost {
    explicit ThumbnailHost(engine::BinaryMessenger& app, bool decodes = true) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this, decodes](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    calls.push_back(call);
                    if (decodes) {
                        writeText(*call.arguments.find("outputPath")->asString(), "jpeg");
                    }
                    result->success(decodes);
                });
    }

    engine::BinaryMessenger host;
    std::vector<engine::MethodCall> calls;
};

class MediaPreviewsTest : public ::testing::Test {
protected:
    MediaPreviewsTest() {
        previews.setMediaLibraryRecords({
            .fileById = [this](const std::string& id) -> std::optional<MediaFileRef> {
                return library && library->id == id ? library : std::nullopt;
            },
            .updateExisting = [this](std::string id, std::function<MediaFileRef(const MediaFileRef&)> change)
                -> QCoro::Task<bool> {
                if (!library || library->id != id) {
                    co_return false;
                }
                library = change(*library);
                ++updates;
                co_return true;
            },
        });
    }

    MediaFileRef libraryVideo(std::string localPath) {
        MediaFileRef file;
        file.id = "import-1";
        file.kind = MediaFileKind::video;
        file.localPath = std::move(localPath);
        library = file;
        return file;
    }

    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    MediaPreviews previews{fixture.services, folders};
    std::optional<MediaFileRef> library;
    int updates = 0;
};

TEST_F(MediaPreviewsTest, PreviewFilesAreKeyedByDirectionPeerAndId) {
    const TransferMessage fromA = mediaMessage(TransferKind::image, "peer-a", std::nullopt);
    const TransferMessage fromB = mediaMessage(TransferKind::image, "peer-b", std::nullopt);
    const std::string previewsFolder = folders.previewsDirectory() + "/";
    EXPECT_EQ(previews.mediaPreviewFile(fromA, "a b.png"),
              previewsFolder + "incoming_peer-a_local-5_a_b.png");
    EXPECT_NE(previews.mediaPreviewFile(fromA), previews.mediaPreviewFile(fromB));
    EXPECT_EQ(previews.libraryPreviewFile("import-1"), previewsFolder + "media-import-1");

    const std::string longA = previews.mediaPreviewFile(fromA, std::string(300, 'x') + "1.png");
    const std::string longB = previews.mediaPreviewFile(fromA, std::string(300, 'x') + "2.png");
    EXPECT_LE(fs::path(longA).filename().string().size(), MediaPreviews::kMaxPreviewNameBytes);
    EXPECT_NE(longA, longB);
}

TEST_F(MediaPreviewsTest, ImagePreviewIsCopiedUnlessOneOfTheSameLengthIsThere) {
    const fs::path source = fixture.folders.root() + "/photo.jpg";
    writeText(source, "image");
    const TransferMessage message = mediaMessage(TransferKind::image, "peer-a", source.string());
    const std::string preview = previews.mediaPreviewFile(message);

    QCoro::waitFor(previews.withMediaPreviewCached(message));
    EXPECT_EQ(readText(preview), "image");

    writeText(preview, "IMAGE"); // same length: taken as the same picture
    QCoro::waitFor(previews.ensureMediaPreviewCached(message, source.string()));
    EXPECT_EQ(readText(preview), "IMAGE");

    writeText(preview, "old");
    QCoro::waitFor(previews.ensureMediaPreviewCached(message, source.string()));
    EXPECT_EQ(readText(preview), "image");
}

TEST_F(MediaPreviewsTest, ConcurrentLibraryThumbnailsShareOneHostCall) {
    ThumbnailHost host(fixture.messenger);
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    const MediaFileRef file = libraryVideo(video.string());

    QCoro::Task<std::optional<std::string>> first = previews.resolveMediaLibraryThumbnailPath(file);
    QCoro::Task<std::optional<std::string>> second = previews.resolveMediaLibraryThumbnailPath(file);
    const std::optional<std::string> firstPath = QCoro::waitFor(first);
    const std::optional<std::string> secondPath = QCoro::waitFor(second);

    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, "generateVideoThumbnail");
    EXPECT_EQ(host.calls[0].arguments.find("maxWidth")->asInt64(), 240);
    EXPECT_EQ(host.calls[0].arguments.find("timeMs")->asInt64(), 800);
    EXPECT_EQ(firstPath, previews.libraryPreviewFile("import-1"));
    EXPECT_EQ(secondPath, firstPath);
    EXPECT_EQ(library->previewPath, firstPath);
    EXPECT_EQ(updates, 1);

    // The stored preview answers from now on, without the host.
    EXPECT_EQ(QCoro::waitFor(previews.resolveMediaLibraryThumbnailPath(file)), firstPath);
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(MediaPreviewsTest, MessageVideoThumbnailAsksForTheLargerSize) {
    ThumbnailHost host(fixture.messenger);
    const TransferMessage message = mediaMessage(TransferKind::video, "peer-a", "/videos/clip.mp4");
    const auto path = QCoro::waitFor(previews.resolveVideoThumbnailPath(
        message, std::nullopt,
        []() -> QCoro::Task<std::optional<std::string>> { co_return "/videos/clip.mp4"; }));
    EXPECT_EQ(path, previews.mediaPreviewFile(message));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].arguments.find("maxWidth")->asInt64(), 480);
    EXPECT_EQ(host.calls[0].arguments.find("timeMs")->asInt64(), 1000);
    EXPECT_EQ(*host.calls[0].arguments.find("videoPath")->asString(), "/videos/clip.mp4");
}

// A video no frame can be read from is grabbed once, not again on every look (each grab may take
// seconds); a changed file, or another file under the key, is tried again.
TEST_F(MediaPreviewsTest, AVideoThatCannotBeDecodedIsTriedOncePerFile) {
    ThumbnailHost host(fixture.messenger, false);
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    const TransferMessage message = mediaMessage(TransferKind::video, "peer-a", video.string());
    const auto lookUp = [&](const fs::path& found) {
        return QCoro::waitFor(previews.resolveVideoThumbnailPath(
            message, std::nullopt,
            [found]() -> QCoro::Task<std::optional<std::string>> { co_return found.string(); }));
    };
    const auto lookUpLibrary = [&] { return QCoro::waitFor(previews.resolveMediaLibraryThumbnailPath(*library)); };
    libraryVideo(video.string());

    for (int look = 0; look < 3; ++look) {
        EXPECT_EQ(lookUp(video), std::nullopt);
        EXPECT_EQ(lookUpLibrary(), std::nullopt);
    }
    EXPECT_EQ(host.calls.size(), 2u) << "one grab for the message, one for the library file";

    writeText(video, "longer video");
    EXPECT_EQ(lookUp(video), std::nullopt);
    EXPECT_EQ(lookUpLibrary(), std::nullopt);
    EXPECT_EQ(host.calls.size(), 4u) << "a changed file is tried again";

    const fs::path moved = fixture.folders.root() + "/moved.mp4";
    writeText(moved, "longer video");
    EXPECT_EQ(lookUp(moved), std::nullopt);
    EXPECT_EQ(lookUp(moved), std::nullopt);
    EXPECT_EQ(host.calls.size(), 5u) << "another file under the same key is tried once";
}

TEST_F(MediaPreviewsTest, UnservedThumbnailGivesNothingAndStoresNothing) {
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    writeText(video, "video");
    EXPECT_FALSE(QCoro::waitFor(previews.resolveMediaLibraryThumbnailPath(libraryVideo(video.string()))));
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(library->previewPath);
}

TEST_F(MediaPreviewsTest, MissingLibraryFileIsMarkedMovedOnce) {
    const MediaFileRef file = libraryVideo(fixture.folders.root() + "/deleted.mp4");
    EXPECT_FALSE(QCoro::waitFor(previews.resolveReadableMediaFile(file)));
    EXPECT_EQ(library->availability, MediaFileAvailability::moved);
    EXPECT_FALSE(QCoro::waitFor(previews.resolveReadableMediaFile(file)));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(fixture.notifications, 1);

    MediaFileRef streamed = libraryVideo("https://example.invalid/clip.mp4");
    EXPECT_EQ(QCoro::waitFor(previews.resolveReadableMediaFile(streamed))->localPath, streamed.localPath);

    const fs::path present = fixture.folders.root() + "/present.mp4";
    writeText(present, "v");
    EXPECT_TRUE(QCoro::waitFor(previews.resolveReadableMediaFile(libraryVideo(present.string()))));

    // A received folder is readable too, though it cannot be opened as a file.
    const fs::path folder = fixture.folders.root() + "/Holiday";
    fs::create_directories(folder);
    MediaFileRef folderRecord = libraryVideo(folder.string());
    folderRecord.kind = MediaFileKind::folder;
    EXPECT_TRUE(QCoro::waitFor(previews.resolveReadableMediaFile(folderRecord)));
}

} // namespace
} // namespace vantrel
