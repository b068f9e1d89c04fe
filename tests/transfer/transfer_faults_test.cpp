/*
 * Puts transfers between two connected applications, a and b, into refused, failed and ended
 * states and checks what each side keeps afterwards. Where a normal send would not produce the
 * situation, packets are built by hand and sent to a over b's link. Results are read from the
 * message records and from the decisions b got back. Expected events are waited for with a
 * condition, while the event loop is drained before asserting that nothing more happened; without
 * the drain such a check could pass too early.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state_test_access.h"
#include "link/orvane_connection_service.h"
#include "transfer/chunked_transfer_fixture.h"
#include "transfer/folder_receiver.h"
#include "transfer/live_transfer_control.h"

namespace vantrel::transfer_test {
namespace {

// The "receiveFailed" decisions one application got for a transfer.
std::size_t receiveFailedCount(const ReceivedPackets& packets, const std::string& id) {
    // A count, not a flag, so that a test can tell a second refusal from the first.
    std::size_t count = 0;
    for (const ReceivedPackets::Packet& packet : packets.ofType(FileTransferEventType::decision)) {
        count += packet.id == id && packet.accepted == false && packet.reason == "receiveFailed" ? 1 : 0;
    }
    return count;
}

using TransferFaultsTest = ChunkedTransferTest;

TEST_F(TransferFaultsTest, AnImageGroupPastTheLineLimitArrivesInPartsInOrder) {
    // Twenty pictures of 1 MiB are 28 MiB of base64: one line would pass what a peer admits.
    std::vector<SelectedTransferFile> images;
    std::vector<std::string> contents;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".jpg";
        // Each picture has its own seed, so pictures that changed places would differ in content
        // as well as in name.
        contents.push_back(randomBytes(SendOperations::kInlineLimit, 100 + i));
        images.push_back(selection(sourceFile(name, contents.back()), name));
    }
    EXPECT_EQ(runTask(a.send().sendImageGroup(b.id(), images), clocks()), true);
    // a keeps one record per part, and b is then expected to end up with the same number.
    const std::size_t parts = a.messagesWith(b.id()).size();
    EXPECT_GT(parts, 1u);

    const std::vector<TransferMessage> received = receivedByB(parts);
    std::vector<std::string> names;
    for (const TransferMessage& message : received) {
        EXPECT_EQ(message.status, TransferStatus::received);
        EXPECT_EQ(message.kind, TransferKind::image);
        for (const TransferAttachment& attachment : message.attachments) {
            ASSERT_TRUE(attachment.localPath.has_value());
            // `names` grows by one per attachment across all parts, so its size is the index of
            // the picture due next. If the first part held 12 pictures, the first one of the
            // second part is compared with contents[12].
            EXPECT_EQ(readFile(*attachment.localPath), contents[names.size()]) << attachment.name;
            names.push_back(attachment.name);
        }
    }
    // Must hold before the loop below indexes `images`, and it catches pictures that were lost.
    ASSERT_EQ(names.size(), images.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], images[i].name);
    }
}

// A group long enough to go in parts, whose last picture cannot be read: nothing of it goes, not even
// the parts made of readable pictures; the unreadable picture is recorded as failed.
TEST_F(TransferFaultsTest, AnImageGroupWithAnUnreadablePictureSendsNothingOfIt) {
    std::vector<SelectedTransferFile> images;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        images.push_back(selection(sourceFile(name, randomBytes(SendOperations::kInlineLimit, 300 + i)), name));
    }
    // The selection declares a full-size picture, but no file was written at this path, so the
    // fault shows only on reading.
    images.push_back(SelectedTransferFile{a.fixture.folders.documents() + "/p10.jpg", "p10.jpg",
                                          SendOperations::kInlineLimit, false, {}, {}});
    EXPECT_EQ(runTask(a.send().sendImageGroup(b.id(), images), clocks()), false);

    const std::vector<TransferMessage> atA = a.messagesWith(b.id());
    // One record for the whole group: the ten readable pictures leave none.
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_EQ(atA[0].status, TransferStatus::failed);
    EXPECT_EQ(atA[0].fileName, "p10.jpg");
    EXPECT_TRUE(atA[0].attachments.empty());
    drainEvents();
    // Checked on the link as well as in b's records, so a packet that was sent but not recorded
    // would still be noticed.
    EXPECT_EQ(a.loopback->sentCount(MessagePacket::kType), 0u);
    EXPECT_TRUE(b.messagesWith(a.id()).empty());
}

TEST_F(TransferFaultsTest, AStartReusingOneOfOurOutgoingIdsIsRefusedAndLeavesOurRecord) {
    EXPECT_EQ(runTask(a.send().sendFile(b.id(), selection(sourceFile("note.txt", "ours"), "note.txt"),
                                        TransferKind::file),
                      clocks()),
              true);
    const TransferMessage ours = a.messagesWith(b.id()).at(0);
    // Created before the first forged packet, so that both refusals are counted.
    ReceivedPackets atB(b);
    PeerLink& peerLink = b.link();
    const DateTime now = b.fixture.clock.now();

    // The same peer that owns our outgoing record announces a file and then a folder under its id.
    EXPECT_EQ(
        runTask(peerLink.send(a.id(), FileStartPacket{ours.id, TransferKind::file, "evil.bin", 10, now}),
                clocks()),
        true);
    // The first refusal is awaited before the folder is announced, so each count belongs to one
    // packet. The send itself returned true: that tells only that the packet went out, not that a
    // accepted it.
    EXPECT_TRUE(waitUntil([&] { return receiveFailedCount(atB, ours.id) == 1; }));
    EXPECT_EQ(runTask(peerLink.send(a.id(), FolderStartPacket{ours.id, "evil", 10, 1, now}), clocks()), true);
    EXPECT_TRUE(waitUntil([&] { return receiveFailedCount(atB, ours.id) == 2; }));
    drainEvents();

    const std::vector<TransferMessage> after = a.messagesWith(b.id());
    // Still one record: neither announcement added an incoming one beside ours.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].direction, TransferDirection::outgoing);
    EXPECT_EQ(after[0].status, TransferStatus::sent);
    EXPECT_EQ(after[0].fileName, ours.fileName);
    // The refused folder must not stay registered as an incoming transfer under the shared id
    // either.
    EXPECT_FALSE(a.state->testAccess().transfers().incomingTransfers().find(transferKey(b.id(), ours.id),
                                                                            IncomingTransfer::Kind::folder));
}

TEST_F(TransferFaultsTest, ChunksInFlightForAFailedIncomingFolderAreDroppedSilently) {
    ReceivedPackets atB(b);
    PeerLink& peerLink = b.link();
    const std::string id = "folder-in-flight";
    const std::string bytes = randomBytes(1000, 9);
    // Only a view: `bytes` has to outlive every packet built from it.
    const std::span<const std::uint8_t> chunk = bytesOf(bytes);
    EXPECT_EQ(runTask(peerLink.send(a.id(), FolderStartPacket{id, "box", 3000, 1, b.fixture.clock.now()}),
                      clocks()),
              true);
    EXPECT_EQ(runTask(peerLink.send(a.id(), FolderFilePacket{id, "one.bin", 3000}), clocks()), true);
    // A chunk at the wrong offset fails the folder; two more that were on their way arrive after that.
    EXPECT_EQ(runTask(peerLink.send(a.id(), FileChunkPacket{id, 0, 500, chunk}), clocks()), true);
    // Both the failed record and the refusal are awaited, so the next chunks surely arrive after
    // the failure.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<TransferMessage> messages = a.messagesWith(b.id());
        return messages.size() == 1 && messages[0].status == TransferStatus::failed &&
               receiveFailedCount(atB, id) == 1;
    }));
    // With chunks of 1000 bytes, offsets 1000 and 2000 are where the second and third would lie in
    // a file of 3000, so these chunks are well placed and only the earlier failure rules them out.
    EXPECT_EQ(runTask(peerLink.send(a.id(), FileChunkPacket{id, 1, 1000, chunk}), clocks()), true);
    EXPECT_EQ(runTask(peerLink.send(a.id(), FileChunkPacket{id, 2, 2000, chunk}), clocks()), true);
    // The link to a must still verify after the stray chunks.
    EXPECT_EQ(runTask(peerLink.verifyConnection(a.id()), clocks()), true);
    drainEvents();
    // Still the one refusal from the bad offset: late chunks are not answered again.
    EXPECT_EQ(receiveFailedCount(atB, id), 1u);
    EXPECT_EQ(a.messagesWith(b.id())[0].kind, TransferKind::folderZip);
}

// How a chunked send of a to b ended before b went away.
struct EndedSendCase {
    // Becomes the suffix of the test name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    // Both selects how the send is ended and is the status the record must keep.
    TransferStatus status;
};

class DisconnectAfterEndedSendTest : public ChunkedTransferTest,
                                     public ::testing::WithParamInterface<EndedSendCase> {};

TEST_P(DisconnectAfterEndedSendTest, LeavesTheRecordAsItIsAndAResumeStaysRefused) {
    const std::string path = a.fixture.folders.documents() + "/big.bin";
    writeRandomFile(path, 64LL * 1024 * 1024, 5);
    startSend(path, "big.bin");
    // Waits until b holds at least 1 MiB of the 64, so the send is ended midway. The record is
    // tested first because b may not have one yet.
    ASSERT_TRUE(runUntil([&] { return only(b, a) && only(b, a)->transferredBytes.value_or(0) >= 1024 * 1024; },
                         clocks()));
    // A copy, so the id stays at hand while the live record changes.
    const TransferMessage sending = *only(a, b);
    if (GetParam().status == TransferStatus::cancelled) {
        EXPECT_EQ(
            runTask(a.state->testAccess().transfers().liveTransfers().cancelTransfer(sending), clocks()),
            true);
    } else {
        // The refusal is sent by hand as b's decision, while a is still sending.
        EXPECT_EQ(runTask(b.link().send(a.id(), MessageDecisionPacket{sending.id, false, "rejected"}), clocks()), true);
    }
    // The send call must have returned and the record must show its final status before the
    // interruption, or the two could race.
    ASSERT_TRUE(runUntil([&] { return sendResult->has_value() && statusIs(a, b, GetParam().status); }, clocks()));

    // Called directly, without taking b offline. It must leave an ended transfer alone; marking it
    // interrupted would make it look resumable.
    a.state->testAccess().transfers().liveTransfers().markPeerTransfersInterrupted(b.id());
    EXPECT_EQ(only(a, b)->status, GetParam().status);
    EXPECT_EQ(runTask(a.state->testAccess().transfers().pauseResume().resumeTransfer(*only(a, b)), clocks()),
              false);
    // Nor can the peer revive it.
    EXPECT_EQ(runTask(a.state->testAccess().transfers().pauseResume().resumeOutgoingChunkedTransfer(
                          b.id(), sending.id, 0),
                      clocks()),
              false);
    // Gives the refused resumes time to have a late effect before the status is checked again.
    drainEvents();
    EXPECT_EQ(only(a, b)->status, GetParam().status);
}

// The generator takes the case name, so a failure reads as CancelledHere or RefusedByThePeer
// instead of an index.
INSTANTIATE_TEST_SUITE_P(EndedSends, DisconnectAfterEndedSendTest,
                         ::testing::Values(EndedSendCase{"CancelledHere", TransferStatus::cancelled},
                                           EndedSendCase{"RefusedByThePeer", TransferStatus::rejected}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantrel::transfer_test
