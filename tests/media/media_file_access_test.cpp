/*
 * Runs the sharing, chat queue and thumbnail code against a full application state whose messenger
 * is joined to a fake host inside the test. Calls leave through the fixture's messenger and reach
 * the host's handler, which records or holds them; the test then inspects or answers them. Media
 * files are really written below the fixture's root, so checks of size and existence meet real
 * files. In both test classes the fixture is declared before the host, because members are built
 * in that order and the host needs the fixture's messenger.
 */
#include "app/media_file_access.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/app_state_test_access.h"
#include "engine/method_channel.h"
#include "media/media_state_fixture.h"
#include "state/conversations.h"
#include "media/library_previews.h"
#include "storage/media_previews.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using media_test::writeBytes;

// The host's end of "tessary/file_actions": records "share" calls and answers them as told.
struct ShareHost {
    // The handler captures this, so the host must stay at the same address for as long as calls
    // can arrive.
    explicit ShareHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    // Other methods are refused before anything is recorded, so the size of calls
                    // counts share calls alone.
                    if (call.method != "share") {
                        result->notImplemented();
                        return;
                    }
                    // Recorded before fail is looked at, so a call answered with an error is
                    // counted too.
                    calls.push_back(call.arguments);
                    if (fail) {
                        result->error("boom", "no clipboard");
                    } else {
                        result->success(answer);
                    }
                });
    }

    engine::BinaryMessenger host;
    // An EncodableValue and not a bool, so that a test can also answer with the wrong type, such
    // as a text.
    engine::EncodableValue answer = true;
    bool fail = false;
    std::vector<engine::EncodableValue> calls;
};

class MediaFileAccessTest : public ::testing::Test {
protected:
    MediaFileAccess& access() { return fixture.state->testAccess().mediaFiles(); }

    // Puts a file on disk and appends an incoming message for it to the conversation of peer-1.
    // The file must be written first, since file_size throws for a missing path. The size then
    // fits the content: "first.mp3" gives "content of first.mp3", 20 bytes. Messages are appended
    // in call order, which the queue test relies on.
    TransferMessage received(const std::string& id, TransferKind kind, const std::string& name,
                             TransferStatus status = TransferStatus::received) {
        const std::string path = fixture.folders.root() + "/Downloads/Vantrel/" + name;
        writeBytes(path, "content of " + name);
        TransferMessage message;
        message.id = id;
        message.contactId = "peer-1";
        message.kind = kind;
        message.direction = TransferDirection::incoming;
        message.status = status;
        message.fileName = name;
        message.bytes = static_cast<std::int64_t>(fs::file_size(path));
        message.localPath = path;
        fixture.state->testAccess().conversations().appendMessage(message);
        return message;
    }

    media_test::MediaStateFixture fixture;
    ShareHost host{fixture.messenger};
};

TEST_F(MediaFileAccessTest, SharingSendsEveryPathAndTheNameAndReportsOnlyATrueAnswer) {
    // waitFor runs an event loop until the task is done, so the host's answer can arrive while the
    // test waits.
    EXPECT_TRUE(QCoro::waitFor(access().shareFilePaths({"/a/one.png", "/a/two.mp3"}, "first.png")));
    ASSERT_EQ(host.calls.size(), 1u);
    const engine::EncodableValue& arguments = host.calls.front();
    // "path" carries the first entry of the list next to the full "paths", and "name" is passed on
    // as given, though here it matches neither file.
    EXPECT_EQ(*arguments.find("path")->asString(), "/a/one.png");
    ASSERT_TRUE(arguments.find("paths")->asList());
    EXPECT_EQ(arguments.find("paths")->asList()->size(), 2u);
    EXPECT_EQ(*arguments.find("name")->asString(), "first.png");

    host.answer = false;
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    // A text is not a boolean true, so it counts as a failed share just like false or an error.
    host.answer = engine::EncodableValue("yes");
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    host.fail = true;
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({"/a/one.png"}, "one.png")));
    // Nothing to share never reaches the host.
    EXPECT_FALSE(QCoro::waitFor(access().shareFilePaths({}, "none")));
    // The four calls are those answered with true, false, "yes" and the error; the empty list
    // added none.
    EXPECT_EQ(host.calls.size(), 4u);
}

TEST_F(MediaFileAccessTest, TheChatQueueHoldsTheConversationsPlayableMessagesInOrder) {
    received("a1", TransferKind::audio, "first.mp3");
    received("i1", TransferKind::image, "photo.jpg");
    received("f1", TransferKind::file, "second.ogg"); // a plain file named as audio counts
    // Its file is on disk like the others, so it is the pending status that keeps it out of the
    // queue.
    received("v1", TransferKind::video, "pending.mp4", TransferStatus::pending);
    const TransferMessage video = received("v2", TransferKind::video, "clip.webm");

    const std::vector<MediaFileRef> queue = QCoro::waitFor(access().playableChatQueueAround(video));
    std::vector<std::string> ids;
    for (const MediaFileRef& file : queue) {
        ids.push_back(file.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "f1", "v2"}));
    // The message says file, but the queue entry f1 takes its kind from the audio name second.ogg.
    EXPECT_EQ(queue[1].kind, MediaFileKind::audio);
    // Each became a library record on the way.
    EXPECT_TRUE(fixture.state->testAccess().mediaLibrary().fileById("f1"));
}

TEST_F(MediaFileAccessTest, AMessageWhoseFileIsGoneGivesAnEmptyChatQueue) {
    const TransferMessage gone = received("a1", TransferKind::audio, "gone.mp3");
    // The message keeps its path and stays in the conversation; only the file goes, so the empty
    // queue comes from the missing file.
    fs::remove(*gone.localPath);
    EXPECT_TRUE(QCoro::waitFor(access().playableChatQueueAround(gone)).empty());
}

// The host's thumbnail renderer, answering only when told (a render takes up to seconds).
struct HeldThumbnailHost {
    // One unanswered call. Holding the result sink keeps the caller waiting until finishAll
    // answers it.
    struct Render {
        std::string outputPath;
        std::unique_ptr<engine::MethodResultSink> result;
    };

    explicit HeldThumbnailHost(engine::BinaryMessenger& app) {
        engine::BinaryMessenger::connectEnds(app, host);
        engine::MethodChannel(host, "tessary/file_actions")
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResultSink> result) {
                    if (call.method != "generateVideoThumbnail") {
                        result->notImplemented();
                        return;
                    }
                    renders.push_back({*call.arguments.find("outputPath")->asString(), std::move(result)});
                });
    }

    // Each output file is written before its success is reported, because the caller may look for
    // it as soon as it is answered. Clearing the list afterwards keeps a later call from answering
    // the same sinks twice.
    void finishAll() {
        for (Render& render : renders) {
            writeBytes(render.outputPath, "jpeg");
            render.result->success(true);
        }
        renders.clear();
    }

    engine::BinaryMessenger host;
    std::vector<Render> renders;
};

class MediaThumbnailWriteBackTest : public ::testing::Test {
protected:
    MediaLibraryService& library() { return fixture.state->testAccess().mediaLibrary(); }
    LibraryPreviews& previews() { return fixture.state->testAccess().libraryPreviews(); }

    // Writes the file and builds a matching record, but does not add it to the library; a test
    // that wants it stored calls updateFile itself.
    MediaFileRef video(const std::string& id) {
        const std::string path = fixture.folders.root() + "/Videos/" + id + ".mp4";
        writeBytes(path, "frames of " + id);
        return MediaFileRef{.id = id, .displayName = id + ".mp4", .kind = MediaFileKind::video,
                            .bytes = static_cast<std::int64_t>(fs::file_size(path)), .localPath = path,
                            .realPath = path, .createdAt = DateTime::fromMicrosecondsSinceEpoch(1),
                            .availability = MediaFileAvailability::available};
    }

    // Loads a second service from the same folder, so the ids are those that reached the disk and
    // not those the running service holds in memory.
    std::vector<std::string> storedIds() {
        MediaLibraryService fresh([this] { return fixture.folders.appSupport(); }, fixture.clock);
        QCoro::waitFor(fresh.load());
        std::vector<std::string> ids;
        for (const MediaFileRef& each : fresh.files()) {
            ids.push_back(each.id);
        }
        return ids;
    }

    media_test::MediaStateFixture fixture;
    HeldThumbnailHost host{fixture.messenger};
};

// A render waits for the host: what the library holds after it is what counts. A record deleted
// meanwhile stays deleted, a relocation made meanwhile stays, and a cloud file played from its
// temporary copy (never a library record) is not stored.
TEST_F(MediaThumbnailWriteBackTest, ARenderUpdatesOnlyTheRecordAsItIsAfterTheWait) {
    const MediaFileRef deleted = video("deleted");
    const MediaFileRef relocated = video("relocated");
    MediaFileRef cloudPlay = video("cloud-play");
    cloudPlay.isTemporary = true;
    cloudPlay.availability = MediaFileAvailability::temporary;
    QCoro::waitFor(library().updateFile(deleted));
    QCoro::waitFor(library().updateFile(relocated));

    // A task starts running when it is created, so all three renders can be under way before any
    // of them is waited for.
    QCoro::Task<std::optional<std::string>> first = previews().resolveMediaLibraryThumbnailPath(deleted);
    QCoro::Task<std::optional<std::string>> second = previews().resolveMediaLibraryThumbnailPath(relocated);
    QCoro::Task<std::optional<std::string>> third = previews().resolveMediaLibraryThumbnailPath(cloudPlay);
    // The deletion and the move below must happen while all three renders are held, otherwise a
    // late one would start from the changed library and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return host.renders.size() == 3; }, 5000));

    QCoro::waitFor(library().deleteFileRecords({"deleted"}));
    const std::string newPlace = fixture.folders.root() + "/Moved/relocated.mp4";
    // Same content as the file made by video("relocated"), so the old byte count passed to
    // relocateFile still fits.
    writeBytes(newPlace, "frames of relocated");
    QCoro::waitFor(library().relocateFile("relocated", newPlace, relocated.bytes));
    host.finishAll();
    // The callers get a preview path even for the deleted and the temporary file; only the library
    // record is left alone.
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_EQ(QCoro::waitFor(second), fixture.state->testAccess().mediaPreviews().libraryPreviewFile("relocated"));
    EXPECT_TRUE(QCoro::waitFor(third));

    EXPECT_FALSE(library().fileById("deleted"));
    EXPECT_FALSE(library().fileById("cloud-play"));
    // The render was started with a record holding the old path. Storing that record with a
    // preview added would undo the move, so the new path and the preview must both be present
    // here.
    const MediaFileRef kept = *library().fileById("relocated");
    EXPECT_EQ(kept.localPath, newPlace);
    EXPECT_EQ(kept.previewPath, fixture.state->testAccess().mediaPreviews().libraryPreviewFile("relocated"));
    EXPECT_EQ(storedIds(), std::vector<std::string>{"relocated"});

    // A temporary copy that is gone is not recorded as a moved library file either.
    fs::remove(*cloudPlay.localPath);
    // With its file gone the temporary record resolves to nothing, and the attempt must leave
    // neither a record in memory nor one on disk.
    EXPECT_FALSE(QCoro::waitFor(previews().resolveReadableMediaFile(cloudPlay)));
    EXPECT_FALSE(library().fileById("cloud-play"));
    EXPECT_EQ(storedIds(), std::vector<std::string>{"relocated"});
}

} // namespace
} // namespace vantrel
