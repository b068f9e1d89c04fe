#include "state/peer_directory.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_link_state_fixture.h"

using namespace std::chrono_literals;

namespace vantrel {
namespace {

class PeerDirectoryTest : public ::testing::Test, protected PeerLinkStateFixture {
protected:
    PeerLinkEvent linkEvent(const std::string& id) const {
        PeerLinkEvent event;
        event.peerId = id;
        event.state = PeerLinkState::connected;
        event.platform = DevicePlatform::windows;
        return event;
    }
};

TEST_F(PeerDirectoryTest, PlaceholderNames) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},           {"   ", true},          {"Pellix User", true}, {" pellix user ", true},
        {"Pellix 用户", true}, {"Vantrel User", true}, {"FERROW USER", true}, {"пользователь pellix", true},
        {"Ann", false},       {"Pellix", false},      {"Tessary User", false},
    };
    for (const auto& [name, placeholder] : cases) {
        EXPECT_EQ(directory.isPlaceholderProfileName(name), placeholder) << name;
    }
}

TEST_F(PeerDirectoryTest, IncomingNameChoice) {
    struct Case {
        std::string incoming;
        std::string current;
        bool use;
    };
    const std::vector<Case> cases{
        {"", "Ann", false},          {"Bob", "", true},           {"Bob", "pellix user", true},
        {"Pellix User", "Ann", false}, {"Bob", "Ann", true},       {"Pellix User", "Vantrel User", true},
        {"Pellix User", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory.shouldUseIncomingProfileName(c.incoming, c.current), c.use)
            << c.incoming << " over " << c.current;
    }
}

TEST_F(PeerDirectoryTest, PlaceholderNeverReplacesAChosenName) {
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Ann")});
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Pellix User")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Ann");
    EXPECT_EQ(directory.knownPeer("ts-windows-a")->name, "Ann");

    directory.handleDiscoveredPeers({peer("ts-windows-b", "pellix user")});
    directory.handleDiscoveredPeers({peer("ts-windows-b", "Ann")});
    EXPECT_EQ(directory.storedContact("ts-windows-b")->name, "Ann");
}

TEST_F(PeerDirectoryTest, LinkNameWinsOverDiscoveryUntilTheNextLinkName) {
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Zed")});
    PeerLinkEvent event = linkEvent("ts-windows-a");
    event.name = "Ann";
    directory.mergeContactFromEvent(event);
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Ann");

    directory.handleDiscoveredPeers({peer("ts-windows-a", "Bob")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Ann");
    EXPECT_EQ(directory.knownPeer("ts-windows-a")->name, "Zed");

    event.name = "Bob";
    directory.mergeContactFromEvent(event);
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Bob");
}

TEST_F(PeerDirectoryTest, PictureIsClearedOnlyWhenTheListSaysThereIsNone) {
    PeerLinkEvent event = linkEvent("ts-windows-a");
    event.avatarImageBase64 = "iVBORw0KGgo=";
    event.avatarImageProvided = true;
    directory.mergeContactFromEvent(event);

    DiscoveredPeer withPicture = peer("ts-windows-a");
    withPicture.hasAvatarImageBase64 = true;
    directory.handleDiscoveredPeers({withPicture});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "iVBORw0KGgo=");

    // Once a peer announced a picture its record keeps saying so; a fresh peer without one clears it.
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "iVBORw0KGgo=");
    directory.forgetPeer("ts-windows-a");
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "");
}

TEST_F(PeerDirectoryTest, StateOnlyEventChangesNoContact) {
    directory.mergeContactFromEvent(linkEvent("ts-windows-a"));
    PeerLinkEvent bare;
    bare.peerId = "ts-windows-b";
    bare.state = PeerLinkState::connected;
    directory.mergeContactFromEvent(bare);
    EXPECT_NE(directory.storedContact("ts-windows-a"), nullptr);
    EXPECT_EQ(directory.storedContact("ts-windows-b"), nullptr);
    EXPECT_EQ(directory.storedContact("ts-windows-a")->deviceName, "Vantrel Device");
}

TEST_F(PeerDirectoryTest, ListsDifferingOnlyInLastSeenDoNotNotify) {
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    const int before = notifications;
    clock.advance(1000ms);
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(notifications, before);
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Ann B")});
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(PeerDirectoryTest, DroppedConversationPeerKeepsConnectedElseDisconnects) {
    conversations.addConversationContact("ts-windows-a");
    conversations.addConversationContact("ts-windows-b");
    directory.handleDiscoveredPeers({peer("ts-windows-a"), peer("ts-windows-b"), peer("ts-windows-c")});
    connections.handlePeerLinkEvent(linkEvent("ts-windows-a"));
    PeerLinkEvent connecting = linkEvent("ts-windows-b");
    connecting.state = PeerLinkState::connecting;
    connections.handlePeerLinkEvent(connecting);
    PeerLinkEvent failed = linkEvent("ts-windows-c");
    failed.state = PeerLinkState::failed;
    connections.handlePeerLinkEvent(failed);

    directory.handleDiscoveredPeers({});
    EXPECT_EQ(connections.connectionStateFor("ts-windows-a"), PeerLinkState::connected);
    EXPECT_EQ(connections.connectionStateFor("ts-windows-b"), PeerLinkState::disconnected);
    EXPECT_FALSE(directory.storedContact("ts-windows-b")->isOnline);
    EXPECT_EQ(connections.connectionStateFor("ts-windows-c"), PeerLinkState::failed); // no conversation
}

TEST_F(PeerDirectoryTest, DiscoverableContactsFollowScanning) {
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_TRUE(directory.discoverableContacts().empty());
    EXPECT_EQ(directory.sortedContacts().size(), 1U);

    directory.setScanning(true);
    EXPECT_TRUE(discovery.activeScanning());
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    ASSERT_EQ(directory.discoverableContacts().size(), 1U);

    const int before = notifications;
    directory.setScanning(false);
    EXPECT_TRUE(directory.discoveredPeers().empty());
    EXPECT_FALSE(discovery.activeScanning());
    EXPECT_EQ(notifications, before + 1);
    directory.setScanning(false);
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(PeerDirectoryTest, TrustToggles) {
    directory.toggleTrust("ts-windows-never");
    EXPECT_TRUE(directory.isTrusted("ts-windows-never"));
    directory.toggleTrust("ts-windows-never");
    EXPECT_FALSE(directory.isTrusted("ts-windows-never"));
    EXPECT_EQ(notifications, 2);
}

TEST_F(PeerDirectoryTest, PlaceholderContacts) {
    const Contact history = directory.contactFor("unknown");
    EXPECT_EQ(history.name, "History");
    EXPECT_EQ(history.deviceName, "History");
    EXPECT_EQ(history.platform, DevicePlatform::macos);
    EXPECT_EQ(history.avatarAsset, "avatar.desktop");
    EXPECT_FALSE(history.isOnline);

    const Contact android = directory.contactFor("ts-android-xyz");
    EXPECT_EQ(android.name, "ts-android-xyz");
    EXPECT_EQ(android.platform, DevicePlatform::android);
    EXPECT_EQ(android.avatarAsset, "symbol.phoneDevice");
}

TEST_F(PeerDirectoryTest, KnownPeerShowsItsLastMessageInsteadOfItsSignature) {
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Ann", 53317)});
    EXPECT_EQ(directory.contactFor("ts-windows-a").signature, "127.0.0.1:53317"); // no conversation yet

    TransferMessage message;
    message.id = "m1";
    message.contactId = "ts-windows-a";
    message.kind = TransferKind::text;
    message.direction = TransferDirection::incoming;
    message.text = "see you at noon";
    message.timestamp = clock.now().addMicroseconds(-60'000'000);
    conversations.appendMessage(message);
    conversations.addConversationContact(message.contactId, message.timestamp);

    const Contact contact = directory.contactFor("ts-windows-a");
    EXPECT_EQ(contact.name, "Ann");
    EXPECT_EQ(contact.signature, "see you at noon");
    EXPECT_EQ(contact.lastSeen, message.timestamp);
}

} // namespace
} // namespace vantrel
