/*
 * Checks that a pair of link ends created together behaves like a real connection between two
 * peers. The fixture gives both ends one fake clock and attaches a recorder to each event stream;
 * a test then connects the ends, sends packets and runs the event loop until the receiving
 * recorder shows them. A send that gives true says nothing yet about the other end having read the
 * line, so tests await the send first and the delivery separately. Counters for sent, flushed,
 * read and held lines cover what the events do not show.
 */
#include "link/loopback_peer_link.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/orvane_connection_test_support.h"
#include "models/record_printers.h"
#include "support/fake_clock.h"
#include "utils/base64.h"

namespace vantrel {
namespace {

using namespace connection_test;
namespace types = packet_types;

// "ts-windows-aaa" sorts before "ts-windows-zzz".
const std::string kLow = "ts-windows-aaa";
const std::string kHigh = "ts-windows-zzz";
const DateTime kTime = *DateTime::parseIso8601("2024-05-01T14:03:09.120");

// The profile fields are derived from the peer id, so a received hello shows which end it came
// from: kLow gives "sd-ts-windows-aaa" and "Name of ts-windows-aaa".
LoopbackPeerLink::Identity identity(const std::string& peerId) {
    return {peerId, ProfileBlock{.stableDeviceId = "sd-" + peerId, .name = "Name of " + peerId,
                                 .avatarAsset = "avatar.fox", .avatarImageBase64 = "", .deviceName = "loop",
                                 .platform = "windows", .port = 0}};
}

class LoopbackPeerLinkTest : public ::testing::Test {
protected:
    // The recorders subscribe before any connect starts; otherwise the first `connecting` event,
    // which a test expects at the front of the list, would be missed.
    LoopbackPeerLinkTest() {
        auto [first, second] = LoopbackPeerLink::createPair(identity(kLow), identity(kHigh), clock);
        low = std::move(first);
        high = std::move(second);
        lowEvents = std::make_unique<EventRecorder>(low->events());
        highEvents = std::make_unique<EventRecorder>(high->events());
    }

    // Connects low to high and waits for both ends to report the other's profile.
    void connectEnds() {
        // Only the low end opens the connection, so tests may rely on low being the side that
        // reports `connecting`.
        auto connected = low->connectToPeer(low->remotePeer());
        ASSERT_EQ(awaitTask(connected), true);
        // The opener's task can finish before the hellos have been read, so wait until both
        // recorders hold a profile event.
        ASSERT_TRUE(processEventsUntil(
            [this] { return !lowEvents->profileEvents().empty() && !highEvents->profileEvents().empty(); }));
    }

    // The transfer packets that reached an end, in order.
    static std::vector<FileTransferEvent> transfersOf(const EventRecorder& recorder) {
        // Events without a transfer part, such as state changes, hellos and messages, are skipped.
        // Indexes into the result therefore count transfer packets, not events.
        std::vector<FileTransferEvent> found;
        for (const auto& event : recorder.events) {
            if (event.fileTransfer) {
                found.push_back(*event.fileTransfer);
            }
        }
        return found;
    }

    // Declared first and so destroyed last: the clock outlives the two ends that were created with
    // it, and the recorders go before the links they listen to.
    FakeClock clock;
    std::unique_ptr<LoopbackPeerLink> low;
    std::unique_ptr<LoopbackPeerLink> high;
    std::unique_ptr<EventRecorder> lowEvents;
    std::unique_ptr<EventRecorder> highEvents;
};

TEST_F(LoopbackPeerLinkTest, ConnectsWithTheHandshakeOfTheRealLink) {
    connectEnds();
    EXPECT_TRUE(low->hasConnection(kHigh));
    EXPECT_TRUE(high->hasConnection(kLow));
    // An end knows its one partner by id; another id gives false even while a connection is up.
    EXPECT_FALSE(low->hasConnection("ts-windows-other"));
    // At least the `connecting` event and the partner's hello must be there before front() is
    // compared.
    ASSERT_GE(lowEvents->events.size(), 2u);
    EXPECT_EQ(lowEvents->events.front().state, PeerLinkState::connecting);
    // Each end reports the other's hello with its profile.
    const PeerLinkEvent heardByHigh = highEvents->profileEvents().front();
    EXPECT_EQ(heardByHigh.peerId, kLow);
    EXPECT_EQ(heardByHigh.name, "Name of " + kLow);
    EXPECT_EQ(lowEvents->profileEvents().front().stableDeviceId, "sd-" + kHigh);
    // One hello per direction: the opener's own and the answer to it.
    EXPECT_EQ(low->sentCount(types::kHello), 1u);
    EXPECT_EQ(high->sentCount(types::kHello), 1u);
}

TEST_F(LoopbackPeerLinkTest, PacketsArriveInOrderInALaterTurnAsTheyReadOffTheWire) {
    connectEnds();
    // The zero byte and 255 would be lost or altered if the payload were handled as text anywhere
    // on the way.
    const std::vector<std::uint8_t> bytes{'A', 'B', 'C', 0, 255};
    TransferMessage text;
    text.id = "m1";
    text.kind = TransferKind::text;
    text.timestamp = kTime;
    text.text = "hello";

    // The sends are all started before the first is awaited, so several packets are under way
    // together and their order can be checked.
    auto sentText = low->send(kHigh, MessagePacket{text});
    auto sentStart = low->send(kHigh, FileStartPacket{"t1", TransferKind::video, "clip.mp4", 5, kTime});
    auto sentChunk = low->send(kHigh, FileChunkPacket{"t1", 0, 0, bytes}, PeerLink::Flush::no);
    auto sentDecision = high->send(kLow, MessageDecisionPacket{"t1", false, "rejected"});
    EXPECT_EQ(awaitTask(sentText), true);
    EXPECT_EQ(awaitTask(sentStart), true);
    EXPECT_EQ(awaitTask(sentChunk), true);
    EXPECT_EQ(awaitTask(sentDecision), true);
    // Nothing has been read yet: delivery takes a turn of the loop.
    EXPECT_EQ(high->readCount(types::kFileChunk), 0u);

    // Two, although low sent three packets: the text message arrives as an event with a message
    // part and is not counted by transfersOf.
    ASSERT_TRUE(processEventsUntil([this] { return transfersOf(*highEvents).size() == 2; }));
    const auto received = transfersOf(*highEvents);
    EXPECT_EQ(received[0].type, FileTransferEventType::start);
    EXPECT_EQ(received[0].fileName, "clip.mp4");
    EXPECT_EQ(received[1].type, FileTransferEventType::chunk);
    // The chunk goes in as raw bytes and comes out as Base64 text, as it stands in the line.
    EXPECT_EQ(received[1].payloadBase64, base64Encode(bytes));
    const auto message = std::find_if(highEvents->events.begin(), highEvents->events.end(),
                                      [](const PeerLinkEvent& event) { return event.message.has_value(); });
    ASSERT_NE(message, highEvents->events.end());
    EXPECT_EQ(message->message->text, "hello");
    // The sender left contactId unset; the receiving end fills in the id of the peer that the
    // message came from.
    EXPECT_EQ(message->message->contactId, kLow);

    ASSERT_TRUE(processEventsUntil([this] { return transfersOf(*lowEvents).size() == 1; }));
    EXPECT_EQ(transfersOf(*lowEvents)[0].reason, "rejected");

    // Sent and flushed are counted separately. The chunk went out with Flush::no and counts as 1
    // sent and 0 flushed, while the file start used the default and counts as flushed.
    EXPECT_EQ(low->sentCount(types::kFileChunk), 1u);
    EXPECT_EQ(low->flushedSendCount(types::kFileChunk), 0u);
    EXPECT_EQ(low->flushedSendCount(types::kFileStart), 1u);
    EXPECT_EQ(high->readCount(types::kFileChunk), 1u);
    EXPECT_EQ(high->readCount(types::kMessage), 1u);
}

TEST_F(LoopbackPeerLinkTest, HeldReadingKeepsLinesWaitingUntilReleased) {
    connectEnds();
    // Holding is set on the receiving end and names the sender. The sends below still give true,
    // since they do not depend on the peer reading.
    high->setReadingHeld(kLow, true);
    for (std::int64_t index = 0; index < 3; ++index) {
        // The offsets grow with the index: 10, 20 and 30 for chunks 0, 1 and 2.
        auto sent = low->send(kHigh, FileChunkAckPacket{"t1", index, (index + 1) * 10});
        EXPECT_EQ(awaitTask(sent), true);
    }
    // First wait until the three lines have arrived and are held, then drain once more, so that
    // the empty event list means held and not merely late.
    ASSERT_TRUE(processEventsUntil([this] { return high->heldLineCount() == 3; }));
    drainPostedEvents();
    EXPECT_TRUE(transfersOf(*highEvents).empty());

    high->setReadingHeld(kLow, false);
    ASSERT_TRUE(processEventsUntil([this] { return transfersOf(*highEvents).size() == 3; }));
    // The last event has index 2, so the release keeps the order of sending.
    EXPECT_EQ(transfersOf(*highEvents)[2].chunkIndex, 2);
    EXPECT_EQ(high->heldLineCount(), 0u);
}

// Without a connection both calls give false and leave the counters alone: of the two flushes one
// is counted, and the refused pause does not appear among the sent packets.
TEST_F(LoopbackPeerLinkTest, FlushesCountOnlyWithAConnection) {
    auto unconnected = low->flush(kHigh);
    EXPECT_EQ(awaitTask(unconnected), false);
    auto refused = low->send(kHigh, FilePausePacket{"t1"});
    EXPECT_EQ(awaitTask(refused), false);
    connectEnds();
    auto flushed = low->flush(kHigh);
    EXPECT_EQ(awaitTask(flushed), true);
    EXPECT_EQ(low->flushCount(), 1u);
    EXPECT_EQ(low->sentCount(types::kFilePause), 0u);
}

TEST_F(LoopbackPeerLinkTest, DropAndCutEndTheConnectionOnBothEndsAndLoseWhatIsOnItsWay) {
    connectEnds();
    // A drop is seen at once here and in a later turn there.
    low->dropConnection(kHigh);
    EXPECT_FALSE(low->hasConnection(kHigh));
    // The far end learns of the drop through the event loop, so its state is checked after the
    // wait.
    ASSERT_TRUE(processEventsUntil([this] { return highEvents->count(PeerLinkState::disconnected) == 1; }));
    EXPECT_FALSE(high->hasConnection(kLow));
    EXPECT_EQ(lowEvents->count(PeerLinkState::disconnected), 1u);

    // A new connection works; a cut loses the line still on its way.
    auto again = high->connectToPeer(high->remotePeer());
    EXPECT_EQ(awaitTask(again), true);
    ASSERT_TRUE(processEventsUntil([this] { return low->hasConnection(kHigh); }));
    // The send gives true although the packet will be lost: the result covers the sending side,
    // not the reading by the peer.
    auto lost = high->send(kLow, FileCompletePacket{"t1"});
    EXPECT_EQ(awaitTask(lost), true);
    // Unlike dropConnection, a cut takes the connection from both ends at once; the two checks
    // below run without a turn of the loop in between.
    high->cut();
    EXPECT_FALSE(low->hasConnection(kHigh));
    EXPECT_FALSE(high->hasConnection(kLow));
    // Two in total: one from the drop above and one from the cut.
    ASSERT_TRUE(processEventsUntil([this] { return lowEvents->count(PeerLinkState::disconnected) == 2; }));
    // One more drain gives a surviving line the chance to be read before the count is compared
    // with 0.
    drainPostedEvents();
    EXPECT_EQ(low->readCount(types::kFileComplete), 0u);
    EXPECT_EQ(highEvents->count(PeerLinkState::disconnected), 2u);
}

// Both connects start before the loop runs, so neither end knows of the other's attempt yet.
TEST_F(LoopbackPeerLinkTest, CrossingConnectsSettleOnOneConnection) {
    auto fromLow = low->connectToPeer(low->remotePeer());
    auto fromHigh = high->connectToPeer(high->remotePeer());
    EXPECT_EQ(awaitTask(fromLow), true);
    EXPECT_EQ(awaitTask(fromHigh), true);
    drainPostedEvents();
    drainPostedEvents();
    ASSERT_TRUE(low->hasConnection(kHigh));
    ASSERT_TRUE(high->hasConnection(kLow));
    // A packet in each direction shows that both ends settled on the same connection; with
    // different choices one of them would not arrive.
    auto toHigh = low->send(kHigh, FilePausePacket{"a"});
    auto toLow = high->send(kLow, FilePausePacket{"b"});
    EXPECT_EQ(awaitTask(toHigh), true);
    EXPECT_EQ(awaitTask(toLow), true);
    ASSERT_TRUE(processEventsUntil(
        [this] { return transfersOf(*highEvents).size() == 1 && transfersOf(*lowEvents).size() == 1; }));
    EXPECT_EQ(transfersOf(*highEvents)[0].id, "a");
    EXPECT_EQ(transfersOf(*lowEvents)[0].id, "b");
    // Giving up the surplus connection must not look like a lost peer.
    EXPECT_EQ(lowEvents->count(PeerLinkState::disconnected), 0u);
}

TEST_F(LoopbackPeerLinkTest, AStoppedEndEndsItsConnectionAndRefusesConnectsUntilStartedAgain) {
    connectEnds();
    high->stop();
    EXPECT_FALSE(high->isAccepting());
    EXPECT_FALSE(high->hasConnections());
    ASSERT_TRUE(processEventsUntil([this] { return lowEvents->count(PeerLinkState::disconnected) == 1; }));

    // Two kinds of refusal: a known partner that is stopped, and an id that belongs to neither
    // end. Both give false and one `failed` event, hence the count of 2 below.
    auto refused = low->connectToPeer(low->remotePeer());
    EXPECT_EQ(awaitTask(refused), false);
    DiscoveredPeer stranger;
    stranger.id = "ts-windows-other";
    auto unknown = low->connectToPeer(stranger);
    EXPECT_EQ(awaitTask(unknown), false);
    ASSERT_TRUE(processEventsUntil([this] { return lowEvents->count(PeerLinkState::failed) == 2; }));
    EXPECT_FALSE(low->hasConnections());

    // After a restart the same connect that was refused above succeeds, so stopping leaves no
    // lasting state behind.
    QCoro::waitFor(high->start());
    auto accepted = low->connectToPeer(low->remotePeer());
    EXPECT_EQ(awaitTask(accepted), true);
    ASSERT_TRUE(processEventsUntil([this] { return high->hasConnection(kLow); }));
}

} // namespace
} // namespace vantrel
