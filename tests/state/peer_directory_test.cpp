/*
 * Checks how PeerDirectory builds contacts out of two sources, discovered peer lists and link
 * events, and how it bounds the contacts that nothing uses. Lists enter through
 * handleDiscoveredPeers; link data enters through mergeContactFromEvent directly, or through
 * ConnectionManager when the link state matters too. The results are read back as stored contacts,
 * known peers, link states and a count of notifications. The second group of tests runs with very
 * small idle limits and advances the clock between arrivals, since eviction goes by age.
 */
#include "state/peer_directory.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_link_state_fixture.h"

using namespace std::chrono_literals;

namespace vantrel {
namespace {

// The tests reach directory, connections, conversations and the notification count as inherited
// members. GoogleTest builds a new object for each test, so no contact carries over from one to
// the next.
class PeerDirectoryTest : public ::testing::Test, protected PeerLinkStateFixture {
protected:
    // Leaves name, picture and port unset. The platform alone is enough for mergeContactFromEvent
    // to store a contact, which StateOnlyEventChangesNoContact relies on.
    PeerLinkEvent linkEvent(const std::string& id) const {
        PeerLinkEvent event;
        event.peerId = id;
        event.state = PeerLinkState::connected;
        event.platform = DevicePlatform::windows;
        return event;
    }
};

TEST_F(PeerDirectoryTest, PlaceholderNames) {
    // Letter case and surrounding blanks don't matter, and a blank name counts as a placeholder.
    // The product word alone doesn't: "Pellix User" is a placeholder, while "Pellix" is a name
    // somebody may have chosen.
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
    // The incoming name loses in just one situation: it is a placeholder and the current one is
    // not. "Pellix User" is refused over "Ann" but accepted over "Vantrel User" or an empty name,
    // where nothing chosen would be lost.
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
    // The same id comes back with a placeholder. Both the stored contact and the known peer must
    // hold on to "Ann", because either one can supply the name shown.
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Pellix User")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Ann");
    EXPECT_EQ(directory.knownPeer("ts-windows-a")->name, "Ann");

    // The opposite order: a placeholder that came first gives way to the chosen name.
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

    // Once the link has named the peer "Ann", a discovered "Bob" changes neither record. The
    // contact keeps "Ann", and the known peer keeps "Zed" from the list that came before the link
    // event.
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Bob")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Ann");
    EXPECT_EQ(directory.knownPeer("ts-windows-a")->name, "Zed");

    // The same name that discovery could not set is accepted when the link reports it.
    event.name = "Bob";
    directory.mergeContactFromEvent(event);
    EXPECT_EQ(directory.storedContact("ts-windows-a")->name, "Bob");
}

TEST_F(PeerDirectoryTest, PictureIsClearedOnlyWhenTheListSaysThereIsNone) {
    PeerLinkEvent event = linkEvent("ts-windows-a");
    event.avatarImageBase64 = "iVBORw0KGgo=";
    // Marks the picture field as meaningful in this event, so that an event without a picture can
    // be told from one that reports having none.
    event.avatarImageProvided = true;
    directory.mergeContactFromEvent(event);

    DiscoveredPeer withPicture = peer("ts-windows-a");
    // The list says that a picture exists but carries no bytes for it, so the bytes received over
    // the link have to stay.
    withPicture.hasAvatarImageBase64 = true;
    directory.handleDiscoveredPeers({withPicture});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "iVBORw0KGgo=");

    // Once a peer announced a picture its record keeps saying so; a fresh peer without one clears it.
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "iVBORw0KGgo=");
    // Without this call the next list would leave the picture in place, as the check above shows
    // for the very same peer.
    directory.forgetPeer("ts-windows-a");
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(directory.storedContact("ts-windows-a")->avatarImageBase64, "");
}

TEST_F(PeerDirectoryTest, StateOnlyEventChangesNoContact) {
    directory.mergeContactFromEvent(linkEvent("ts-windows-a"));
    // Has no platform, unlike the event from linkEvent, so it tells nothing about the device and
    // must not create a contact.
    PeerLinkEvent bare;
    bare.peerId = "ts-windows-b";
    bare.state = PeerLinkState::connected;
    directory.mergeContactFromEvent(bare);
    EXPECT_NE(directory.storedContact("ts-windows-a"), nullptr);
    EXPECT_EQ(directory.storedContact("ts-windows-b"), nullptr);
    // The event gave no device name, so the contact gets the default one.
    EXPECT_EQ(directory.storedContact("ts-windows-a")->deviceName, "Vantrel Device");
}

TEST_F(PeerDirectoryTest, ListsDifferingOnlyInLastSeenDoNotNotify) {
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    const int before = notifications;
    // peer() stamps lastSeen from the clock, so after this step the second list differs from the
    // first in that field and nowhere else.
    clock.advance(1000ms);
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_EQ(notifications, before);
    directory.handleDiscoveredPeers({peer("ts-windows-a", "Ann B")});
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(PeerDirectoryTest, DroppedConversationPeerKeepsConnectedElseDisconnects) {
    conversations.addConversationContact("ts-windows-a");
    conversations.addConversationContact("ts-windows-b");
    // Three peers are listed; a and b have a conversation, c has none. Their links are then set to
    // connected, connecting and failed, so that the empty list below meets a different case for
    // each.
    directory.handleDiscoveredPeers({peer("ts-windows-a"), peer("ts-windows-b"), peer("ts-windows-c")});
    connections.handlePeerLinkEvent(linkEvent("ts-windows-a"));
    PeerLinkEvent connecting = linkEvent("ts-windows-b");
    connecting.state = PeerLinkState::connecting;
    connections.handlePeerLinkEvent(connecting);
    PeerLinkEvent failed = linkEvent("ts-windows-c");
    failed.state = PeerLinkState::failed;
    connections.handlePeerLinkEvent(failed);

    // An empty list drops all three at once. A live connection outlives the listing, an attempt
    // still under way is reset to disconnected, and a peer without a conversation keeps its state
    // untouched.
    directory.handleDiscoveredPeers({});
    EXPECT_EQ(connections.connectionStateFor("ts-windows-a"), PeerLinkState::connected);
    EXPECT_EQ(connections.connectionStateFor("ts-windows-b"), PeerLinkState::disconnected);
    EXPECT_FALSE(directory.storedContact("ts-windows-b")->isOnline);
    EXPECT_EQ(connections.connectionStateFor("ts-windows-c"), PeerLinkState::failed); // no conversation
}

TEST_F(PeerDirectoryTest, DiscoverableContactsFollowScanning) {
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    EXPECT_TRUE(directory.discoverableContacts().empty());
    // The peer is stored as a contact even while scanning is off; it just isn't offered as
    // discoverable.
    EXPECT_EQ(directory.sortedContacts().size(), 1U);

    directory.setScanning(true);
    EXPECT_TRUE(discovery.activeScanning());
    directory.handleDiscoveredPeers({peer("ts-windows-a")});
    ASSERT_EQ(directory.discoverableContacts().size(), 1U);

    const int before = notifications;
    // Stopping empties the discovered list and ends active scanning in the discovery service, all
    // under one notification. A second stop finds nothing to change and stays silent.
    directory.setScanning(false);
    EXPECT_TRUE(directory.discoveredPeers().empty());
    EXPECT_FALSE(discovery.activeScanning());
    EXPECT_EQ(notifications, before + 1);
    directory.setScanning(false);
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(PeerDirectoryTest, TrustToggles) {
    // The id was never listed or connected: trust is kept by id and needs no contact. Both toggles
    // notify, hence the count of 2.
    directory.toggleTrust("ts-windows-never");
    EXPECT_TRUE(directory.isTrusted("ts-windows-never"));
    directory.toggleTrust("ts-windows-never");
    EXPECT_FALSE(directory.isTrusted("ts-windows-never"));
    EXPECT_EQ(notifications, 2);
}

TEST_F(PeerDirectoryTest, PlaceholderContacts) {
    // The id "unknown" stands for past transfers without a known sender and gets a fixed contact.
    const Contact history = directory.contactFor("unknown");
    EXPECT_EQ(history.name, "History");
    EXPECT_EQ(history.deviceName, "History");
    EXPECT_EQ(history.platform, DevicePlatform::macos);
    EXPECT_EQ(history.avatarAsset, "avatar.desktop");
    EXPECT_FALSE(history.isOnline);

    // Nothing is stored under this id, so the name falls back to the id itself and the platform is
    // read from its "ts-android-" part. The avatar then follows the platform.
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
    // One minute (60,000,000 microseconds) before the current clock time. The peer was listed at
    // the current time, so the lastSeen check below can tell which of the two the contact uses.
    message.timestamp = clock.now().addMicroseconds(-60'000'000);
    conversations.appendMessage(message);
    conversations.addConversationContact(message.contactId, message.timestamp);

    const Contact contact = directory.contactFor("ts-windows-a");
    EXPECT_EQ(contact.name, "Ann");
    EXPECT_EQ(contact.signature, "see you at noon");
    EXPECT_EQ(contact.lastSeen, message.timestamp);
}

// A directory whose idle contacts are bounded tightly, so a flood shows the bound with a few dozen ids.
class IdleContactBoundTest : public ::testing::Test, protected PeerLinkStateFixture {
protected:
    static constexpr std::size_t kMaxIdle = 4;
    static constexpr std::size_t kPictureBytes = 1000;

    // At most 4 idle contacts and 3000 picture bytes. Four idle contacts with 1000-byte pictures
    // would be within the count but over the byte limit, so either limit can force an eviction.
    IdleContactBoundTest() : PeerLinkStateFixture({kMaxIdle, 3 * kPictureBytes}) {}

    // A hello under `id` with a picture, as the connection service reports it.
    static PeerLinkEvent hello(const std::string& id) {
        PeerLinkEvent event;
        event.peerId = id;
        event.state = PeerLinkState::connected;
        event.name = "Peer " + id;
        event.platform = DevicePlatform::windows;
        event.avatarImageBase64 = std::string(kPictureBytes, 'A');
        event.avatarImageProvided = true;
        event.port = 4000;
        // The same pattern as in peer(), so an id has one stable device id whether it arrives by
        // hello or by discovery.
        event.stableDeviceId = "sd-" + id;
        return event;
    }
    // The peer says hello (over a connection from `from`, when given), then its link drops and stays
    // down past the grace time.
    void helloAndLeave(const std::string& id, const std::string& from = {}) {
        if (!from.empty()) {
            // Has to be set before the event, because the link looks the address up in this map.
            // It is removed right after the hello, so the address is available just while that
            // hello is handled.
            remoteAddresses[id] = from;
        }
        connections.handlePeerLinkEvent(hello(id));
        remoteAddresses.erase(id);
        PeerLinkEvent gone;
        gone.peerId = id;
        gone.state = PeerLinkState::disconnected;
        connections.handlePeerLinkEvent(gone);
        clock.advance(3s);
    }
    // The flood's contacts that nothing keeps: the one still listed is kept until the next list.
    std::size_t storedFloodContacts() {
        return static_cast<std::size_t>(std::count_if(
            directory.storedContacts().begin(), directory.storedContacts().end(), [this](const Contact& contact) {
                // The prefix leaves out the friend, online and listed peers, which are kept for
                // other reasons and don't count against the limit.
                return contact.id.starts_with("ts-windows-flood") && directory.discoveredPeer(contact.id) == nullptr;
            }));
    }
};

TEST_F(IdleContactBoundTest, FloodOfNewIdsStaysBoundedAndKeepsWhatIsInUse) {
    // Kept whatever comes: a conversation peer that left, a connected peer and a listed one.
    conversations.addConversationContact("ts-windows-friend");
    helloAndLeave("ts-windows-friend");
    connections.handlePeerLinkEvent(hello("ts-windows-online"));
    const DiscoveredPeer listed = peer("ts-windows-listed", "Lia");

    // Every other id says hello with a picture and leaves; the others are listed once and then gone.
    constexpr int kFlood = 60;
    // Even numbers say hello and odd ones are listed, so flood58 is the last to say hello and
    // flood59 the last to be listed.
    for (int i = 0; i < kFlood; ++i) {
        const std::string id = "ts-windows-flood" + std::to_string(i);
        if (i % 2 == 0) {
            helloAndLeave(id);
        } else {
            // Each list replaces the one before: when flood3 is listed, flood1 is gone from the
            // list and becomes idle. The listed peer is repeated in every list and so stays in
            // use.
            directory.handleDiscoveredPeers({listed, peer(id, "Flood")});
            clock.advance(1s);
        }
        ASSERT_LE(storedFloodContacts(), kMaxIdle) << "after " << id;
    }
    // Takes flood59 off the list, so that it is idle as well when the totals are checked.
    directory.handleDiscoveredPeers({listed});

    std::size_t idlePictureBytes = 0;
    for (const Contact& contact : directory.storedContacts()) {
        if (contact.id.starts_with("ts-windows-flood")) {
            idlePictureBytes += contact.avatarImageBase64.size();
        }
    }
    EXPECT_LE(idlePictureBytes, 3 * kPictureBytes);
    // The oldest went first, with what else was kept under their ids; a disconnected link is no entry.
    EXPECT_EQ(directory.storedContact("ts-windows-flood0"), nullptr);
    // Flood0 came by hello and flood1 by discovery, so these checks cover what is remembered for
    // both kinds of arrival.
    EXPECT_FALSE(directory.isConnectionNamed("ts-windows-flood0"));
    EXPECT_EQ(directory.knownPeer("ts-windows-flood1"), nullptr);
    EXPECT_NE(directory.storedContact("ts-windows-flood59"), nullptr);
    EXPECT_NE(directory.knownPeer("ts-windows-flood59"), nullptr);
    // The friend and the 30 flood peers that said hello have all disconnected, and none of them
    // may leave an entry behind.
    EXPECT_EQ(directory.linkStates().size(), 1u) << "only the connected peer has a link state";

    // Lookups give each peer its own contact; an evicted id is a stranger again.
    struct Lookup {
        std::string id;
        std::string name;
        std::size_t pictureBytes;
        PeerLinkState state;
    };
    // The friend keeps its picture while offline because it has a conversation. Flood59 has none
    // because it was only listed, and the evicted flood0 falls back to its id as the name.
    const std::vector<Lookup> lookups{
        {"ts-windows-friend", "Peer ts-windows-friend", kPictureBytes, PeerLinkState::disconnected},
        {"ts-windows-online", "Peer ts-windows-online", kPictureBytes, PeerLinkState::connected},
        {"ts-windows-listed", "Lia", 0, PeerLinkState::disconnected},
        {"ts-windows-flood59", "Flood", 0, PeerLinkState::disconnected},
        {"ts-windows-flood58", "Peer ts-windows-flood58", kPictureBytes, PeerLinkState::disconnected},
        {"ts-windows-flood0", "ts-windows-flood0", 0, PeerLinkState::disconnected},
    };
    for (const Lookup& lookup : lookups) {
        const Contact contact = directory.contactFor(lookup.id);
        EXPECT_EQ(contact.id, lookup.id);
        EXPECT_EQ(contact.name, lookup.name) << lookup.id;
        EXPECT_EQ(contact.avatarImageBase64.size(), lookup.pictureBytes) << lookup.id;
        EXPECT_EQ(contact.linkState, lookup.state) << lookup.id;
    }
}

TEST_F(IdleContactBoundTest, AFloodFromOneHostEvictsOnlyItsOwnEntries) {
    // Two real devices, idle now and seen before any flood: one only said hello, over a connection
    // from 10.0.0.5; one was found by multicast DNS, in a packet that 10.0.0.6 sent.
    helloAndLeave("ts-windows-left1", "10.0.0.5");
    DiscoveredPeer found = peer("ts-windows-left2", "Left");
    // Claimed address and real sender agree for this device; the fakes below set them apart.
    found.address = found.sourceAddress = "10.0.0.6";
    directory.handleDiscoveredPeers({found});
    clock.advance(1s);
    // The empty list makes left2 idle, so from here on it can be evicted like left1.
    directory.handleDiscoveredPeers({});

    // Another host floods made-up ids: saying hello over connections of its own, then in packets of its
    // own that claim the found device's address.
    for (int i = 0; i < 40; ++i) {
        const std::string id = "ts-windows-flood" + std::to_string(i);
        if (i < 20) {
            helloAndLeave(id, "10.0.0.66");
        } else {
            DiscoveredPeer fake = peer(id, "Flood");
            // The fake shares left2's claimed address but not its sender. If entries were grouped
            // by the claimed address, left2 would fall into the flood's group and be the oldest
            // entry there.
            fake.address = "10.0.0.6";
            fake.sourceAddress = "10.0.0.66";
            directory.handleDiscoveredPeers({fake});
            clock.advance(1s);
        }
        for (const std::string real : {"ts-windows-left1", "ts-windows-left2"}) {
            ASSERT_NE(directory.storedContact(real), nullptr) << real << " after " << id;
            // The merger's stable id is checked along with the contact, since eviction removes
            // both, as flood0 shows at the end.
            ASSERT_EQ(merger.stableDeviceIdFor(real), "sd-" + real) << real << " after " << id;
        }
        ASSERT_LE(storedFloodContacts(), kMaxIdle) << "after " << id;
    }
    // The flood's own entries gave way, the oldest first.
    EXPECT_NE(directory.storedContact("ts-windows-flood38"), nullptr);
    // Flood39 is still in the last list, which makes flood38 the newest idle entry; flood0 is the
    // oldest of the flood and long gone.
    EXPECT_EQ(directory.storedContact("ts-windows-flood0"), nullptr);
    EXPECT_EQ(merger.stableDeviceIdFor("ts-windows-flood0"), "");
}

} // namespace
} // namespace vantrel
