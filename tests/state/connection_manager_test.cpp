/*
 * Drives a ConnectionManager with link events, peer listings and connect calls, then checks the
 * link state, notifications and connect attempts that follow. Grace and back-off waits run on the
 * fixture's clock, so a test moves them with advance(), while a connect under way needs the event
 * loop to run until isConnectPending turns false. Connects go to a closed port, where they fail,
 * or to a second connection service that answers. Listing a peer that already has a conversation
 * starts an automatic connect, which has to end before a manual connect or a back-off can be
 * judged.
 */
#include "state/connection_manager.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoroTask>

#include "peer_link_state_fixture.h"
#include "support/ends_stopped.h"

using namespace std::chrono_literals;

namespace vantrel {
namespace {

PeerLinkEvent linkEvent(const std::string& peerId, PeerLinkState state) {
    PeerLinkEvent event;
    event.peerId = peerId;
    event.state = state;
    return event;
}

class ConnectionManagerTest : public ::testing::Test, protected PeerLinkStateFixture {
protected:
    // Peer ids from peerLinkLost, in the order reported. An empty list means that the signal did
    // not fire.
    std::vector<std::string> interrupted;

    void SetUp() override {
        QObject::connect(&connections, &ConnectionManager::peerLinkLost,
                         [this](const std::string& id) { interrupted.push_back(id); });
    }
};

TEST(ConnectionManagerPlatform, PlatformFromPeerIdPrefixes) {
    // The prefix counts with or without ts- and in either letter case: TS-IOS-ABC is ios and
    // Mac-12 is macos. An id without a known prefix, such as linux-box or the empty one, falls
    // back to windows.
    const std::vector<std::pair<std::string, DevicePlatform>> cases{
        {"ts-android-abc", DevicePlatform::android}, {"android-x", DevicePlatform::android},
        {"ts-ios-simulator", DevicePlatform::ios},   {"TS-IOS-ABC", DevicePlatform::ios},
        {"ios-abc", DevicePlatform::ios},            {"ts-windows-abc", DevicePlatform::windows},
        {"windows-1", DevicePlatform::windows},      {"ts-macos-abc", DevicePlatform::macos},
        {"macos-1", DevicePlatform::macos},          {"Mac-12", DevicePlatform::macos},
        {"linux-box", DevicePlatform::windows},      {"", DevicePlatform::windows},
    };
    for (const auto& [id, platform] : cases) {
        EXPECT_EQ(platformFromPeerId(id), platform) << id;
    }
}

TEST_F(ConnectionManagerTest, DisconnectWithinGraceChangesNothingVisible) {
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));
    ASSERT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::connected);
    const int before = notifications;

    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::disconnected));
    clock.advance(2000ms);
    // A second drop restarts the wait.
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::disconnected));
    clock.advance(2000ms);
    // 4000 ms have passed since the first drop, more than the 2800 ms grace, but only 2000 ms
    // since the second. Had the first wait gone on, the peer would read disconnected here.
    EXPECT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::connected);
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));
    // The reconnect has to cancel the wait: a timer left running would fire within these 5000 ms
    // and report the peer lost.
    clock.advance(5000ms);

    EXPECT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::connected);
    EXPECT_TRUE(interrupted.empty());
    // Neither the drops nor the repeated bare `connected` notified.
    EXPECT_EQ(notifications, before);
}

TEST_F(ConnectionManagerTest, GraceExpiryDisconnectsAndInterruptsTransfers) {
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::disconnected));
    // The grace is 2800 ms: nothing may happen at 2799, and the next millisecond ends it.
    clock.advance(2799ms);
    EXPECT_TRUE(interrupted.empty());
    // Counted just before the expiry, so the one extra notification below comes from the grace
    // ending, not from the drop that began it.
    const int before = notifications;
    clock.advance(1ms);

    EXPECT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::disconnected);
    EXPECT_EQ(interrupted, std::vector<std::string>{"ts-ios-a"});
    EXPECT_EQ(notifications, before + 1);
}

// Used when a write to the peer failed and a reconnect follows: only the visible state changes.
TEST_F(ConnectionManagerTest, MarkPeerDisconnectedChangesOnlyTheState) {
    PeerLinkEvent hello = linkEvent("ts-ios-a", PeerLinkState::connected);
    hello.name = "Bob";
    connections.handlePeerLinkEvent(hello);
    ASSERT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::connected);
    const int before = notifications;

    // Takes effect at once, with no grace wait: the clock does not move between this call and the
    // checks. The contact keeps the name from its hello, and no peerLinkLost goes out, unlike when
    // the grace runs out.
    connections.markPeerDisconnected("ts-ios-a");
    EXPECT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::disconnected);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_TRUE(interrupted.empty());
    ASSERT_NE(directory.storedContact("ts-ios-a"), nullptr);
    EXPECT_EQ(directory.storedContact("ts-ios-a")->name, "Bob");

    // The reconnect's hello brings the link back.
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));
    EXPECT_EQ(connections.connectionStateFor("ts-ios-a"), PeerLinkState::connected);
}

TEST_F(ConnectionManagerTest, DisposeCancelsPendingGrace) {
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::disconnected));
    connections.dispose();
    // 3000 ms is past the 2800 ms grace, so a timer that outlived dispose() would have reported
    // the peer by now.
    clock.advance(3000ms);
    EXPECT_TRUE(interrupted.empty());
}

TEST_F(ConnectionManagerTest, EventsNotifyExceptChunkTraffic) {
    connections.handlePeerLinkEvent(linkEvent("ts-ios-a", PeerLinkState::connected));

    // chunk and chunkAck must leave the count unchanged, start must raise it by one. The chunk
    // pass also shows that the platform in the event adds no notification of its own for this
    // peer.
    for (const auto type : {FileTransferEventType::chunk, FileTransferEventType::chunkAck,
                            FileTransferEventType::start}) {
        PeerLinkEvent event = linkEvent("ts-ios-a", PeerLinkState::connected);
        event.platform = DevicePlatform::ios;
        event.fileTransfer = FileTransferEvent{};
        event.fileTransfer->type = type;
        event.fileTransfer->id = "t1";
        const int before = notifications;
        connections.handlePeerLinkEvent(event);
        const bool chunkTraffic = type != FileTransferEventType::start;
        EXPECT_EQ(notifications, before + (chunkTraffic ? 0 : 1)) << enumName(type);
    }

    PeerLinkEvent renamed = linkEvent("ts-ios-a", PeerLinkState::connected);
    renamed.name = "Bob";
    const int before = notifications;
    connections.handlePeerLinkEvent(renamed);
    EXPECT_EQ(notifications, before + 1);
    ASSERT_NE(directory.storedContact("ts-ios-a"), nullptr);
    EXPECT_EQ(directory.storedContact("ts-ios-a")->name, "Bob");
}

TEST_F(ConnectionManagerTest, AutomaticConnectBacksOff) {
    const int port = closedPort();
    // The conversation has to exist before the listing, since the listing itself starts the first
    // attempt; the loop below begins by waiting for that one, before it has run a pass of its own.
    conversations.addConversationContact("ts-windows-peer01");
    directory.handleDiscoveredPeers({peer("ts-windows-peer01", "Ann", port)});

    // Each failed attempt doubles the wait from 2000 ms, up to a cap of 30000: after 16000 the
    // doubled 32000 is cut to 30000, and the sixth entry shows that it stays there.
    const std::vector<std::int64_t> expectedWaitsMs{2000, 4000, 8000, 16000, 30000, 30000};
    for (std::size_t attempt = 0; attempt < expectedWaitsMs.size(); ++attempt) {
        ASSERT_TRUE(processEventsUntil([&] { return !connections.isConnectPending("ts-windows-peer01"); }));
        const auto next = connections.nextAutoConnectAt("ts-windows-peer01");
        ASSERT_TRUE(next.has_value()) << attempt;
        EXPECT_EQ(next->millisecondsSinceEpoch() - clock.now().millisecondsSinceEpoch(), expectedWaitsMs[attempt])
            << attempt;
        // A failed automatic attempt shows as disconnected; a failed manual one shows as failed.
        EXPECT_EQ(connections.connectionStateFor("ts-windows-peer01"), PeerLinkState::disconnected);
        // Before the wait is over the pass starts nothing.
        clock.advance(std::chrono::milliseconds(expectedWaitsMs[attempt] - 1));
        connections.autoConnectConversationPeers();
        EXPECT_FALSE(connections.isConnectPending("ts-windows-peer01"));
        clock.advance(1ms);
        connections.autoConnectConversationPeers();
        if (attempt + 1 < expectedWaitsMs.size()) {
            EXPECT_TRUE(connections.isConnectPending("ts-windows-peer01"));
        }
    }
    EXPECT_GE(connections.autoConnectAttempts("ts-windows-peer01"), 6);
}

TEST_F(ConnectionManagerTest, APeerIdMergedIntoAnotherLeavesNothingOfItsLinksBehind) {
    const int port = closedPort();
    conversations.addConversationContact("ts-windows-oldid1");
    directory.handleDiscoveredPeers({peer("ts-windows-oldid1", "Ann", port)});
    ASSERT_TRUE(processEventsUntil([&] { return !connections.isConnectPending("ts-windows-oldid1"); }));
    ASSERT_TRUE(connections.nextAutoConnectAt("ts-windows-oldid1"));
    ASSERT_GE(connections.autoConnectAttempts("ts-windows-oldid1"), 1);

    // The same device says hello under a new id.
    PeerLinkEvent hello = linkEvent("ts-windows-newid1", PeerLinkState::connected);
    // This stable id is what ties the new peer id to the old one, as the hello sets no name.
    // Handling it moves the conversation to the new id.
    hello.stableDeviceId = "sd-ts-windows-oldid1";
    connections.handlePeerLinkEvent(hello);

    EXPECT_FALSE(conversations.conversationIds().contains("ts-windows-oldid1"));
    EXPECT_TRUE(conversations.conversationIds().contains("ts-windows-newid1"));
    EXPECT_FALSE(connections.nextAutoConnectAt("ts-windows-oldid1"));
    EXPECT_EQ(connections.autoConnectAttempts("ts-windows-oldid1"), 0);
    EXPECT_EQ(directory.knownPeer("ts-windows-oldid1"), nullptr);
}

TEST_F(ConnectionManagerTest, ManualConnectFailureShowsFailedUntilPeerLeavesList) {
    const int port = closedPort();
    conversations.addConversationContact("ts-windows-peer01");
    directory.handleDiscoveredPeers({peer("ts-windows-peer01", "Ann", port)});
    // The automatic attempt has to be over first. A manual connect made while it is pending could
    // join it, and the result would then not be that of an attempt of its own.
    ASSERT_TRUE(processEventsUntil([&] { return !connections.isConnectPending("ts-windows-peer01"); }));

    EXPECT_FALSE(QCoro::waitFor(connections.connectToPeer("ts-windows-peer01")));
    EXPECT_EQ(connections.connectionStateFor("ts-windows-peer01"), PeerLinkState::failed);

    directory.handleDiscoveredPeers({});
    connections.autoConnectConversationPeers();
    EXPECT_EQ(connections.connectionStateFor("ts-windows-peer01"), PeerLinkState::disconnected);
}

TEST_F(ConnectionManagerTest, OneConnectInFlightPerPeer) {
    OrvaneConnectionService remote(
        OrvaneConnectionIdentity{"ts-windows-remote", "sd-windows-remote", "Remote", "avatar.desktop", ""},
        transferLog, clock, loopbackConfig());
    QCoro::waitFor(remote.start());
    ASSERT_GT(remote.port(), 0);
    directory.handleDiscoveredPeers({peer("ts-windows-remote", "Remote", remote.port())});

    // A QCoro task runs at once up to its first wait, so the connect is already pending when the
    // call returns, without the event loop having run.
    auto first = connections.connectToPeer("ts-windows-remote");
    EXPECT_TRUE(connections.isConnectPending("ts-windows-remote"));
    auto second = connections.connectToPeer("ts-windows-remote");
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    EXPECT_FALSE(connections.isConnectPending("ts-windows-remote"));
    EXPECT_TRUE(connection.hasConnection("ts-windows-remote"));
    remote.dispose();
}

// A manager that goes while one of its connects waits on the link stops that connect at the wait: the
// caller learns that it never finished (not a plain "not connected"), and nothing of the manager runs on.
TEST_F(ConnectionManagerTest, AConnectWhoseManagerWentStopsAtItsWait) {
    directory.handleDiscoveredPeers({peer("ts-windows-peer01", "Ann", closedPort())});
    // A second manager on the fixture's own services, held by pointer so that it can be destroyed
    // in mid-connect. The fixture's manager starts nothing for this peer, which has no
    // conversation.
    auto going = std::make_unique<ConnectionManager>(services, directory, conversations, merger, connection, discovery);
    QCoro::Task<bool> connecting = going->connectToPeer("ts-windows-peer01");
    ASSERT_TRUE(going->isConnectPending("ts-windows-peer01"));

    going.reset();
    EXPECT_TRUE(endsStopped(std::move(connecting)));
    // The attempt inside the link service is not the manager's and runs to its own end, here a
    // failure on the closed port.
    EXPECT_FALSE(connection.isConnecting("ts-windows-peer01")) << "the link finished its own attempt";
}

TEST_F(ConnectionManagerTest, EnsureConnectedToUnknownPeerGivesFalse) {
    EXPECT_FALSE(QCoro::waitFor(connections.ensureConnected("ts-windows-nobody")));
    // The state is disconnected rather than failed, and no back-off is recorded for an id that was
    // never listed.
    EXPECT_EQ(connections.connectionStateFor("ts-windows-nobody"), PeerLinkState::disconnected);
    EXPECT_FALSE(connections.isConnectPending("ts-windows-nobody"));
    EXPECT_FALSE(connections.nextAutoConnectAt("ts-windows-nobody").has_value());
}

// The check ends with an automatic pass: a conversation peer whose back-off is over shows whether it ran.
TEST_F(ConnectionManagerTest, ConnectionCheckWaitsForTransfersAndConnections) {
    // A message being sent is what makes a transfer active.
    TransferMessage sending;
    sending.id = "local-1";
    sending.contactId = "ts-windows-peer01";
    sending.kind = TransferKind::file;
    sending.direction = TransferDirection::outgoing;
    sending.status = TransferStatus::sending;
    conversations.appendMessage(sending);
    // Swaps the stored message for a copy with the same id and another status, so switching leaves
    // one message, not several.
    const auto setTransferActive = [&](bool active) {
        TransferMessage message = sending;
        message.status = active ? TransferStatus::sending : TransferStatus::sent;
        conversations.replaceMessage(message.contactId, message.id, message);
    };
    conversations.addConversationContact("ts-windows-peer01");
    const auto waitForPeer01 = [&] {
        return processEventsUntil([&] { return !connections.isConnectPending("ts-windows-peer01"); });
    };

    directory.handleDiscoveredPeers({peer("ts-windows-peer01", "Ann", closedPort())});
    ASSERT_TRUE(waitForPeer01());
    clock.advance(60000ms); // past the back-off
    setTransferActive(false);
    QCoro::waitFor(connections.verifyDesktopConnections());
    EXPECT_FALSE(connections.isConnectPending("ts-windows-peer01")) << "no connection: no check";

    OrvaneConnectionService remote(
        OrvaneConnectionIdentity{"ts-windows-remote", "sd-windows-remote", "Remote", "avatar.desktop", ""},
        transferLog, clock, loopbackConfig());
    QCoro::waitFor(remote.start());
    // This listing finds peer01 past its back-off and starts another attempt, which fails and sets
    // a new wait. Hence the second waitForPeer01 and the second 60000 ms, longer than the 30000
    // cap: without them the pass would skip peer01 whether it ran or not.
    directory.handleDiscoveredPeers(
        {peer("ts-windows-peer01", "Ann", closedPort()), peer("ts-windows-remote", "Remote", remote.port())});
    ASSERT_TRUE(QCoro::waitFor(connections.connectToPeer("ts-windows-remote")));
    ASSERT_TRUE(waitForPeer01());
    clock.advance(60000ms);

    setTransferActive(true);
    QCoro::waitFor(connections.verifyDesktopConnections());
    EXPECT_FALSE(connections.isConnectPending("ts-windows-peer01")) << "a transfer runs: no check";

    setTransferActive(false);
    QCoro::waitFor(connections.verifyDesktopConnections());
    EXPECT_TRUE(connections.isConnectPending("ts-windows-peer01")) << "checked, then the automatic pass";
    ASSERT_TRUE(waitForPeer01());
    remote.dispose();
}

TEST_F(ConnectionManagerTest, SlowPeersAreAllButWeb) {
    // The id says windows, but the platform in the event wins. The other two ids have sent no
    // event and still count as slow, even the one with no known prefix.
    PeerLinkEvent event = linkEvent("ts-windows-web1", PeerLinkState::connected);
    event.platform = DevicePlatform::web;
    connections.handlePeerLinkEvent(event);
    EXPECT_FALSE(connections.isSlowTransferPeer("ts-windows-web1"));
    EXPECT_TRUE(connections.isSlowTransferPeer("ts-android-x"));
    EXPECT_TRUE(connections.isSlowTransferPeer("something"));
}

} // namespace
} // namespace vantrel
