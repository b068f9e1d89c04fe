#include <filesystem>
#include <utility>

#include "app/app_state_test_access.h"
#include "transfer/forwarding_peer_link.h"
#include "transfer/two_peers_fixture.h"

namespace vantrel::transfer_test {
namespace {

TEST_F(TwoPeersTest, TextsAndClipboardTextsArriveAndAreAccepted) {
    EXPECT_FALSE(QCoro::waitFor(a.send().sendText(b.id(), " \t\n ")));
    EXPECT_TRUE(a.messagesWith(b.id()).empty()); // a blank text records nothing

    EXPECT_TRUE(QCoro::waitFor(a.send().sendText(b.id(), "  hello there \n")));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendClipboard(b.id(), "")));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendClipboard(b.id(), "  copied  ")));

    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].kind, TransferKind::text);
    EXPECT_EQ(sent[0].text, "hello there");
    EXPECT_EQ(sent[1].kind, TransferKind::clipboard);
    EXPECT_EQ(sent[1].text, "");
    EXPECT_EQ(sent[2].text, "  copied  "); // clipboard texts go exactly as given
    for (const TransferMessage& message : sent) {
        EXPECT_EQ(message.status, TransferStatus::sent);
        EXPECT_EQ(message.direction, TransferDirection::outgoing);
        EXPECT_TRUE(message.id.starts_with("local-"));
    }
    EXPECT_NE(sent[0].id, sent[1].id);

    const std::vector<TransferMessage> received = receivedByB(3);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].id, sent[i].id);
        EXPECT_EQ(received[i].kind, sent[i].kind);
        EXPECT_EQ(received[i].text, sent[i].text);
        EXPECT_EQ(received[i].direction, TransferDirection::incoming);
        EXPECT_EQ(received[i].status, TransferStatus::received);
        EXPECT_EQ(received[i].contactId, a.id());
    }
    EXPECT_EQ(b.state->testAccess().conversations().unreadCountFor(a.id()), 3);
    EXPECT_TRUE(b.state->testAccess().conversations().conversationIds().contains(a.id()));
    // Every stored text is answered with an acceptance.
    EXPECT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", sent[2].id, "accepted=true"}); }));
}

TEST_F(TwoPeersTest, UnreachablePeerGetsNoTextAndNothingIsRecorded) {
    EXPECT_FALSE(QCoro::waitFor(a.send().sendText("ts-windows-nobody", "hello")));
    EXPECT_FALSE(QCoro::waitFor(a.send().sendClipboard("ts-windows-nobody", "hello")));
    EXPECT_TRUE(a.messagesWith("ts-windows-nobody").empty());
}

TEST_F(TwoPeersTest, InlineFilesOfUpToOneMebibyteArriveByteForByte) {
    const std::string content = randomBytes(SendOperations::kInlineLimit, 1);
    const std::string path = sourceFile("report.bin", content);
    // The declared size is wrong on purpose: the file's real length decides and is what goes out.
    SelectedTransferFile file = selection(path, "report.bin");
    file.bytes = 10;
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), file, TransferKind::file)));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "report.bin"), TransferKind::file)));

    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, TransferStatus::sent);
    EXPECT_EQ(sent[0].bytes, SendOperations::kInlineLimit);
    EXPECT_EQ(sent[0].localPath, path);
    EXPECT_EQ(sent[0].sourcePath, path);
    EXPECT_TRUE(sent[0].payloadBase64.has_value()); // kept as cache after the send
    EXPECT_TRUE(a.state->testAccess().conversations().conversationIds().contains(b.id()));

    const std::vector<TransferMessage> received = receivedByB(2);
    const std::string folder = b.state->testAccess().transfers().incoming().incomingDirectoryFor(TransferKind::file);
    ASSERT_EQ(received[0].status, TransferStatus::received);
    ASSERT_EQ(received[1].status, TransferStatus::received);
    EXPECT_EQ(received[0].localPath, folder + "/report.bin");
    EXPECT_EQ(received[1].localPath, folder + "/report (1).bin"); // the first one is never overwritten
    EXPECT_FALSE(received[0].payloadBase64.has_value());
    EXPECT_EQ(received[0].bytes, SendOperations::kInlineLimit);
    EXPECT_EQ(readFile(folder + "/report.bin"), content);
    EXPECT_EQ(readFile(folder + "/report (1).bin"), content);
    EXPECT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", sent[1].id, "accepted=true"}); }));
    EXPECT_EQ(a.messagesWith(b.id())[1].status, TransferStatus::sent);
}

TEST_F(TwoPeersTest, TheSendChainRunsOneTransferAtATimeAndSkipsADeletedMessage) {
    const std::string big = sourceFile("big.bin", randomBytes(64 * SendOperations::kInlineLimit, 3));
    const std::string small = sourceFile("small.txt", "small");

    QCoro::Task<bool> first = a.send().sendFile(b.id(), selection(big, "big.bin"), TransferKind::file);
    QCoro::Task<bool> second = a.send().sendFile(b.id(), selection(small, "small.txt"), TransferKind::file);
    // Both are recorded at once; the small file is deleted before its turn comes.
    ASSERT_EQ(a.messagesWith(b.id()).size(), 2u);
    const std::string bigId = a.messagesWith(b.id())[0].id;
    const std::string smallId = a.messagesWith(b.id())[1].id;
    EXPECT_EQ(a.messagesWith(b.id())[1].status, TransferStatus::sending);
    a.state->testAccess().conversations().removeMessageRecord(b.id(), smallId);

    // The small file's turn comes only after the big one is done: a new failed record of it.
    std::optional<TransferStatus> bigWhenSmallFailed;
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> messages = a.messagesWith(b.id());
        if (messages.size() == 2 && messages[1].status == TransferStatus::failed) {
            bigWhenSmallFailed = messages[0].status;
        }
        return bigWhenSmallFailed.has_value();
    }));
    EXPECT_EQ(bigWhenSmallFailed, TransferStatus::sent);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_FALSE(QCoro::waitFor(std::move(second)));
    const std::vector<TransferMessage> messages = a.messagesWith(b.id());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, bigId);
    EXPECT_NE(messages[1].id, smallId);
    EXPECT_EQ(messages[1].fileName, "small.txt");
    drainEvents();
    ASSERT_EQ(b.messagesWith(a.id()).size(), 1u); // only the big file reached the peer
    EXPECT_EQ(b.messagesWith(a.id())[0].id, bigId);
}

TEST_F(TwoPeersTest, BatchesShareOneTimeAndArriveInOrder) {
    std::vector<SelectedTransferFile> files;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "part" + std::to_string(i) + ".txt";
        files.push_back(selection(sourceFile(name, "part " + std::to_string(i)), name));
    }
    const std::vector<bool> results = QCoro::waitFor(a.send().sendFiles(b.id(), files, TransferKind::file));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 3u);
    const std::string base = sent[0].id.substr(0, sent[0].id.size() - 2);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].id, base + "-" + std::to_string(i));
        EXPECT_EQ(sent[i].timestamp, sent[0].timestamp.addMilliseconds(static_cast<std::int64_t>(i)));
        EXPECT_EQ(sent[i].status, TransferStatus::sent);
    }
    const std::vector<TransferMessage> received = receivedByB(3);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].id, sent[i].id);
        EXPECT_EQ(readFile(*received[i].localPath), "part " + std::to_string(i));
    }
    // One file alone is a plain send: no batch suffix.
    EXPECT_EQ(QCoro::waitFor(a.send().sendFiles(b.id(), {files[0]}, TransferKind::file)),
              std::vector<bool>{true});
    EXPECT_EQ(a.messagesWith(b.id()).back().id.find('-', 6), std::string::npos);
}

TEST_F(TwoPeersTest, ImageGroupsArriveAsOneMessageWithEveryImageWritten) {
    const std::vector<std::string> contents{
        randomBytes(1000, 4), randomBytes(SendOperations::kInlineLimit, 5), randomBytes(3000, 6)};
    std::vector<SelectedTransferFile> images;
    images.push_back(selection(sourceFile("one.png", contents[0]), "one.png"));
    images.push_back(selection(sourceFile("two.jpg", contents[1]), "two.jpg"));
    // Same name as the first image, other content: both must be kept.
    images.push_back(selection(sourceFile("other.png", contents[2]), "one.png"));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendImageGroup(b.id(), images)));

    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, TransferKind::image);
    EXPECT_EQ(sent[0].status, TransferStatus::sent);
    EXPECT_EQ(sent[0].fileName, "3 张图片");
    ASSERT_EQ(sent[0].attachments.size(), 3u);
    // After the send every image points at a file of its own content: the application's preview copy, or,
    // for the two pictures of one name, whose copies would be one file, the file that was sent.
    for (std::size_t i = 0; i < 3; ++i) {
        const TransferAttachment& attachment = sent[0].attachments[i];
        ASSERT_TRUE(attachment.localPath.has_value());
        EXPECT_EQ(readFile(*attachment.localPath), contents[i]) << *attachment.localPath;
    }
    EXPECT_NE(sent[0].attachments[1].localPath->find("/previews/"), std::string::npos);

    const std::vector<TransferMessage> received = receivedByB(1);
    ASSERT_EQ(received[0].status, TransferStatus::received);
    ASSERT_EQ(received[0].attachments.size(), 3u);
    const std::string folder = b.state->testAccess().transfers().incoming().incomingDirectoryFor(TransferKind::image);
    const std::vector<std::string> names{"one.png", "two.jpg", "one (1).png"};
    for (std::size_t i = 0; i < 3; ++i) {
        const TransferAttachment& attachment = received[0].attachments[i];
        EXPECT_EQ(attachment.localPath, folder + "/" + names[i]);
        EXPECT_FALSE(attachment.payloadBase64.has_value());
        EXPECT_EQ(readFile(folder + "/" + names[i]), contents[i]);
    }
    EXPECT_EQ(received[0].localPath, folder + "/one.png");

    // One image: the localised single title.
    EXPECT_TRUE(QCoro::waitFor(a.send().sendImageGroup(b.id(), {images[0]})));
    EXPECT_EQ(a.messagesWith(b.id()).back().fileName, "Image");
}

TEST_F(TwoPeersTest, DroppedEntriesSendPicturesFirstAsOneGroupThenTheRestAsOneBatch) {
    std::vector<SelectedTransferFile> dropped;
    for (const std::string name : {"notes.txt", "one.png", "song.mp3", "two.jpg"}) {
        dropped.push_back(selection(sourceFile(name, "content of " + name), name));
    }
    const FileSendReport report = QCoro::waitFor(a.state->testAccess().transfers().sendFiles(b.id(), dropped));
    std::vector<std::string> reported;
    for (const FileSendReport::Item& item : report.items) {
        EXPECT_TRUE(item.sent) << item.name;
        reported.push_back(item.name);
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"one.png", "notes.txt", "song.mp3"}));
    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].kind, TransferKind::image);
    EXPECT_EQ(sent[0].attachments.size(), 2u);
    EXPECT_EQ(sent[1].kind, TransferKind::file);
    EXPECT_EQ(sent[2].kind, TransferKind::audio);
    EXPECT_EQ(sent[2].id, sent[1].id.substr(0, sent[1].id.size() - 1) + "1"); // one batch

    // A single dropped picture goes alone, ahead of the other entries.
    const FileSendReport single =
        QCoro::waitFor(a.state->testAccess().transfers().sendFiles(b.id(), {dropped[0], dropped[1]}));
    ASSERT_EQ(single.items.size(), 2u);
    EXPECT_EQ(single.items[0].name, "one.png");
    EXPECT_EQ(a.messagesWith(b.id())[3].kind, TransferKind::image);
    EXPECT_TRUE(a.messagesWith(b.id())[3].attachments.empty());
}

TEST_F(TwoPeersTest, ReceiveConfirmationHoldsUntrustedFilesUntilAcceptedOrRejected) {
    b.state->testAccess().identity().updateProfile(
        b.state->testAccess().identity().profile().copyWith({.requireReceiveConfirmation = true}));
    const std::string content = randomBytes(5000, 7);
    const std::string path = sourceFile("note.txt", content);
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "note.txt"), TransferKind::file)));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "note.txt"), TransferKind::file)));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendText(b.id(), "texts never wait")));

    std::vector<TransferMessage> received = receivedByB(3);
    const std::string folder = b.state->testAccess().transfers().incoming().incomingDirectoryFor(TransferKind::file);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(received[i].status, TransferStatus::pending);
        EXPECT_FALSE(received[i].localPath.has_value());
        EXPECT_TRUE(received[i].payloadBase64.has_value());
    }
    EXPECT_EQ(received[2].status, TransferStatus::received);
    EXPECT_FALSE(std::filesystem::exists(folder + "/note.txt"));
    const std::vector<TransferMessage> sent = a.messagesWith(b.id());
    drainEvents();
    EXPECT_FALSE(a.logHas({"peer_decision", sent[0].id})); // a pending item is not answered yet

    EXPECT_TRUE(QCoro::waitFor(b.state->testAccess().transfers().decisions().acceptIncomingMessage(received[0])));
    QCoro::waitFor(b.state->testAccess().transfers().decisions().rejectIncomingMessage(received[1]));
    received = b.messagesWith(a.id());
    EXPECT_EQ(received[0].status, TransferStatus::received);
    EXPECT_EQ(received[0].localPath, folder + "/note.txt");
    EXPECT_EQ(readFile(folder + "/note.txt"), content);
    EXPECT_EQ(received[1].status, TransferStatus::rejected);
    EXPECT_FALSE(received[1].payloadBase64.has_value());
    EXPECT_FALSE(received[1].localPath.has_value());
    // Only pending incoming items can be decided.
    EXPECT_FALSE(QCoro::waitFor(b.state->testAccess().transfers().decisions().acceptIncomingMessage(received[0])));

    EXPECT_TRUE(waitUntil([&] { return a.messagesWith(b.id())[1].status == TransferStatus::rejected; }));
    EXPECT_TRUE(a.logHas({"peer_decision", sent[0].id, "accepted=true"}));
    EXPECT_EQ(a.messagesWith(b.id())[0].status, TransferStatus::sent);

    // A trusted sender's files are written at once.
    b.state->testAccess().peers().toggleTrust(a.id());
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "note.txt"), TransferKind::file)));
    received = receivedByB(4);
    EXPECT_EQ(received[3].status, TransferStatus::received);
    EXPECT_EQ(readFile(*received[3].localPath), content);
}

// b holds the inline files of a peer awaiting confirmation up to a bound of payload text: two
// files of 5,000 bytes fit, a third is refused.
class PendingPayloadBoundTest : public TwoPeersTest {
protected:
    static constexpr std::size_t kPayloadOf5000Bytes = 6668; // base64
    PendingPayloadBoundTest() {
        b.incomingBounds.pendingPayloads.perPeer = 2 * kPayloadOf5000Bytes + 1000;
    }
};

// Past the bound a file is refused as a failed store is: failed without its payload at b, and
// "receiveFailed" to a; once the user decided one, the next file is held again.
TEST_F(PendingPayloadBoundTest, APeersFilesAwaitingConfirmationAreBoundedInBytes) {
    b.state->testAccess().identity().updateProfile(
        b.state->testAccess().identity().profile().copyWith({.requireReceiveConfirmation = true}));
    const std::string path = sourceFile("note.txt", randomBytes(5000, 7));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "note.txt"), TransferKind::file)));
    }
    std::vector<TransferMessage> received = receivedByB(3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(received[i].status, TransferStatus::pending);
        EXPECT_EQ(received[i].payloadBase64->size(), kPayloadOf5000Bytes);
    }
    EXPECT_EQ(received[2].status, TransferStatus::failed);
    EXPECT_FALSE(received[2].payloadBase64.has_value());
    const std::string refused = a.messagesWith(b.id())[2].id;
    EXPECT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", refused, "reason=receiveFailed"}); }));
    EXPECT_TRUE(waitUntil([&] { return a.messagesWith(b.id())[2].status == TransferStatus::failed; }));

    QCoro::waitFor(b.state->testAccess().transfers().decisions().rejectIncomingMessage(received[0]));
    EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(path, "note.txt"), TransferKind::file)));
    received = receivedByB(4);
    EXPECT_EQ(received[3].status, TransferStatus::pending);
    EXPECT_TRUE(received[3].payloadBase64.has_value());
}

// b hears a from whichever address the test sets.
class AddressedLink : public ForwardingPeerLink {
public:
    using ForwardingPeerLink::ForwardingPeerLink;
    std::string remoteAddress(std::string_view) const override { return address; }
    std::string address = "10.0.0.66";
};

// All hosts together hold room for two files awaiting confirmation; each host may fill it alone.
class PendingPayloadTotalTest : public PendingPayloadBoundTest {
protected:
    PendingPayloadTotalTest() {
        b.linkInFront = &m_link;
        b.incomingBounds.pendingPayloads = {.perPeer = 10 * kPayloadOf5000Bytes,
                                            .perSource = 2 * kPayloadOf5000Bytes + 1000,
                                            .inAll = 2 * kPayloadOf5000Bytes + 1000};
    }
    // b asks before it stores a file, so every note a sends stays pending with its payload.
    void holdNotesPending() {
        b.state->testAccess().identity().updateProfile(
            b.state->testAccess().identity().profile().copyWith({.requireReceiveConfirmation = true}));
        notePath = sourceFile("note.txt", randomBytes(5000, 7));
    }
    void sendNote() {
        EXPECT_TRUE(QCoro::waitFor(a.send().sendFile(b.id(), selection(notePath, "note.txt"), TransferKind::file)));
    }

    AddressedLink m_link{*b.loopback};
    std::string notePath;
};

// When the total is full, a file from another host is still held: the host holding most gives way,
// its file failed without its payload and its sender told with "receiveFailed"; that host's next
// file is refused instead of pushing out the other host's.
TEST_F(PendingPayloadTotalTest, AFullTotalTakesRoomFromTheHostHoldingMost) {
    holdNotesPending();
    sendNote();
    sendNote();
    ASSERT_EQ(receivedByB(2)[1].status, TransferStatus::pending);

    m_link.address = "::ffff:10.0.0.7";
    sendNote();
    std::vector<TransferMessage> received = receivedByB(3);
    EXPECT_EQ(received[0].status, TransferStatus::failed);
    EXPECT_FALSE(received[0].payloadBase64.has_value());
    EXPECT_EQ(received[1].status, TransferStatus::pending);
    EXPECT_EQ(received[2].status, TransferStatus::pending);
    const std::string gaveWay = a.messagesWith(b.id())[0].id;
    EXPECT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", gaveWay, "reason=receiveFailed"}); }));

    m_link.address = "10.0.0.66";
    sendNote();
    received = receivedByB(4);
    EXPECT_EQ(received[3].status, TransferStatus::failed);
    EXPECT_EQ(received[2].status, TransferStatus::pending) << "the other host's file stays";
}

// The user accepts a file from the copy shown while it was pending, after it gave way: nothing is
// stored as received and the sender, already told it failed, is not told it was accepted.
TEST_F(PendingPayloadTotalTest, AnAcceptOfAFileThatGaveWayMeanwhileSendsNothing) {
    holdNotesPending();
    sendNote();
    sendNote();
    const TransferMessage shown = receivedByB(2)[0];
    ASSERT_EQ(shown.status, TransferStatus::pending);
    m_link.address = "10.0.0.7";
    sendNote();
    ASSERT_EQ(receivedByB(3)[0].status, TransferStatus::failed);
    const std::string gaveWay = a.messagesWith(b.id())[0].id;
    ASSERT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", gaveWay, "reason=receiveFailed"}); }));

    EXPECT_FALSE(QCoro::waitFor(b.state->testAccess().transfers().decisions().acceptIncomingMessage(shown)));
    EXPECT_EQ(b.messagesWith(a.id())[0].status, TransferStatus::failed);
    // b answers the next (refused) file after anything the accept sent.
    m_link.address = "10.0.0.66";
    sendNote();
    const std::string next = a.messagesWith(b.id())[3].id;
    ASSERT_TRUE(waitUntil([&] { return a.logHas({"peer_decision", next, "reason=receiveFailed"}); }));
    EXPECT_FALSE(a.logHas({"peer_decision", gaveWay, "accepted=true"})) << "the sender was told it was accepted";
    EXPECT_EQ(a.messagesWith(b.id())[0].status, TransferStatus::failed);
}

} // namespace
} // namespace vantrel::transfer_test
