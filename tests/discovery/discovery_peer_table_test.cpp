#include "discovery/discovery_peer_table.h"

#include <gtest/gtest.h>

#include "models/record_printers.h"
#include "discovery/discovery_address.h"

namespace vantrel {
namespace {

const DateTime kStart = DateTime::fromMicrosecondsSinceEpoch(1714564800LL * 1'000'000);

DiscoveredPeer peerAt(std::string id, std::string address, std::int64_t seenMillis, int port = 45322) {
    DiscoveredPeer peer;
    peer.id = id;
    peer.stableDeviceId = id;
    peer.name = "Peer " + id;
    peer.deviceName = "Windows";
    peer.address = std::move(address);
    peer.port = port;
    peer.lastSeen = kStart.addMilliseconds(seenMillis);
    return peer;
}

std::vector<std::string> idsOf(const std::vector<DiscoveredPeer>& peers) {
    std::vector<std::string> ids;
    for (const auto& peer : peers) {
        ids.push_back(peer.id);
    }
    return ids;
}

const auto kKeepNone = [](const std::string&) { return false; };

TEST(DiscoveryAddress, ScoresRankPrivateLanFirst) {
    const std::vector<std::pair<const char*, int>> rows{
        {"", 1000},           {"  ", 1000},          {" LocalHost ", 1000},   {"0.0.0.0", 1000},
        {"::", 1000},         {"::1", 1000},         {"127.0.0.1", 900},      {"127.4.5.6", 900},
        {"224.0.0.251", 900}, {"239.45.32.21", 900}, {"169.254.10.1", 900},   {"fe80::1", 900},
        {"ff02::fb", 900},    {"not-an-ip", 120},    {"192.168.1", 120},      {"127.1", 120},
        {"2001:db8::5", 80},  {"8.8.4.4", 50},       {"100.64.0.5", 50},      {"172.32.0.1", 50},
        {"10.0.0.7", 0},      {"172.16.0.1", 0},     {"172.31.255.254", 0},   {"192.168.1.20", 0},
    };
    for (const auto& [address, score] : rows) {
        EXPECT_EQ(addressScore(address), score) << '"' << address << '"';
    }
}

TEST(DiscoveryAddress, PrivateLanTestLooksOnlyAtTheFirstTwoParts) {
    const std::vector<std::pair<const char*, bool>> rows{
        {"10.0.0.1", true},       {"10.999.-4.77", true}, {"172.16.1.1", true},  {"172.31.0.0", true},
        {"192.168.300.1", true},  {"10.1.2.+3", true},    {"172.15.0.1", false}, {"172.32.0.1", false},
        {"192.169.0.1", false},   {"10.0.0", false},      {"10.0.0.1.5", false}, {"10.0.0.x", false},
        {"10.0.0.", false},       {"", false},            {" 10.0.0.1", false},  {"11.0.0.1", false},
    };
    for (const auto& [text, isPrivate] : rows) {
        EXPECT_EQ(isPrivateLanIPv4(text), isPrivate) << '"' << text << '"';
    }
}

TEST(DiscoveryAddress, UnusableAddressesCannotCarryALink) {
    for (const char* address : {"", " ", "localhost", "0.0.0.0", "::", "::1", "127.0.0.1", "169.254.1.1",
                                "224.0.0.251", "fe80::2", "::0"}) {
        EXPECT_TRUE(isUnusablePeerAddress(address)) << '"' << address << '"';
    }
    for (const char* address : {"192.168.1.20", "8.8.8.8", "2001:db8::1", "peer.local", "10.77.0.2"}) {
        EXPECT_FALSE(isUnusablePeerAddress(address)) << '"' << address << '"';
    }
}

TEST(DiscoveryAddress, StrictDottedQuad) {
    EXPECT_EQ(parseIPv4("192.168.1.17"), (std::array<std::uint8_t, 4>{192, 168, 1, 17}));
    EXPECT_EQ(parseIPv4("0.0.0.0"), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    for (const char* text : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.4 ", "+1.2.3.4", "1..3.4",
                             "1234.1.1.1", "0x7f.0.0.1", ""}) {
        EXPECT_FALSE(parseIPv4(text)) << '"' << text << '"';
    }
}

TEST(DiscoveryPeerTable, UpsertReportsOnlyVisibleChanges) {
    DiscoveryPeerTable table;
    EXPECT_TRUE(table.upsert(peerAt("a", "192.168.1.20", 0)));
    // Heard again with identical fields: lastSeen moves silently.
    EXPECT_FALSE(table.upsert(peerAt("a", "192.168.1.20", 1500)));
    EXPECT_EQ(table.find("a")->lastSeen, kStart.addMilliseconds(1500));

    DiscoveredPeer renamed = peerAt("a", "192.168.1.20", 1600);
    renamed.name = "New name";
    EXPECT_TRUE(table.upsert(renamed));
    DiscoveredPeer withAvatar = renamed;
    withAvatar.avatarImageHash = "0a1b2c3d";
    EXPECT_TRUE(table.upsert(withAvatar));
    DiscoveredPeer otherPlatform = withAvatar;
    otherPlatform.platform = DevicePlatform::android;
    EXPECT_TRUE(table.upsert(otherPlatform));
    EXPECT_TRUE(table.upsert(peerAt("a", "192.168.1.20", 1700, 45323)));
    EXPECT_EQ(table.size(), 1u);
}

TEST(DiscoveryPeerTable, TheBetterAddressStaysAndTiesTakeTheNewer) {
    DiscoveryPeerTable table;
    table.upsert(peerAt("a", "192.168.1.20", 0, 45322));
    // A beacon looped back through 127.0.0.1 (score 900) does not replace a LAN address (score 0),
    // and its port goes with the address it came with.
    EXPECT_FALSE(table.upsert(peerAt("a", "127.0.0.1", 100, 45999)));
    EXPECT_EQ(table.find("a")->address, "192.168.1.20");
    EXPECT_EQ(table.find("a")->port, 45322);
    EXPECT_EQ(table.find("a")->lastSeen, kStart.addMilliseconds(100));

    // Equal scores: the newer address wins.
    EXPECT_TRUE(table.upsert(peerAt("a", "10.0.0.9", 200, 45323)));
    EXPECT_EQ(table.find("a")->address, "10.0.0.9");
    EXPECT_EQ(table.find("a")->port, 45323);

    // A peer first recorded on loopback moves to the LAN address as soon as that is heard.
    table.upsert(peerAt("b", "127.0.0.1", 0));
    EXPECT_TRUE(table.upsert(peerAt("b", "192.168.1.30", 300)));
    EXPECT_EQ(table.find("b")->address, "192.168.1.30");
}

TEST(DiscoveryPeerTable, PruneRemovesPeersStrictlyOlderThanTheStaleTime) {
    DiscoveryPeerTable table;
    table.upsert(peerAt("exactly-8s", "10.0.0.1", 1000));
    table.upsert(peerAt("8.001s", "10.0.0.2", 999));
    table.upsert(peerAt("held", "10.0.0.3", 0));
    table.upsert(peerAt("old", "10.0.0.4", -5000));
    const DateTime now = kStart.addMilliseconds(9000);
    const auto removed = table.pruneStale(now, std::chrono::seconds(8), [](const std::string& id) { return id == "held"; });
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"exactly-8s", "held"}));
    EXPECT_EQ(table.pruneStale(now, std::chrono::seconds(8), kKeepNone), 1u);
}

TEST(DiscoveryPeerTable, ListsNewestFirst) {
    DiscoveryPeerTable table;
    table.upsert(peerAt("a", "10.0.0.1", 100));
    table.upsert(peerAt("b", "10.0.0.2", 300));
    table.upsert(peerAt("c", "10.0.0.3", 200));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(table.remove("c"));
    EXPECT_FALSE(table.remove("c"));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"b", "a"}));
}

TEST(DiscoveryPeerTable, AFullTableEvictsThePeerHeardLongestAgo) {
    DiscoveryPeerTable table(3);
    table.upsert(peerAt("a", "10.0.0.1", 300));
    table.upsert(peerAt("b", "10.0.0.2", 100));
    table.upsert(peerAt("c", "10.0.0.3", 200));
    // Known ids are updated in place, without eviction.
    EXPECT_FALSE(table.upsert(peerAt("b", "10.0.0.2", 400)));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_TRUE(table.upsert(peerAt("d", "10.0.0.4", 500)));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"d", "b", "a"}));
}

} // namespace
} // namespace vantrel
