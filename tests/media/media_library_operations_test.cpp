#include "app/media_library_operations.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "media/content_fingerprint.h"
#include "media/media_state_fixture.h"
#include "state/conversations.h"
#include "storage/media_previews.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::readBytes;
using media_test::writeBytes;

class MediaLibraryOperationsTest : public ::testing::Test {
protected:
    MediaLibraryOperations& operations() { return fixture.state->mediaLibraryOperations(); }
    MediaLibraryService& library() { return fixture.state->mediaLibrary(); }

    std::string file(const std::string& relative, std::string_view bytes) {
        const std::string path = fixture.folders.root() + "/" + relative;
        writeBytes(path, bytes);
        return path;
    }

    TransferMessage receivedImage(std::string id, std::string path) {
        TransferMessage message;
        message.id = std::move(id);
        message.contactId = "peer-1";
        message.kind = TransferKind::image;
        message.direction = TransferDirection::incoming;
        message.status = TransferStatus::received;
        message.fileName = fs::path(path).filename().string();
        message.bytes = static_cast<std::int64_t>(fs::file_size(path));
        message.localPath = std::move(path);
        fixture.state->conversations().appendMessage(message);
        return message;
    }

    media_test::MediaStateFixture fixture;
};

TEST_F(MediaLibraryOperationsTest, ImportingTheSameFileTwiceGivesTheDuplicate) {
    const std::string picked = file("Pictures/beach.jpg", "sand and sea");
    const auto first = QCoro::waitFor(operations().importLocalMedia(12, "beach.jpg", picked));
    ASSERT_TRUE(first && first->createdFile());
    EXPECT_EQ(first->createdFile()->localPath,
              fixture.folders.documents() + "/Vantrel/MediaLibrary/Images/beach.jpg");
    EXPECT_EQ(fixture.notifications, 1);

    const auto again = QCoro::waitFor(operations().importLocalMedia(12, "beach.jpg", picked));
    ASSERT_TRUE(again && again->existingFile());
    EXPECT_EQ(again->existingFile()->id, first->createdFile()->id);
    EXPECT_EQ(fixture.notifications, 1); // nothing copied, nobody notified
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.folders.documents() + "/Vantrel/MediaLibrary/Images"),
                            fs::directory_iterator()),
              1);

    const auto forced = QCoro::waitFor(operations().importLocalMedia(12, "beach.jpg", picked, std::nullopt, true));
    ASSERT_TRUE(forced && forced->createdFile());
    EXPECT_NE(forced->createdFile()->id, first->createdFile()->id);
    EXPECT_EQ(library().files().size(), 2u);

    EXPECT_FALSE(QCoro::waitFor(operations().importLocalMedia(3, "gone.jpg", file("gone-dir/x", "") + "-missing")));
}

TEST_F(MediaLibraryOperationsTest, FavouritingAMessageMakesItsRecordFirst) {
    const TransferMessage message = receivedImage("msg-1", file("Downloads/Vantrel/cat.jpg", "meow"));
    EXPECT_TRUE(QCoro::waitFor(operations().toggleFavoriteFile("msg-1")));
    ASSERT_TRUE(library().fileById("msg-1"));
    EXPECT_EQ(library().fileById("msg-1")->localPath, message.localPath);
    EXPECT_TRUE(operations().isFavoriteFile("msg-1"));
    EXPECT_FALSE(QCoro::waitFor(operations().toggleFavoriteFile("msg-1")));
    EXPECT_TRUE(library().fileById("msg-1"));
    EXPECT_FALSE(QCoro::waitFor(operations().toggleFavoriteFile("nothing-known")));

    const MediaPlaylist playlist = QCoro::waitFor(operations().createMediaPlaylist("Cats"));
    const TransferMessage other = receivedImage("msg-2", file("Downloads/Vantrel/dog.jpg", "woof"));
    EXPECT_TRUE(QCoro::waitFor(operations().addFileToPlaylist(playlist.id, other.id)));
    EXPECT_EQ(operations().filesInPlaylist(playlist.id).size(), 1u);
}

TEST_F(MediaLibraryOperationsTest, DeletingALibraryFileTakesItsFileMessagesRelatedRecordsAndPreviews) {
    const TransferMessage message = receivedImage("msg-1", file("Downloads/Vantrel/cat.jpg", "meow"));
    const TransferMessage kept = receivedImage("msg-keep", file("Downloads/Vantrel/keep.jpg", "keep"));
    QCoro::waitFor(operations().ensureMediaFileFromMessage(message, true));
    const std::string preview = fixture.state->mediaPreviews().mediaPreviewFile(message);
    writeBytes(preview, "small cat");
    // A copy of the same content imported into the library: same size and fingerprint.
    QCoro::waitFor(library().updateFile(library().fileById("msg-1")->copyWith(
        {.contentHash = computeContentFingerprint(*message.localPath, 4)})));
    const auto copy = QCoro::waitFor(operations().importLocalMedia(4, "cat.jpg", *message.localPath, std::nullopt, true));
    ASSERT_TRUE(copy && copy->createdFile());
    const MediaPlaylist playlist = QCoro::waitFor(operations().createMediaPlaylist("Cats"));
    QCoro::waitFor(operations().addFileToPlaylist(playlist.id, copy->createdFile()->id));

    QCoro::waitFor(operations().deleteMediaLocalFile("msg-1"));
    EXPECT_FALSE(fs::exists(*message.localPath));
    EXPECT_FALSE(fs::exists(preview));
    // Only the chosen file leaves the disk: the related copy loses its record, not its file.
    EXPECT_TRUE(fs::exists(*copy->createdFile()->localPath));
    EXPECT_TRUE(library().files().empty());
    EXPECT_TRUE(operations().favoriteMediaFiles().empty());
    EXPECT_TRUE(operations().filesInPlaylist(playlist.id).empty());
    EXPECT_FALSE(fixture.state->conversations().findMessageById("msg-1"));
    // The unrelated message and its file stay.
    EXPECT_TRUE(fixture.state->conversations().findMessageById("msg-keep"));
    EXPECT_TRUE(fs::exists(*kept.localPath));

    // A message id without a record: that message alone goes, and a conversation left empty goes too.
    TransferMessage alone = receivedImage("msg-alone", file("Downloads/Vantrel/alone.jpg", "x"));
    alone.contactId = "peer-2";
    fixture.state->conversations().removeMessageRecord("peer-1", "msg-alone");
    fixture.state->conversations().appendMessage(alone);
    QCoro::waitFor(operations().deleteMediaLocalFile("msg-alone"));
    EXPECT_FALSE(fs::exists(*alone.localPath));
    EXPECT_FALSE(fixture.state->conversations().messagesByContact().contains("peer-2"));
}

} // namespace
} // namespace vantrel
