/*
 * Checks how preview pictures are named, copied and grabbed from videos, using real files under
 * the fixture's folders. Image tests write a source file, wait for the coroutine and read the
 * preview back. Video tests put a fake renderer on the other end of the fixture's messenger and
 * inspect the calls it recorded. The renderer has to be connected before a thumbnail is requested,
 * because the answer comes from its handler.
 */
#include "storage/media_previews.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "storage/app_folders.h"
#include "state/state_services_fixture.h"
#include "storage/preview_test_support.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace preview_test;

class MediaPreviewsTest : public ::testing::Test {
protected:
    // Declaration order matters: folders is built from the fixture's services, and previews from
    // both, so each must exist before the next and outlive it.
    StateServicesFixture fixture;
    AppFolders folders{fixture.services};
    MediaPreviews previews{fixture.services, folders};
};

TEST_F(MediaPreviewsTest, PreviewFilesAreKeyedByDirectionPeerAndId) {
    const TransferMessage fromA = mediaMessage(TransferKind::image, "peer-a", std::nullopt);
    const TransferMessage fromB = mediaMessage(TransferKind::image, "peer-b", std::nullopt);
    const std::string previewsFolder = folders.previewsDirectory() + "/";
    EXPECT_EQ(previews.mediaPreviewFile(fromA, "a b.png"),
              previewsFolder + "incoming_peer-a_local-5_a_b.png");
    EXPECT_NE(previews.mediaPreviewFile(fromA), previews.mediaPreviewFile(fromB));
    EXPECT_EQ(previews.libraryPreviewFile("import-1"), previewsFolder + "media-import-1");

    // The two names share 300 leading characters and differ only in the digit before ".png", so
    // simply cutting off the tail to fit the limit would make two pictures share one preview file.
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

    // "old" has 3 bytes against the source's 5, so the length check fails and the preview is
    // copied again.
    writeText(preview, "old");
    QCoro::waitFor(previews.ensureMediaPreviewCached(message, source.string()));
    EXPECT_EQ(readText(preview), "image");
}

TEST_F(MediaPreviewsTest, MessageVideoThumbnailAsksForTheLargerSize) {
    ThumbnailHost host(fixture.messenger);
    const TransferMessage message = mediaMessage(TransferKind::video, "peer-a", "/videos/clip.mp4");
    // The callback supplies the video's path when asked. The fake renderer writes to the requested
    // output path, and the result must be the same file name that image previews use for this
    // message.
    const auto path = QCoro::waitFor(previews.resolveVideoThumbnailPath(
        message, std::nullopt,
        []() -> QCoro::Task<std::optional<std::string>> { co_return "/videos/clip.mp4"; }));
    EXPECT_EQ(path, previews.mediaPreviewFile(message));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].arguments.find("maxWidth")->asInt64(), 480);
    EXPECT_EQ(host.calls[0].arguments.find("timeMs")->asInt64(), 1000);
    EXPECT_EQ(*host.calls[0].arguments.find("videoPath")->asString(), "/videos/clip.mp4");
}

// Each look at a video still arriving would otherwise start a grab (seconds each) of a file that has
// changed since the last failed one; it is grabbed once the file is complete.
TEST_F(MediaPreviewsTest, VideoStillArrivingIsGrabbedOnlyOnceReceived) {
    // With false the renderer writes nothing and answers false, so a grab that does happen fails
    // but is still counted in host.calls.
    ThumbnailHost host(fixture.messenger, false);
    const fs::path video = fixture.folders.root() + "/clip.mp4";
    TransferMessage message = mediaMessage(TransferKind::video, "peer-a", video.string());
    int resolved = 0;
    // Captures message by reference, so a status set later in the test is seen by the next look.
    const auto look = [&] {
        return QCoro::waitFor(previews.resolveVideoThumbnailPath(
            message, std::nullopt, [&resolved, video]() -> QCoro::Task<std::optional<std::string>> {
                ++resolved;
                co_return video.string();
            }));
    };
    for (const TransferStatus arriving : {TransferStatus::pending, TransferStatus::receiving, TransferStatus::paused,
                                          TransferStatus::failed}) {
        message.status = arriving;
        for (int chunk = 1; chunk <= 3; ++chunk) {
            // Sizes go 100, 200, 300 for each status. A failure remembered for one state of the
            // file would not cover the next, so the status itself has to hold back the grab,
            // before the path is even resolved.
            writeText(video, std::string(static_cast<std::size_t>(chunk) * 100, 'v')); // the file grows
            EXPECT_FALSE(look());
        }
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(resolved, 0);

    message.status = TransferStatus::received;
    EXPECT_FALSE(look());
    EXPECT_FALSE(look()); // the same complete file: its failure is remembered
    EXPECT_EQ(host.calls.size(), 1u);
}

} // namespace
} // namespace vantrel
