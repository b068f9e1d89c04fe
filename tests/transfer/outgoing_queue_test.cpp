/*
 * Checks how files leave for a peer that cannot be reached, and how inline messages from a
 * rule-breaking peer are stored. The first tests pin the path rules and message ids that sending
 * relies on. The loopback tests then stop one of two linked peers, so a send becomes a queued
 * record with a staged copy, which is later delivered, cancelled or cut short by a stop. The last
 * fixture bypasses the normal send and hands crafted packets straight to a's link, then inspects
 * b's folders and records. Peers are linked before they start and connected after it.
 */
#include "transfer/outgoing_queue.h"

#include <filesystem>

#include <sys/stat.h>

#include "app/app_state_test_access.h"
#include "support/strict_permissions.h"
#include "transfer/live_transfer_control.h"
#include "transfer/transfer_context.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

namespace fs = std::filesystem;

TEST(OutgoingPathRules, MarkersAndSourcePaths) {
    // The marker counts only as a whole folder name, with either kind of separator, so
    // "outgoing_queue_old" does not match.
    EXPECT_TRUE(isQueuedStagingPath("/data/Vantrel/outgoing_queue/a.txt"));
    EXPECT_TRUE(isQueuedStagingPath("C:\\Data\\outgoing_queue\\a.txt"));
    EXPECT_FALSE(isQueuedStagingPath("/data/outgoing_queue_old/a.txt"));
    EXPECT_TRUE(isTemporarySelectionPath("/tmp/x/TessarySelection/a.txt"));
    EXPECT_FALSE(isTemporarySelectionPath("/tmp/x/tessaryselection/a.txt")); // case matters
    // The second argument is the home folder: a container path is foreign only when it lies
    // outside that home, so an app's own container passes.
    EXPECT_TRUE(isForeignAppContainerPath("/Users/u/Library/Containers/other/a.txt", "/Users/u"));
    EXPECT_FALSE(
        isForeignAppContainerPath("/Users/u/Library/Containers/me/a.txt", "/Users/u/Library/Containers/me"));
    // "Library/Containers" does occur here, but after a backslash and a drive letter, so finding
    // that text anywhere in the path is not enough for a match.
    EXPECT_FALSE(isForeignAppContainerPath("C:\\Library/Containers/a.txt", "/home/u"));

    // Each row pairs a selection with the path it resolves to and the path that may be stored in
    // its record. Temporary and staged paths give neither unless the selection carries an original
    // path, as in the fourth row. A carried path wins over the file's own, but in the last row,
    // where it points into the previews folder, it is resolved and still not stored.
    const struct {
        SelectedTransferFile file;
        std::optional<std::string> original;
        std::optional<std::string> persisted;
    } cases[] = {
        {{"/home/u/a.txt", "a.txt", 1, false, "bm", {}}, "/home/u/a.txt", "/home/u/a.txt"},
        {{"/tmp/PellixSelection/a.txt", "a.txt", 1, false, {}, {}}, std::nullopt, std::nullopt},
        {{"/s/outgoing_queue/a.txt", "a.txt", 1, false, {}, {}}, std::nullopt, std::nullopt},
        {{"/s/outgoing_queue/a.txt", "a.txt", 1, false, {}, "/home/u/a.txt"},
         "/home/u/a.txt",
         "/home/u/a.txt"},
        {{"/home/u/a.txt", "a.txt", 1, false, {}, "/app/previews/a.txt"},
         "/app/previews/a.txt",
         std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(resolvedOriginalPath(row.file), row.original) << row.file.path;
        EXPECT_EQ(persistedSourcePath(row.file), row.persisted) << row.file.path;
    }
    // Row 0 carries the bookmark "bm" beside a path that may be stored; row 2 has neither.
    EXPECT_EQ(persistedSourceBookmark(cases[0].file), "bm");
    EXPECT_EQ(persistedSourceBookmark(cases[2].file), std::nullopt);
}

TEST(OutgoingIdsTest, IdsStayUniqueWhenTheClockStandsStill) {
    // The fake clock does not move by itself, so the second id must step past the first: at 1000
    // microseconds the ids are "local-1000" and "local-1001", and entry 2 of a batch is
    // "local-1000-2".
    FakeClock clock;
    OutgoingIds ids(clock);
    const std::int64_t now = clock.now().microsecondsSinceEpoch();
    EXPECT_EQ(ids.next(), "local-" + std::to_string(now));
    EXPECT_EQ(ids.next(), "local-" + std::to_string(now + 1));
    EXPECT_EQ(OutgoingIds::batchId(now, 2), "local-" + std::to_string(now) + "-2");
}

// A file for a peer that cannot be reached waits in the queue, survives a restart of the sender and
// goes out when the peer is back.
TEST(OutgoingQueueLoopback, QueuedFileIsDeliveredAfterReconnectingAndARestart) {
    PeerApp a{"aaaaaa"};
    PeerApp b{"bbbbbb"};
    linkPeers(a, b);
    a.start();
    b.start();
    connectPeers(a, b);
    const std::string bId = b.id();
    const std::string aId = a.id();
    // b goes away after the connection was made; draining the events lets a notice before it
    // sends.
    b.stop();
    drainEvents();

    const std::string content = "queued while offline";
    const std::string path = writeFile(a.fixture.folders.documents() + "/offline.txt", content);
    const SelectedTransferFile file{path, "offline.txt", static_cast<std::int64_t>(content.size()), false, {},
                                    {}};
    // True means the file was taken on, not delivered: the records below are queued. The same file
    // goes twice so that the second staged copy needs a name of its own.
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(bId, file, TransferKind::file)));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(bId, file, TransferKind::file)));
    std::vector<TransferMessage> queued = a.messagesWith(bId);
    ASSERT_EQ(queued.size(), 2u);
    const std::string queueFolder = a.state->testAccess().transfers().queue().outgoingQueueDirectory();
    EXPECT_EQ(queued[0].status, TransferStatus::queued);
    EXPECT_EQ(queued[0].localPath, queueFolder + "/offline.txt");
    EXPECT_EQ(queued[1].localPath, queueFolder + "/offline (1).txt");
    EXPECT_EQ(queued[0].sourcePath, path); // the user's own file is remembered, never the staged copy
    EXPECT_EQ(readFile(queueFolder + "/offline (1).txt"), content);
    // Texts are not queued.
    EXPECT_FALSE(QCoro::waitFor(a.send().sendText(bId, "lost")));

    a.stop();
    drainEvents();
    // Ids follow the clock's microseconds, so moving it on by 1,000,000 of them keeps ids made
    // after the restart apart from the two already stored.
    a.fixture.clock.advance(1000ms);
    a.start();
    // The records come back from storage, still queued, since b is not running yet.
    ASSERT_EQ(a.messagesWith(bId).size(), 2u);
    EXPECT_EQ(a.messagesWith(bId)[0].status, TransferStatus::queued);

    b.start();
    connectPeers(a, b); // the connect drains the queue
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> messages = b.messagesWith(aId);
        return messages.size() == 2 && messages[1].status == TransferStatus::received;
    }));
    // a marks its records as sent in its own time, so b having both files does not yet prove this.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> messages = a.messagesWith(bId);
        return messages.size() == 2 &&
               std::all_of(messages.begin(), messages.end(),
                           [](const TransferMessage& m) { return m.status == TransferStatus::sent; });
    }));
    // There are still two records but under new ids: each drained item replaces its queued record
    // instead of adding to it.
    const std::vector<TransferMessage> sent = a.messagesWith(bId);
    EXPECT_NE(sent[0].id, queued[0].id); // drained items are new messages
    for (const TransferMessage& message : b.messagesWith(aId)) {
        EXPECT_EQ(readFile(*message.localPath), content);
    }
    // Both apps are locals of this test, so they are stopped and their remaining events run before
    // they are destroyed.
    a.stop();
    b.stop();
    drainEvents();
}

// A user's file in a folder of their own that is named like the staging folder is sent from where it is;
// cancelling its queued send keeps it.
TEST(OutgoingQueueLoopback, CancellingAQueuedSendKeepsAUsersFileInAFolderNamedLikeTheQueue) {
    PeerApp a{"aaaaaa"};
    PeerApp b{"bbbbbb"};
    linkPeers(a, b);
    a.start();
    b.start();
    connectPeers(a, b);
    const std::string bId = b.id();
    b.stop();
    drainEvents();

    // By its folder name alone this path satisfies isQueuedStagingPath, so a cancel that deleted
    // whatever carries the marker would delete the user's file.
    fs::create_directories(a.fixture.folders.documents() + "/outgoing_queue");
    const std::string path = writeFile(a.fixture.folders.documents() + "/outgoing_queue/mine.txt", "mine");
    const SelectedTransferFile file{path, "mine.txt", 4, false, {}, {}};
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(bId, file, TransferKind::file)));
    const std::vector<TransferMessage> queued = a.messagesWith(bId);
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued[0].status, TransferStatus::queued);
    // The cancel works from the queued record, and the file on disk is checked after it has ended.
    EXPECT_TRUE(QCoro::waitFor(a.state->testAccess().transfers().liveTransfers().cancelTransfer(queued[0])));
    EXPECT_EQ(a.messagesWith(bId)[0].status, TransferStatus::cancelled);
    EXPECT_EQ(readFile(path), "mine");
    a.stop();
    drainEvents();
}

// The application stops while the queue copies a picked file into its staging folder: the copy's end
// touches nothing of the gone queue, no copy is left that no message records, and the picked file stays.
TEST(OutgoingQueueLifetime, StoppingWhileAFileIsStagedLeavesNoCopyBehind) {
    PeerApp a{"aaaaaa"};
    a.start();
    // A picker's temporary selection that cannot be moved (its folder is read-only), so it is copied in pieces.
    const std::string selectionFolder = a.fixture.folders.temporary() + "/PellixSelection";
    fs::create_directories(selectionFolder);
    const std::string picked = selectionFolder + "/big.bin";
    // 48 MiB take long enough to copy that the stop below can fall in the middle.
    writeFile(picked, std::string(48 << 20, 'v'));
    // Moving a file out of a folder needs write permission on that folder, which 0555 withholds,
    // while reading the file still works.
    ASSERT_EQ(::chmod(selectionFolder.c_str(), 0555), 0);
    const std::string staged =
        a.state->testAccess().transfers().queue().outgoingQueueDirectory() + "/big.bin";

    // Shared with the coroutine, so the flag outlives this function's scope if an assertion
    // returns early.
    auto ended = std::make_shared<bool>(false);
    {
        const StrictPermissions strict;
        // Root ignores permission bits, and the move would then succeed with nothing left to copy
        // in pieces. The folder is made writable again before the skip so that it can be cleaned
        // up.
        if (!strict.bindsThisProcess()) {
            ::chmod(selectionFolder.c_str(), 0755);
            GTEST_SKIP() << "permission bits cannot be made to bind root here";
        }
        // The lambda captures nothing and takes parameters instead: these live in the coroutine's
        // frame, while captures would die with the temporary lambda at the first suspension. The
        // queue is held only by reference, so nothing may use it after the await.
        [](OutgoingQueue& queue, SelectedTransferFile file, std::shared_ptr<bool> done) -> QCoro::Task<> {
            try {
                co_await queue.stageOutgoingSelection(std::move(file));
                ADD_FAILURE() << "the copy went on after the queue was gone";
            } catch (const TaskStopped&) {
                // The copy stops with the queue, and its awaiter learns it.
            }
            *done = true;
        }(a.state->testAccess().transfers().queue(),
                                       SelectedTransferFile{picked, "big.bin", 48 << 20, false, {}, {}},
                                       ended);
        // A staged file with some bytes in it shows that the copy has begun; the flag still being
        // false shows that it has not ended. Only between the two does the stop test anything.
        ASSERT_TRUE(waitUntil([&] { return fs::exists(staged) && fs::file_size(staged) > 0; }));
        ASSERT_FALSE(*ended);
        a.stop();
        // The awaiter resumes through the event loop, so its end has to be waited for after the
        // stop.
        EXPECT_TRUE(waitUntil([&] { return *ended; }));
    }
    ::chmod(selectionFolder.c_str(), 0755);
    EXPECT_FALSE(fs::exists(staged)) << "a staged copy that no message records";
    EXPECT_EQ(fs::file_size(picked), std::uintmax_t{48} << 20);
    drainEvents();
}

// Inline messages written by a peer that does not play by the rules.
class HostileMessagesTest : public TwoPeersTest {
protected:
    // Builds the record as a would hold it, outgoing and addressed to b, but with a name and
    // payload that no sending code has checked. The size of 4 fits the decoded "evil".
    TransferMessage hostileFile(const std::string& id, const std::string& name, const std::string& payload) {
        TransferMessage message;
        message.id = id;
        message.contactId = b.id();
        message.kind = TransferKind::file;
        message.direction = TransferDirection::outgoing;
        message.timestamp = a.fixture.clock.now();
        message.status = TransferStatus::sending;
        message.fileName = name;
        message.bytes = 4;
        message.payloadBase64 = payload;
        return message;
    }
    // Every regular file below `root` whose name contains `marker`.
    static std::vector<std::string> filesNamedLike(const std::string& root, const std::string& marker) {
        // Only file names are matched, not folders. A file written outside `root` is not found
        // here, but it would leave the caller's count too low.
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() &&
                entry.path().filename().string().find(marker) != std::string::npos) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }
};

TEST_F(HostileMessagesTest, NamesAndPayloadsNeverEscapeTheReceiveFolderNorTouchOurRecords) {
    // b's own outgoing message, whose id a peer then reuses.
    EXPECT_TRUE(QCoro::waitFor(b.send().sendText(a.id(), "mine")));
    const TransferMessage mine = b.messagesWith(a.id()).front();
    ASSERT_EQ(mine.direction, TransferDirection::outgoing);

    const std::string good = "ZXZpbA=="; // "evil"
    // The explicit length of 13 (8 characters, the NUL, then ".txt") keeps the NUL inside the
    // name; built from the bare literal, the string would end at "evil-nul".
    const std::vector<TransferMessage> hostile{
        hostileFile("h-1", "../../evil-up.txt", good),
        hostileFile("h-2", "/tmp/evil-absolute.txt", good),
        hostileFile("h-3", "sub/dir/evil-slash.txt", good),
        hostileFile("h-4", std::string("evil-nul\0.txt", 13), good),
        hostileFile("h-5", "..", good),
        hostileFile("h-6", "evil-notbase64.txt", "this is not base64!"),
        hostileFile(mine.id, "evil-reused-id.txt", good),
    };
    for (const TransferMessage& message : hostile) {
        EXPECT_TRUE(QCoro::waitFor(a.link().send(b.id(), MessagePacket{message})));
    }
    // An image group whose attachment names climb out, one of them undecodable.
    TransferMessage group = hostileFile("h-7", "2 images", good);
    group.kind = TransferKind::image;
    // Each attachment also claims a local path on the sender's side, which b must not take over as
    // its own.
    group.attachments = {TransferAttachment{"../../evil-attachment.png", 4, good, "/etc/passwd"},
                         TransferAttachment{"evil-bad.png", 4, "***", "/etc/shadow"}};
    EXPECT_TRUE(QCoro::waitFor(a.link().send(b.id(), MessagePacket{group})));
    // A recall of b's outgoing message is ignored.
    EXPECT_TRUE(QCoro::waitFor(a.link().send(b.id(), MessageRecallPacket{mine.id})));

    // Eight are b's own text, h-1 to h-6 and the group h-7; the message with the reused id adds
    // none. The recall was sent after the group, so the count can be reached before it is handled,
    // hence the drain.
    ASSERT_TRUE(waitUntil([&] { return b.messagesWith(a.id()).size() == 8; }));
    drainEvents();
    const std::string fileFolder =
        b.state->testAccess().transfers().incoming().incomingDirectoryFor(TransferKind::file);
    const std::string imageFolder =
        b.state->testAccess().transfers().incoming().incomingDirectoryFor(TransferKind::image);
    const std::string previews = b.fixture.folders.appSupport() + "/previews";
    const std::vector<std::string> written = filesNamedLike(b.fixture.folders.root(), "evil");
    // The file named ".." is stored too, but under a name without "evil", so it is not among the
    // six.
    EXPECT_EQ(written.size(), 6u); // four files, one attachment and its preview copy
    for (const std::string& path : written) {
        // The parent must equal one of the folders exactly, so "sub/dir/evil-slash.txt" may not
        // create subfolders inside the receive folder either.
        const std::string parent = fs::path(path).parent_path().string();
        EXPECT_TRUE(parent == fileFolder || parent == imageFolder || parent == previews) << path;
    }
    // Neither a payload that cannot be decoded nor a message with a reused id may leave a file,
    // not even an empty one.
    EXPECT_TRUE(filesNamedLike(b.fixture.folders.root(), "notbase64").empty());
    EXPECT_TRUE(filesNamedLike(b.fixture.folders.root(), "reused").empty());

    const std::vector<TransferMessage> messages = b.messagesWith(a.id());
    // Text and status are unchanged after both the reused id and the recall, and the id still
    // occurs once.
    EXPECT_EQ(messages.front().id, mine.id);
    EXPECT_EQ(messages.front().text, "mine");
    EXPECT_EQ(messages.front().status, mine.status);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const TransferMessage& message) { return message.id == mine.id; }),
              1);
    for (const TransferMessage& message : messages) {
        if (message.id == "h-6") {
            EXPECT_EQ(message.status, TransferStatus::failed);
            EXPECT_FALSE(message.localPath.has_value());
        }
        if (message.id == "h-7") {
            EXPECT_EQ(message.status, TransferStatus::failed); // one attachment could not be decoded
            ASSERT_EQ(message.attachments.size(), 2u);
            // Each slash became an underscore and the dots stayed, which turns the climbing path
            // into one plain file name. The good attachment is kept although the group as a whole
            // failed.
            EXPECT_EQ(message.attachments[0].localPath, imageFolder + "/.._.._evil-attachment.png");
            EXPECT_EQ(readFile(imageFolder + "/.._.._evil-attachment.png"), "evil");
            EXPECT_FALSE(message.attachments[1].localPath.has_value()); // never the sender's path
        }
        // Covers h-1 to h-5. The final names are left open; what counts is that each file lies
        // below the receive folder with its content whole.
        if (message.id.starts_with("h-") && message.id != "h-6" && message.id != "h-7") {
            EXPECT_EQ(message.status, TransferStatus::received) << message.id;
            ASSERT_TRUE(message.localPath.has_value());
            EXPECT_TRUE(message.localPath->starts_with(fileFolder + "/")) << *message.localPath;
            EXPECT_EQ(readFile(*message.localPath), "evil");
        }
    }
}

} // namespace
} // namespace vantrel::transfer_test
