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

// A report from the address the record names.
bool report(DiscoveryPeerTable& table, DiscoveredPeer peer) {
    std::string source = peer.address;
    return table.upsert(std::move(peer), std::move(source));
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
    EXPECT_TRUE(report(table, peerAt("a", "192.168.1.20", 0)));
    // Heard again with identical fields: lastSeen moves silently.
    EXPECT_FALSE(report(table, peerAt("a", "192.168.1.20", 1500)));
    EXPECT_EQ(table.find("a")->lastSeen, kStart.addMilliseconds(1500));

    DiscoveredPeer renamed = peerAt("a", "192.168.1.20", 1600);
    renamed.name = "New name";
    EXPECT_TRUE(report(table, renamed));
    DiscoveredPeer withAvatar = renamed;
    withAvatar.avatarImageHash = "0a1b2c3d";
    EXPECT_TRUE(report(table, withAvatar));
    DiscoveredPeer otherPlatform = withAvatar;
    otherPlatform.platform = DevicePlatform::android;
    EXPECT_TRUE(report(table, otherPlatform));
    EXPECT_TRUE(report(table, peerAt("a", "192.168.1.20", 1700, 45323)));
    EXPECT_EQ(table.size(), 1u);
}

TEST(DiscoveryPeerTable, TheBetterAddressStaysAndTiesTakeTheNewer) {
    DiscoveryPeerTable table;
    report(table, peerAt("a", "192.168.1.20", 0, 45322));
    // A beacon looped back through 127.0.0.1 (score 900) does not replace a LAN address (score 0),
    // and its port goes with the address it came with.
    EXPECT_FALSE(report(table, peerAt("a", "127.0.0.1", 100, 45999)));
    EXPECT_EQ(table.find("a")->address, "192.168.1.20");
    EXPECT_EQ(table.find("a")->port, 45322);
    EXPECT_EQ(table.find("a")->lastSeen, kStart.addMilliseconds(100));

    // Equal scores: the newer address wins.
    EXPECT_TRUE(report(table, peerAt("a", "10.0.0.9", 200, 45323)));
    EXPECT_EQ(table.find("a")->address, "10.0.0.9");
    EXPECT_EQ(table.find("a")->port, 45323);

    // A peer first recorded on loopback moves to the LAN address as soon as that is heard.
    report(table, peerAt("b", "127.0.0.1", 0));
    EXPECT_TRUE(report(table, peerAt("b", "192.168.1.30", 300)));
    EXPECT_EQ(table.find("b")->address, "192.168.1.30");
}

TEST(DiscoveryPeerTable, PruneRemovesPeersStrictlyOlderThanTheStaleTime) {
    DiscoveryPeerTable table;
    report(table, peerAt("exactly-8s", "10.0.0.1", 1000));
    report(table, peerAt("8.001s", "10.0.0.2", 999));
    report(table, peerAt("held", "10.0.0.3", 0));
    report(table, peerAt("old", "10.0.0.4", -5000));
    const DateTime now = kStart.addMilliseconds(9000);
    const auto removed = table.pruneStale(now, std::chrono::seconds(8), [](const std::string& id) { return id == "held"; });
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"exactly-8s", "held"}));
    EXPECT_EQ(table.pruneStale(now, std::chrono::seconds(8), kKeepNone), 1u);
}

TEST(DiscoveryPeerTable, ListsNewestFirst) {
    DiscoveryPeerTable table;
    report(table, peerAt("a", "10.0.0.1", 100));
    report(table, peerAt("b", "10.0.0.2", 300));
    report(table, peerAt("c", "10.0.0.3", 200));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_TRUE(table.remove("c"));
    EXPECT_FALSE(table.remove("c"));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"b", "a"}));
}

TEST(DiscoveryPeerTable, EachAddressHoldsAShareAndMakesRoomFromItsOwnEntries) {
    // Two instances on one host and one peer elsewhere; the host then floods made-up ids.
    DiscoveryPeerTable table(6, 3);
    const std::string host = "10.77.0.2";
    report(table, peerAt("real-1", host, 0));
    report(table, peerAt("real-2", host, 10));
    report(table, peerAt("other", "10.77.0.3", 20));
    // Real peers are heard again with every beacon; a made-up id is heard once.
    report(table, peerAt("real-1", host, 2000));
    report(table, peerAt("real-2", host, 2010));
    for (int index = 0; index < 50; ++index) {
        EXPECT_TRUE(report(table, peerAt("fake-" + std::to_string(index), host, 3000 + index)));
        EXPECT_LE(table.countFrom(host), 3u);
    }
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"fake-49", "real-2", "real-1", "other"}));

    // Once every entry of the address has been heard again, the one heard longest ago makes room.
    report(table, peerAt("fake-49", host, 4000));
    EXPECT_TRUE(report(table, peerAt("late", host, 4100)));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"late", "fake-49", "real-2", "other"}));

    // Known ids are updated in place, without eviction.
    EXPECT_FALSE(report(table, peerAt("other", "10.77.0.3", 4200)));
    EXPECT_EQ(table.size(), 4u);
}

TEST(DiscoveryPeerTable, AFullTableTakesRoomFromTheAddressHoldingMost) {
    DiscoveryPeerTable table(5, 3);
    report(table, peerAt("a1", "10.0.0.1", 0));
    report(table, peerAt("b1", "10.0.0.2", 10));
    report(table, peerAt("b2", "10.0.0.2", 20));
    report(table, peerAt("c1", "10.0.0.3", 30));
    report(table, peerAt("b3", "10.0.0.2", 40));
    // Full: the newcomer from a fourth address takes the oldest of 10.0.0.2, although a1 is older.
    EXPECT_TRUE(report(table, peerAt("d1", "10.0.0.4", 50)));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"d1", "b3", "c1", "b2", "a1"}));
    EXPECT_EQ(table.countFrom("10.0.0.2"), 2u);
}

TEST(DiscoveryPeerTable, AnEntryIsChargedToTheAddressThatReportedItLast) {
    DiscoveryPeerTable table(8, 2);
    // Its own instances at 10.0.0.2, and an id first heard from there that 10.0.0.9 reports next
    // (a claimed address in a multicast DNS answer does not decide: the sender does).
    report(table, peerAt("x1", "10.0.0.2", 0));
    report(table, peerAt("x2", "10.0.0.2", 10));
    EXPECT_TRUE(table.upsert(peerAt("moved", "10.0.0.5", 20), "10.0.0.9"));
    EXPECT_TRUE(table.upsert(peerAt("claimed", "10.0.0.2", 30), "10.0.0.9"));
    EXPECT_EQ(table.countFrom("10.0.0.2"), 2u);
    EXPECT_EQ(table.countFrom("10.0.0.9"), 2u);
    // x1 moves to 10.0.0.9, which holds its share: 10.0.0.9's own entry heard longest ago makes room.
    EXPECT_TRUE(table.upsert(peerAt("x1", "10.0.0.2", 40), "10.0.0.9"));
    EXPECT_EQ(idsOf(table.newestFirst()), (std::vector<std::string>{"x1", "claimed", "x2"}));
    EXPECT_EQ(table.countFrom("10.0.0.2"), 1u);
    EXPECT_EQ(table.countFrom("10.0.0.9"), 2u);
}

} // namespace
} // namespace vantrel
