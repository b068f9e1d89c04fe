#include "app/media_library_operations.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/player_sessions.h"
#include "media/content_fingerprint.h"
#include "media/media_state_fixture.h"
#include "state/conversations.h"
#include "storage/media_previews.h"
#include "support/strict_permissions.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/transfer_engine.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::readBytes;
using media_test::writeBytes;

class MediaLibraryOperationsTest : public ::testing::Test {
protected:
    MediaLibraryOperations& operations() { return fixture.state->testAccess().mediaLibraryOperations(); }
    MediaLibraryService& library() { return fixture.state->testAccess().mediaLibrary(); }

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
        fixture.state->testAccess().conversations().appendMessage(message);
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
    const std::string preview = fixture.state->testAccess().mediaPreviews().mediaPreviewFile(message);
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
    EXPECT_FALSE(fixture.state->testAccess().conversations().findMessageById("msg-1"));
    // The unrelated message and its file stay.
    EXPECT_TRUE(fixture.state->testAccess().conversations().findMessageById("msg-keep"));
    EXPECT_TRUE(fs::exists(*kept.localPath));

    // A message id without a record: that message alone goes, and a conversation left empty goes too.
    TransferMessage alone = receivedImage("msg-alone", file("Downloads/Vantrel/alone.jpg", "x"));
    alone.contactId = "peer-2";
    fixture.state->testAccess().conversations().removeMessageRecord("peer-1", "msg-alone");
    fixture.state->testAccess().conversations().appendMessage(alone);
    QCoro::waitFor(operations().deleteMediaLocalFile("msg-alone"));
    EXPECT_FALSE(fs::exists(*alone.localPath));
    EXPECT_FALSE(fixture.state->testAccess().conversations().messagesByContact().contains("peer-2"));
}

// A file that cannot be deleted (its folder is read-only) is told, and it stops the deletion: its
// record, its favourite, its message and its preview stay, so it can be tried again. Nothing known by
// the id (a drive file's temporary record) is told as nothing done.
TEST_F(MediaLibraryOperationsTest, AFileThatCannotBeDeletedKeepsItsRecords) {
    const TransferMessage message = receivedImage("msg-1", file("Downloads/Vantrel/locked/cat.jpg", "meow"));
    const TransferMessage alone = receivedImage("msg-alone", file("Downloads/Vantrel/locked/alone.jpg", "x"));
    QCoro::waitFor(operations().ensureMediaFileFromMessage(message, true));
    const std::string preview = fixture.state->testAccess().mediaPreviews().mediaPreviewFile(message);
    writeBytes(preview, "small cat");
    const fs::path locked = fs::path(*message.localPath).parent_path();
    {
        StrictPermissions strict;
        if (!strict.bindsThisProcess()) {
            GTEST_SKIP() << "permission bits do not bind this process";
        }
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("msg-1")), MediaDeleteOutcome::fileKept);
        EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("msg-alone")), MediaDeleteOutcome::fileKept);
        fs::permissions(locked, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::exists(*message.localPath));
    EXPECT_TRUE(library().fileById("msg-1"));
    EXPECT_TRUE(operations().isFavoriteFile("msg-1"));
    EXPECT_TRUE(fixture.state->testAccess().conversations().findMessageById("msg-1"));
    EXPECT_TRUE(fixture.state->testAccess().conversations().findMessageById("msg-alone"));
    EXPECT_TRUE(fs::exists(preview));

    EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("msg-1")), MediaDeleteOutcome::deleted);
    EXPECT_FALSE(fs::exists(*message.localPath));
    EXPECT_FALSE(library().fileById("msg-1"));
    EXPECT_FALSE(fixture.state->testAccess().conversations().findMessageById("msg-1"));
    EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("cloud_play_item-1")), MediaDeleteOutcome::nothingFound);
}

// A message with several files is deleted whole or not at all: when a later file cannot go (its folder
// is read-only), the earlier ones stay with it, and no entry is left set aside beside them. One of
// them gone meanwhile does not stop the delete.
TEST_F(MediaLibraryOperationsTest, AGroupWithAFileThatCannotBeDeletedKeepsEveryFile) {
    const std::string first = file("Downloads/Vantrel/open/one.jpg", "one");
    const std::string second = file("Downloads/Vantrel/locked/two.jpg", "two");
    TransferMessage group = receivedImage("msg-group", first);
    group.localPath.reset();
    group.attachments = {TransferAttachment{.name = "one.jpg", .bytes = 3, .localPath = first},
                         TransferAttachment{.name = "two.jpg", .bytes = 3, .localPath = second}};
    fixture.state->testAccess().conversations().replaceMessage(group.contactId, group.id, group);
    const fs::path locked = fs::path(second).parent_path();
    {
        StrictPermissions strict;
        if (!strict.bindsThisProcess()) {
            GTEST_SKIP() << "permission bits do not bind this process";
        }
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("msg-group")), MediaDeleteOutcome::fileKept);
        fs::permissions(locked, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::exists(first)) << "the file before the one that could not go is kept";
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(first).parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fixture.state->testAccess().conversations().findMessageById("msg-group"));

    fs::remove(first);
    EXPECT_EQ(QCoro::waitFor(operations().deleteMediaLocalFile("msg-group")), MediaDeleteOutcome::deleted);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fixture.state->testAccess().conversations().findMessageById("msg-group"));
}

// The mini player never goes on with a deleted file: it closes when it shows the file or queues it,
// and stays for the deletion of any other file.
TEST_F(MediaLibraryOperationsTest, DeletingAFileTheMiniPlayerShowsOrQueuesClosesIt) {
    const auto record = [this](const std::string& id) {
        const std::string path = file("Music/" + id + ".mp3", id);
        const MediaFileRef made{.id = id, .displayName = id + ".mp3", .kind = MediaFileKind::audio,
                                .bytes = static_cast<std::int64_t>(id.size()), .localPath = path,
                                .createdAt = DateTime::fromMicrosecondsSinceEpoch(1)};
        QCoro::waitFor(library().updateFile(made));
        return made;
    };
    struct Case {
        const char* name;
        const char* shown;
        std::vector<const char*> queued;
        bool closes;
    };
    const std::vector<Case> cases{
        {"the file shown", "doomed", {}, true},
        {"a file of the queue", "kept", {"kept", "doomed"}, true},
        {"another file", "kept", {"kept", "other"}, false},
    };
    PlayerSessions& players = fixture.state->testAccess().playerSessions();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const MediaFileRef doomed = record("doomed");
        std::vector<MediaFileRef> queue;
        for (const char* id : each.queued) {
            queue.push_back(record(id));
        }
        players.setMiniPlayerSession(record(each.shown), true, queue);
        QCoro::waitFor(operations().deleteMediaLocalFile(doomed.id));
        EXPECT_FALSE(library().fileById(doomed.id));
        EXPECT_EQ(players.miniPlayerSession().has_value(), !each.closes);
        players.clearMiniPlayerSession();
    }
}

// The application stops (SIGTERM, SIGINT, the window closed) right after a change: the change is in the
// library file, complete, with no temporary file left beside it.
TEST_F(MediaLibraryOperationsTest, AChangeMadeJustBeforeTheApplicationStopsIsKept) {
    const std::string song = file("Music/late.mp3", "late song");
    const MediaFileRef late{.id = "late", .displayName = "late.mp3", .kind = MediaFileKind::audio, .bytes = 9,
                            .localPath = song, .realPath = song,
                            .createdAt = DateTime::fromMicrosecondsSinceEpoch(1)};
    {
        QCoro::Task<> unfinished = library().updateFile(late); // its write has not run yet
        fixture.state->dispose();
    }
    fixture.state.reset();
    const std::string appSupport = fixture.folders.appSupport();
    MediaLibraryService fresh([appSupport] { return appSupport; }, fixture.clock);
    QCoro::waitFor(fresh.load());
    ASSERT_TRUE(fresh.fileById("late"));
    EXPECT_EQ(fresh.fileById("late")->localPath, song);
    for (const auto& entry : fs::directory_iterator(appSupport)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("media_library.json.tmp-")) << entry.path();
    }
}

// A sent message keeps the path the user picked: deleting the library record made from it removes the
// records and messages, never the user's file or folder; the application's own outgoing copy goes, as
// when the message itself is deleted. The confirmation knows which of the two it is.
TEST_F(MediaLibraryOperationsTest, DeletingASentItemKeepsTheUsersOriginal) {
    const std::string folder = fixture.folders.root() + "/Projects/holiday";
    writeBytes(folder + "/day1/beach.jpg", "sand");
    writeBytes(folder + "/notes.txt", "sun");
    const std::string song = file("Music/song.mp3", "la la la");
    const std::string ownCopy = file("AppSupport/outgoing_queue/pasted.png", "pixels");
    struct Case {
        const char* id;
        TransferKind kind;
        std::string path;
        bool kept;
    };
    const std::vector<Case> cases{
        {"sent-folder", TransferKind::folderZip, folder, true},
        {"sent-file", TransferKind::file, song, true},
        {"sent-own-copy", TransferKind::image, ownCopy, false},
    };
    for (const Case& each : cases) {
        TransferMessage message;
        message.id = each.id;
        message.contactId = "peer-1";
        message.kind = each.kind;
        message.direction = TransferDirection::outgoing;
        message.status = TransferStatus::sent;
        message.fileName = fs::path(each.path).filename().string();
        message.localPath = each.path;
        message.sourcePath = each.path;
        fixture.state->testAccess().conversations().appendMessage(message);
        ASSERT_TRUE(QCoro::waitFor(operations().ensureMediaFileFromMessage(message)));
    }
    for (const Case& each : cases) {
        SCOPED_TRACE(each.id);
        EXPECT_EQ(operations().deletingKeepsFile(each.id), each.kept);
        QCoro::waitFor(operations().deleteMediaLocalFile(each.id));
        EXPECT_EQ(fs::exists(each.path), each.kept);
        EXPECT_FALSE(library().fileById(each.id));
        EXPECT_FALSE(fixture.state->testAccess().conversations().findMessageById(each.id));
    }
    EXPECT_EQ(readBytes(folder + "/day1/beach.jpg"), "sand");
    EXPECT_EQ(readBytes(folder + "/notes.txt"), "sun");
    EXPECT_EQ(readBytes(song), "la la la");

    // The same for a library record whose message is already gone.
    writeBytes(song, "la la la");
    TransferMessage sent;
    sent.id = "sent-gone";
    sent.contactId = "peer-1";
    sent.kind = TransferKind::audio;
    sent.direction = TransferDirection::outgoing;
    sent.fileName = "song.mp3";
    sent.localPath = song;
    library().upsertFromMessage(sent, "", std::nullopt, std::nullopt);
    EXPECT_TRUE(operations().deletingKeepsFile("sent-gone"));
    QCoro::waitFor(operations().deleteMediaLocalFile("sent-gone"));
    EXPECT_FALSE(library().fileById("sent-gone"));
    EXPECT_EQ(readBytes(song), "la la la");

    // A received file is the application's: it goes.
    const TransferMessage received = receivedImage("got", file("Downloads/Vantrel/got.jpg", "mine"));
    QCoro::waitFor(operations().ensureMediaFileFromMessage(received));
    EXPECT_FALSE(operations().deletingKeepsFile("got"));
    QCoro::waitFor(operations().deleteMediaLocalFile("got"));
    EXPECT_FALSE(fs::exists(*received.localPath));
}

// A received video imported into the library, whose download the user then deletes: opening the
// message (or the play queue, or a thumbnail) looks for the file by name, and the library's copy shares
// its name and size. The message is never pointed at that copy, so deleting the conversation leaves
// the library's file.
TEST_F(MediaLibraryOperationsTest, AnImportedVideoOutlivesItsDownloadAndItsConversation) {
    TransferMessage video = receivedImage("msg-video", file("Downloads/Vantrel/clip.mp4", "moving pictures"));
    video.kind = TransferKind::video;
    fixture.state->testAccess().conversations().replaceMessage("peer-1", video.id, video);
    const auto imported = QCoro::waitFor(operations().importLocalMedia(15, "clip.mp4", *video.localPath));
    ASSERT_TRUE(imported && imported->createdFile());
    const std::string libraryCopy = *imported->createdFile()->localPath;
    ASSERT_EQ(libraryCopy, fixture.folders.documents() + "/Vantrel/MediaLibrary/Videos/clip.mp4");
    fs::remove(*video.localPath);

    QCoro::waitFor(fixture.state->facades().conversations.openMessageFile(video));
    EXPECT_EQ(fixture.state->testAccess().conversations().messageFor("peer-1", "msg-video")->localPath,
              video.localPath);

    QCoro::waitFor(fixture.state->facades().conversations.deleteConversation("peer-1"));
    EXPECT_EQ(readBytes(libraryCopy), "moving pictures");
}

// A message may already point at the library's copy of its file (a store whose paths were repaired by
// an earlier run): neither a peer's recall of it nor deleting its conversation deletes that copy, while
// the received files of the conversation still go.
TEST_F(MediaLibraryOperationsTest, AConversationNeverDeletesTheLibrarysFiles) {
    const std::string recalledCopy = file("Documents/Vantrel/MediaLibrary/Videos/recalled.mp4", "recalled");
    const std::string deletedCopy = file("Documents/Vantrel/MediaLibrary/Images/kept.jpg", "kept");
    const std::string received = file("Downloads/Vantrel/received.jpg", "received");
    TransferMessage recalled = receivedImage("msg-recalled", recalledCopy);
    receivedImage("msg-kept", deletedCopy);
    receivedImage("msg-received", received);

    QCoro::waitFor(
        fixture.state->testAccess().transfers().incoming().handleIncomingRecall("peer-1", recalled.id));
    EXPECT_FALSE(fixture.state->testAccess().conversations().messageFor("peer-1", recalled.id));
    EXPECT_EQ(readBytes(recalledCopy), "recalled");

    QCoro::waitFor(fixture.state->facades().conversations.deleteConversation("peer-1"));
    EXPECT_TRUE(fixture.state->testAccess().conversations().messagesFor("peer-1").empty());
    EXPECT_EQ(readBytes(deletedCopy), "kept");
    EXPECT_FALSE(fs::exists(received));
}

} // namespace
} // namespace vantrel
