/*
 * Checks which conversations ConversationIdentityMerger takes for one device, which id survives
 * and what moves with it. The conversations are real, while the peer side is a fake book whose
 * links, listed peers, known peers and contacts a test fills by hand, and which records the moves
 * asked of it. Stable ids decide many of the merges, so tests record them, or send them in a
 * hello, before they ask for a merge; address and name serve where no stable id helps. Further
 * tests bound the table of stable ids, in total and per source, and check which entry gives way.
 */
#include "state/conversation_identity_merger.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "state/conversations.h"
#include "state/state_services_fixture.h"
#include "storage/app_folders.h"
#include "storage/media_previews.h"

namespace vantrel {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
// The address a peer was heard from, where a test needs one and it does not matter which.
const std::string kHeardAt = "192.168.1.20";

// The peer side of the merges, recorded.
class FakePeerBook final : public PeerIdentityBook {
public:
    // A peer with no entry counts as disconnected, so a test names only the links that are up.
    PeerLinkState linkStateOf(const std::string& peerId) const override {
        const auto it = linkStates.find(peerId);
        return it == linkStates.end() ? PeerLinkState::disconnected : it->second;
    }
    const std::vector<DiscoveredPeer>& discoveredPeers() const override { return listed; }
    std::optional<DiscoveredPeer> knownPeer(const std::string& peerId) const override {
        const auto it = known.find(peerId);
        return it == known.end() ? std::nullopt : std::optional<DiscoveredPeer>(it->second);
    }
    std::optional<Contact> storedContact(const std::string& peerId) const override {
        const auto it = contacts.find(peerId);
        return it == contacts.end() ? std::nullopt : std::optional<Contact>(it->second);
    }
    bool movePeerIdentity(const std::string& source, const std::string& target) override {
        // Recorded before the contact is looked up, so a move shows in moves even when the source
        // has no contact and the answer is false.
        moves.emplace_back(source, target);
        const auto contact = contacts.find(source);
        if (contact == contacts.end()) {
            return false;
        }
        // Copied before the erase, which destroys the entry behind the iterator. A contact already
        // stored under the target id is replaced, not combined.
        Contact moved = contact->second;
        moved.id = target;
        contacts.erase(contact);
        contacts.insert_or_assign(target, moved);
        return true;
    }

    void addContact(const std::string& id, const std::string& address) {
        Contact contact;
        contact.id = id;
        contact.ipAddress = address;
        contact.platform = DevicePlatform::ios;
        contacts.insert_or_assign(id, contact);
    }

    std::map<std::string, PeerLinkState> linkStates;
    // Listed and known are separate: a peer can be known, with a last-seen time, without being on
    // the current list. In the choice of the surviving id, being listed beats the message count,
    // while the last-seen time settles equal counts.
    std::vector<DiscoveredPeer> listed;
    std::map<std::string, DiscoveredPeer> known;
    std::map<std::string, Contact> contacts;
    std::vector<std::pair<std::string, std::string>> moves;
};

DiscoveredPeer peerNamed(const std::string& id, const std::string& stableId, DateTime lastSeen = {}) {
    DiscoveredPeer peer;
    peer.id = id;
    peer.stableDeviceId = stableId;
    peer.lastSeen = lastSeen;
    return peer;
}

class ConversationIdentityMergerTest : public ::testing::Test {
protected:
    DateTime at(int seconds) const { return fixture.clock.now().addMicroseconds(seconds * kSecond); }

    // Appends an incoming message for each second and builds its id from both values, so old at
    // second 5 becomes old-5. Unread counts do not rise here: tests add them with
    // countIncomingMessage.
    void addMessages(const std::string& contactId, std::vector<int> seconds) {
        for (int second : seconds) {
            TransferMessage message;
            message.id = contactId + "-" + std::to_string(second);
            message.contactId = contactId;
            message.direction = TransferDirection::incoming;
            message.timestamp = at(second);
            conversations.appendMessage(message);
            conversations.addConversationContact(contactId, message.timestamp);
        }
    }

    // In the order the conversations hold them, not sorted, so a comparison checks the order as
    // well.
    std::vector<std::string> ids() const { return conversations.conversationIds().values(); }

    // Members are built in this order: the conversations need the services and the merger needs
    // the conversations, so the fixture has to come first.
    StateServicesFixture fixture;
    Conversations conversations{fixture.services, "ts-windows-local1"};
    FakePeerBook book;
    ConversationIdentityMerger merger{conversations};
};

TEST_F(ConversationIdentityMergerTest, CanonicalIdPrefersConnectedThenListedThenMessagesThenActivity) {
    addMessages("a", {1, 2, 3});
    addMessages("b", {4});
    addMessages("c", {5});
    EXPECT_EQ(merger.pickCanonicalContactId(book, {"a", "b"}), "a"); // more messages

    book.listed = {peerNamed("b", "")};
    EXPECT_EQ(merger.pickCanonicalContactId(book, {"a", "b"}), "b"); // listed beats message count

    book.linkStates["c"] = PeerLinkState::connected;
    EXPECT_EQ(merger.pickCanonicalContactId(book, {"a", "b", "c"}), "c"); // connected beats all

    // Equal counts: the known peer heard last, else the conversation created last.
    book.listed.clear();
    book.linkStates.clear();
    // b and c tie at one message each. c wins as its conversation dates from second 5, against 4
    // for b; a last-seen time for b as a known peer then outranks that.
    EXPECT_EQ(merger.pickCanonicalContactId(book, {"b", "c"}), "c");
    book.known["b"] = peerNamed("b", "", at(100));
    EXPECT_EQ(merger.pickCanonicalContactId(book, {"b", "c"}), "b");
}

TEST_F(ConversationIdentityMergerTest, MergeMovesEverythingOfTheSourceToTheTarget) {
    addMessages("old", {1, 5});
    addMessages("new", {3});
    conversations.countIncomingMessage("old");
    conversations.countIncomingMessage("old");
    conversations.countIncomingMessage("old");
    conversations.countIncomingMessage("new");
    conversations.countIncomingMessage("new");
    // The source is selected and being viewed. Both have to follow to the target, or the selection
    // would stay on an id without a conversation.
    conversations.selectContact("old");
    conversations.beginViewingContact("old");
    merger.recordStableDeviceId("old", "sd-1", kHeardAt);
    book.addContact("old", "10.0.0.5");

    EXPECT_TRUE(merger.mergeConversationIdentity(book, "old", "new"));

    const std::vector<TransferMessage> merged = conversations.messagesFor("new");
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].id, "old-1"); // interleaved by time
    EXPECT_EQ(merged[1].id, "new-3");
    EXPECT_EQ(merged[2].id, "old-5");
    for (const TransferMessage& message : merged) {
        EXPECT_EQ(message.contactId, "new");
    }
    EXPECT_TRUE(conversations.messagesFor("old").empty());
    EXPECT_EQ(ids(), std::vector<std::string>({"new"}));
    EXPECT_EQ(*conversations.conversationCreatedAt().find("new"), at(0)); // selecting "old" registered it now
    EXPECT_EQ(conversations.selectedContactId(), "new");
    EXPECT_TRUE(conversations.isViewing("new"));
    EXPECT_FALSE(conversations.isViewing("old"));
    EXPECT_EQ(merger.stableDeviceIdFor("new"), "sd-1");
    EXPECT_EQ(merger.stableDeviceIdFor("old"), "");
    EXPECT_TRUE(book.contacts.contains("new"));
    EXPECT_EQ(book.moves, (std::vector<std::pair<std::string, std::string>>{{"old", "new"}}));

    EXPECT_FALSE(merger.mergeConversationIdentity(book, "new", "new"));
}

// Previews are named after the conversation's id: a merge that left them behind would cost every
// picture whose file is gone its thumbnail, and the old files would stay counted as used storage.
TEST_F(ConversationIdentityMergerTest, MergeMovesTheMessagesPreviews) {
    namespace fs = std::filesystem;
    AppFolders folders(fixture.services);
    MediaPreviews previews(fixture.services, folders);
    ConversationIdentityMerger withPreviews(conversations, previews);
    const auto write = [](const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    };
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    TransferMessage picture;
    picture.id = "m1";
    picture.contactId = "old";
    picture.kind = TransferKind::image;
    picture.direction = TransferDirection::incoming;
    // Only a.jpg gets a preview file of its own below. b.jpg has none, and the merge must neither
    // fail on it nor make one up.
    picture.attachments = {TransferAttachment{.name = "a.jpg"}, TransferAttachment{.name = "b.jpg"}};
    TransferMessage clash = picture; // the target already has a preview under the moved one's new name
    clash.id = "m2";
    clash.attachments.clear();
    conversations.appendMessage(picture);
    conversations.appendMessage(clash);
    conversations.addConversationContact("old", picture.timestamp);
    write(previews.mediaPreviewFile(picture), "own");
    write(previews.mediaPreviewFile(picture, "a.jpg"), "first");
    write(previews.mediaPreviewFile(clash), "moved");
    // The same message id under the target's contact gives the path that m2 will have after the
    // merge, so a file is already there when the source's preview should move in.
    TransferMessage targets = clash;
    targets.contactId = "new";
    write(previews.mediaPreviewFile(targets), "target's");

    EXPECT_TRUE(withPreviews.mergeConversationIdentity(book, "old", "new"));
    const std::vector<TransferMessage> merged = conversations.messagesFor("new");
    // m1 and m2 carry equal timestamps, so the checks by index below count on the merge keeping
    // the order in which they were appended.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(read(previews.mediaPreviewFile(merged[0])), "own");
    EXPECT_EQ(read(previews.mediaPreviewFile(merged[0], "a.jpg")), "first");
    EXPECT_FALSE(fs::exists(previews.mediaPreviewFile(merged[0], "b.jpg")));
    // On a clash the target's own preview stays and the moved one is dropped. The loop below
    // checks that its old file is gone too, with nothing left under the source id.
    EXPECT_EQ(read(previews.mediaPreviewFile(merged[1])), "target's");
    for (const auto& [message, attachment] :
         {std::pair{picture, ""}, std::pair{picture, "a.jpg"}, std::pair{clash, ""}}) {
        EXPECT_FALSE(fs::exists(previews.mediaPreviewFile(message, attachment))) << attachment;
    }
}

TEST_F(ConversationIdentityMergerTest, UnreadCountsAddUp) {
    addMessages("s", {1});
    addMessages("t", {2});
    for (int i = 0; i < 3; ++i) {
        conversations.countIncomingMessage("s");
    }
    conversations.countIncomingMessage("t");
    conversations.countIncomingMessage("t");
    merger.mergeConversationIdentity(book, "s", "t");
    // 3 of s plus 2 of t make 5, and the total is also 5, so nothing is counted under both ids.
    EXPECT_EQ(conversations.unreadCountFor("t"), 5);
    EXPECT_EQ(conversations.unreadCountFor("s"), 0);
    EXPECT_EQ(conversations.totalUnreadCount(), 5);
}

TEST_F(ConversationIdentityMergerTest, DuplicateMergesFollowRecordedStableIdsAndConnectedWins) {
    addMessages("ts-windows-aaaaaa", {1, 2, 3});
    addMessages("ts-windows-bbbbbb", {4});
    addMessages("ts-windows-cccccc", {5});
    merger.recordStableDeviceId("ts-windows-aaaaaa", "sd-x", kHeardAt);
    // The spaces must not matter: this has to match sd-x above, which makes the two conversations
    // one device.
    merger.recordStableDeviceId("ts-windows-bbbbbb", " sd-x ", kHeardAt);
    book.linkStates["ts-windows-bbbbbb"] = PeerLinkState::connected;

    // bbbbbb has one message against three but a live link, so it survives with 3 + 1 = 4. cccccc
    // has no stable id and stays out of it.
    EXPECT_TRUE(merger.mergeDuplicateConversationIdentities(book));
    EXPECT_EQ(ids(), std::vector<std::string>({"ts-windows-bbbbbb", "ts-windows-cccccc"}));
    EXPECT_EQ(conversations.messagesFor("ts-windows-bbbbbb").size(), 4u);
    EXPECT_FALSE(merger.mergeDuplicateConversationIdentities(book)); // nothing left to merge
}

TEST_F(ConversationIdentityMergerTest, IosAliasFormsAtOneAddressBecomeOneConversation) {
    addMessages("ts-ios-phone1", {1});
    addMessages("ios-phone1", {2, 3});
    addMessages("ios-elsewhere", {4});
    book.addContact("ts-ios-phone1", "10.0.0.7");
    book.addContact("ios-phone1", " 10.0.0.7 ");
    book.addContact("ios-elsewhere", "10.0.0.99");

    // No stable id is recorded here. The pair is joined because one id has the ts- form and the
    // other the plain one, and their contacts share an address once spaces are trimmed;
    // ios-elsewhere has another address and stays.
    EXPECT_TRUE(merger.mergeDuplicateConversationIdentities(book));
    EXPECT_EQ(ids(), std::vector<std::string>({"ios-phone1", "ios-elsewhere"}));
    EXPECT_EQ(conversations.messagesFor("ios-phone1").size(), 3u); // the one with more messages survives
}

TEST_F(ConversationIdentityMergerTest, TwoLegacyIosIdsAtOneAddressStayApart) {
    addMessages("ts-ios-one", {1});
    addMessages("ts-ios-two", {2});
    book.addContact("ts-ios-one", "10.0.0.8");
    book.addContact("ts-ios-two", "10.0.0.8");
    // Both ids have the ts- form, and one address is not enough to join them: two phones can sit
    // behind the same one.
    EXPECT_FALSE(merger.mergeDuplicateConversationIdentities(book));
    EXPECT_EQ(ids().size(), 2u);
}

TEST_F(ConversationIdentityMergerTest, ListedPeerWithNewIdTakesOverTheConversationOfItsStableId) {
    addMessages("ts-windows-oldid1", {1, 2});
    merger.recordStableDeviceId("ts-windows-oldid1", "sd-7", kHeardAt);
    const DiscoveredPeer peer = peerNamed("ts-windows-newid1", "sd-7");

    // This only finds the older conversation; nothing moves until the merge is called with the
    // answer. The last argument holds the ids that are listed now, which cannot be taken for an
    // older one.
    const std::optional<std::string> older = merger.legacyConversationIdForDiscoveredPeer(book, peer, {peer.id});
    ASSERT_EQ(older, "ts-windows-oldid1");
    EXPECT_TRUE(merger.mergeConversationIdentity(book, *older, peer.id));
    EXPECT_EQ(conversations.messagesFor("ts-windows-newid1").size(), 2u);
    EXPECT_FALSE(merger.stableDeviceIds().contains("ts-windows-oldid1"));
    EXPECT_EQ(ids(), std::vector<std::string>({"ts-windows-newid1"}));
}

TEST_F(ConversationIdentityMergerTest, OlderConversationByAddressOrByNameNeedsAnUnlistedIdOfTheSamePlatform) {
    addMessages("ts-windows-byaddr", {1});
    addMessages("ts-windows-byname", {2});
    Contact byAddress;
    byAddress.id = "ts-windows-byaddr";
    byAddress.ipAddress = "10.0.0.9";
    book.contacts["ts-windows-byaddr"] = byAddress;
    Contact byName;
    byName.id = "ts-windows-byname";
    byName.name = " Alice ";
    byName.deviceName = "Desk";
    book.contacts["ts-windows-byname"] = byName;

    // A stable id equal to the peer's own id says nothing about an older one, so the search falls
    // through to the address.
    DiscoveredPeer peer = peerNamed("ts-windows-fresh1", "ts-windows-fresh1");
    peer.address = "10.0.0.9";
    EXPECT_EQ(merger.legacyConversationIdForDiscoveredPeer(book, peer, {peer.id}), "ts-windows-byaddr");
    // With byaddr itself among the listed ids it is a present device of its own, so the shared
    // address no longer counts.
    EXPECT_EQ(merger.legacyConversationIdForDiscoveredPeer(book, peer, {peer.id, "ts-windows-byaddr"}), std::nullopt);

    // Without the address, name and device name have to decide. Both are compared without regard
    // to case or outer spaces, so Alice matches alice and Desk matches DESK.
    peer.address.clear();
    peer.name = "alice";
    peer.deviceName = "DESK ";
    EXPECT_EQ(merger.legacyConversationIdForDiscoveredPeer(book, peer, {peer.id}), "ts-windows-byname");
    // The names still match, but the platform differs, and that alone rules the conversation out.
    peer.platform = DevicePlatform::macos;
    EXPECT_EQ(merger.legacyConversationIdForDiscoveredPeer(book, peer, {peer.id}), std::nullopt);
}

TEST_F(ConversationIdentityMergerTest, LinkEventMergesOtherIdsOfItsStableIdUnlessItIsThePeerId) {
    addMessages("ts-windows-before", {1});
    addMessages("ts-windows-after1", {2});
    merger.recordStableDeviceId("ts-windows-before", "sd-9", kHeardAt);

    PeerLinkEvent own;
    own.peerId = "ts-windows-after1";
    own.state = PeerLinkState::connected;
    own.stableDeviceId = "ts-windows-after1";
    EXPECT_FALSE(merger.mergeConversationIdentityFromEvent(book, own, kHeardAt));
    EXPECT_EQ(ids().size(), 2u);

    PeerLinkEvent event = own;
    event.stableDeviceId = " sd-9 ";
    EXPECT_TRUE(merger.mergeConversationIdentityFromEvent(book, event, kHeardAt));
    EXPECT_EQ(ids(), std::vector<std::string>({"ts-windows-after1"}));
    // The stable id is stored without the spaces it came with, and under the surviving peer.
    EXPECT_EQ(merger.stableDeviceIdFor("ts-windows-after1"), "sd-9");
    EXPECT_EQ(conversations.messagesFor("ts-windows-after1").size(), 2u);
}

TEST_F(ConversationIdentityMergerTest, StableIdsAreBoundedLeastRecentlySeenWithoutAConversationFirst) {
    // Works on the same conversations as the fixture's merger, because whether an id has a
    // conversation decides how soon its entry goes.
    ConversationIdentityMerger bounded(conversations, {.maxStableDeviceIds = 3});
    const auto keys = [&bounded] {
        std::vector<std::string> peers;
        for (const auto& [peerId, stableId] : bounded.stableDeviceIds()) {
            peers.push_back(peerId);
        }
        return peers;
    };
    addMessages("ts-windows-chat01", {1});
    EXPECT_TRUE(bounded.recordStableDeviceId("ts-windows-chat01", "sd-chat", kHeardAt));
    EXPECT_TRUE(bounded.recordStableDeviceId("ts-windows-peer01", "sd-1", kHeardAt));
    EXPECT_TRUE(bounded.recordStableDeviceId("ts-windows-peer02", "sd-2", kHeardAt));
    // Gives false since nothing changed, yet it counts as seen: peer01 is now more recent than
    // peer02, and that is why peer02 goes first in the steps below.
    EXPECT_FALSE(bounded.recordStableDeviceId("ts-windows-peer01", "sd-1", kHeardAt)); // seen again, unchanged

    struct Step {
        const char* peerId;
        std::vector<std::string> kept;
    };
    const std::vector<Step> steps = {
        // peer02 is the one seen longest ago without a conversation.
        {"ts-windows-peer03", {"ts-windows-chat01", "ts-windows-peer01", "ts-windows-peer03"}},
        {"ts-windows-peer04", {"ts-windows-chat01", "ts-windows-peer03", "ts-windows-peer04"}},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(bounded.recordStableDeviceId(step.peerId, std::string("sd-") + step.peerId, kHeardAt));
        EXPECT_EQ(keys(), step.kept) << step.peerId;
    }

    // Only conversations left: the one seen longest ago goes.
    addMessages("ts-windows-peer03", {2});
    addMessages("ts-windows-peer04", {3});
    // chat01 was recorded first and not heard again, so its conversation no longer saves it now
    // that peer03 and peer04 have one too. The newcomer is kept although it has none.
    EXPECT_TRUE(bounded.recordStableDeviceId("ts-windows-peer05", "sd-5", kHeardAt));
    EXPECT_EQ(keys(), (std::vector<std::string>{"ts-windows-peer03", "ts-windows-peer04", "ts-windows-peer05"}));
}

TEST_F(ConversationIdentityMergerTest, AFloodFromOneHostReplacesOnlyItsOwnStableIds) {
    // A real conversation's device that only said hello (no contact tells its address, its connection
    // does), and one read back from the store.
    addMessages("ts-windows-friend", {1});
    PeerLinkEvent hello;
    hello.state = PeerLinkState::connected;
    hello.peerId = "ts-windows-friend";
    hello.stableDeviceId = "sd-friend";
    merger.mergeConversationIdentityFromEvent(book, hello, "192.168.1.20");
    addMessages("ts-windows-stored", {2});
    // An entry read from the store has no connection behind it and is held under a source of its
    // own, apart from the addresses.
    merger.recordStableDeviceId("ts-windows-stored", "sd-stored", std::string(ConversationIdentityMerger::kStoredSource));

    // Another host sends a text under each of a table's worth of made-up ids, hello only: once over
    // live connections, once as ids whose connection was gone before they were handled. A contact that
    // claims the friend's address changes nothing: what counts is where the connection comes from.
    std::size_t mostHeld = 0;
    for (const std::string flooder : {"192.168.1.66", ""}) {
        for (std::size_t i = 0; i < StableDeviceIdLimits{}.maxStableDeviceIds; ++i) {
            hello.peerId = "ts-windows-f" + flooder + "-" + std::to_string(i);
            hello.stableDeviceId = "sd-" + hello.peerId;
            if (i % 2 == 1) {
                book.addContact(hello.peerId, "192.168.1.20");
            }
            // Gives each made-up id a conversation, so the rule that entries without one go first
            // cannot protect the friend; the share per source has to.
            addMessages(hello.peerId, {static_cast<int>(10 + i)});
            merger.mergeConversationIdentityFromEvent(book, hello, flooder);
            mostHeld = std::max(mostHeld, merger.stableDeviceIds().size());
        }
        EXPECT_EQ(merger.stableDeviceIdFor("ts-windows-friend"), "sd-friend") << flooder;
        EXPECT_EQ(merger.stableDeviceIdFor("ts-windows-stored"), "sd-stored") << flooder;
        // hello still holds the last id sent. A source at its limit gives up an older entry of its
        // own, so its newest is still taken in.
        EXPECT_EQ(merger.stableDeviceIdFor(hello.peerId), *hello.stableDeviceId) << flooder;
    }
    // Each flooding source held its share at most.
    EXPECT_LE(mostHeld, 2 + 2 * StableDeviceIdLimits{}.maxPerSource);
}

TEST_F(ConversationIdentityMergerTest, AFullTableTakesRoomFromTheSourceHoldingMost) {
    ConversationIdentityMerger bounded(conversations, {.maxStableDeviceIds = 5, .maxPerSource = 3});
    bounded.recordStableDeviceId("ts-windows-a1", "sd-a1", "10.0.0.1");
    bounded.recordStableDeviceId("ts-windows-b1", "sd-b1", "10.0.0.2");
    bounded.recordStableDeviceId("ts-windows-b2", "sd-b2", "10.0.0.2");
    bounded.recordStableDeviceId("ts-windows-s1", "sd-s1", std::string(ConversationIdentityMerger::kStoredSource));
    // The fifth entry fills the table: one for the address of a1, three for that of the b ids and
    // one for the store. None has a conversation, so age and source alone decide what goes.
    bounded.recordStableDeviceId("ts-windows-b3", "sd-b3", "10.0.0.2");
    // Full: the newcomer takes the oldest of 10.0.0.2, although a1 was seen before it.
    EXPECT_TRUE(bounded.recordStableDeviceId("ts-windows-c1", "sd-c1", "10.0.0.3"));
    std::vector<std::string> kept;
    for (const auto& [peerId, stableId] : bounded.stableDeviceIds()) {
        kept.push_back(peerId);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"ts-windows-a1", "ts-windows-b2", "ts-windows-s1", "ts-windows-b3",
                                              "ts-windows-c1"}));
    // An id heard again from another address moves there, within that address's share.
    bounded.recordStableDeviceId("ts-windows-a1", "sd-a1", "10.0.0.2");
    // a1 has joined b2 and b3, so their address is at its share of 3. c1 moving there too makes
    // b2, the one seen longest ago, give way, although no new id came in.
    bounded.recordStableDeviceId("ts-windows-c1", "sd-c1", "10.0.0.2"); // 10.0.0.2 holds 3: b2 goes
    EXPECT_EQ(bounded.stableDeviceIdFor("ts-windows-b2"), "");
    EXPECT_EQ(bounded.stableDeviceIdFor("ts-windows-a1"), "sd-a1");
    // s1, b3, a1 and c1 remain: c1 only moved, so the place of b2 stays free.
    EXPECT_EQ(bounded.stableDeviceIds().size(), 4u);
}

TEST_F(ConversationIdentityMergerTest, DedupeKeepsOnePeerPerDeviceNewestFirst) {
    addMessages("ts-windows-first1", {1, 2});
    addMessages("ts-windows-second", {3});
    const std::vector<DiscoveredPeer> listed = {
        peerNamed("ts-windows-first1", "sd-1", at(10)),
        peerNamed("ts-windows-second", "sd-1", at(20)),
        // A stable id equal to the peer's own id groups nothing.
        peerNamed("ts-windows-self01", "ts-windows-self01", at(30)),
        peerNamed("ts-windows-self02", "ts-windows-self02", at(5)),
    };
    book.listed = listed;

    // The sd-1 pair shrinks to one peer and the two self ids stay apart. The result runs from
    // newest to oldest, so self01, seen at 30, comes first and self02, seen at 5, last.
    const std::vector<DiscoveredPeer> result = merger.dedupePeersByStableIdentity(book, listed);
    std::vector<std::string> resultIds;
    for (const DiscoveredPeer& peer : result) {
        resultIds.push_back(peer.id);
    }
    // Both sd-1 peers are listed: the first listed wins and absorbs the other's conversation.
    EXPECT_EQ(resultIds, (std::vector<std::string>{"ts-windows-self01", "ts-windows-first1", "ts-windows-self02"}));
    EXPECT_EQ(conversations.messagesFor("ts-windows-first1").size(), 3u);
}

} // namespace
} // namespace vantrel
