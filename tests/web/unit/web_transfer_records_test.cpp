/*
 * Table-driven checks of plain functions, with no service running and no network used. The first
 * tests cover the text made from a session phase and from a join request. The last one follows the
 * choice of a LAN address from its parts to the whole: scoring a pair of interface name and
 * address, recognising private addresses, skipping virtual interfaces, and then resolveIPv4, whose
 * expected results follow from those parts.
 */
#include "web/lan_address.h"
#include "web/web_transfer_records.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(WebTransferRecords, PhaseNamesKeepTheirCapitals) {
    EXPECT_EQ(webTransferPhaseName(WebTransferSessionPhase::inactive), "inactive");
    EXPECT_EQ(webTransferPhaseName(WebTransferSessionPhase::waiting), "waiting");
    EXPECT_EQ(webTransferPhaseName(WebTransferSessionPhase::pendingAuth), "pendingAuth");
    EXPECT_EQ(webTransferPhaseName(WebTransferSessionPhase::authorized), "authorized");
    EXPECT_EQ(webTransferPhaseName(WebTransferSessionPhase::rejected), "rejected");
    EXPECT_EQ(webTransferPhaseText(WebTransferSessionPhase::pendingAuth), "WebTransferSessionPhase.pendingAuth");
}

TEST(WebTransferRecords, JoinLabelPrefersTheTrimmedUserAgent) {
    struct Case {
        std::string address;
        std::string agent;
        std::string label;
    };
    // The two lengths sit on either side of the limit: 48 characters pass whole, while 49 are cut
    // to the first 45 plus "...", which is 48 again.
    const std::string agent48(48, 'a');
    const std::string agent49(49, 'b');
    const Case cases[] = {
        {"10.0.0.2", agent48, agent48},
        {"10.0.0.2", agent49, std::string(45, 'b') + "..."},
        {"10.0.0.2", "  Firefox  ", "Firefox"},
        {"10.0.0.2", "   ", "10.0.0.2"},
        {"browser", "", "browser"},
    };
    for (const Case& c : cases) {
        // The extra parentheses are needed because the preprocessor would otherwise take the comma
        // inside the braces as a separator between macro arguments.
        EXPECT_EQ((WebTransferJoinRequest{c.address, c.agent}.displayLabel()), c.label) << c.agent;
    }
    // Counted in characters, not bytes.
    std::string accented;
    // Each of these letters takes two bytes in UTF-8, so the text is 96 bytes long but still 48
    // characters, and must come back uncut.
    for (int i = 0; i < 48; ++i) {
        accented += "é";
    }
    EXPECT_EQ((WebTransferJoinRequest{"x", accented}.displayLabel()), accented);
}

TEST(LanAddress, ScoresAndPicksTheBestPrivateAddress) {
    struct Case {
        const char* name;
        const char* address;
        int score;
    };
    // A lower score is the better one: resolveIPv4 below prefers en5 with 5 to eth0 with 25.
    const Case scores[] = {
        {"eth0", "10.0.0.5", 25}, {"en5", "192.168.1.9", 5}, {"wlan0", "192.168.0.2", -5},
        {"Wi-Fi", "172.16.0.1", 100}, {"Ethernet", "172.16.0.1", 10}, {"MyWiFi", "172.16.0.1", 0},
        {"en0", "10.1.1.1", 15}, {"ap0", "192.168.43.1", 15}, {"swlan0", "172.20.0.1", 20},
        // Linux's Wi-Fi cards by their "wl" prefix, its wired cards like the rest.
        {"wlp2s0", "192.168.1.30", -5}, {"wlo1", "10.0.0.7", 15}, {"enp3s0", "192.168.1.31", 5},
    };
    for (const Case& c : scores) {
        EXPECT_EQ(lan::addressScore(c.name, c.address), c.score) << c.name << " " << c.address;
    }

    for (const char* address : {"172.16.0.1", "172.31.255.254", "10.0.0.1", "192.168.0.1"}) {
        EXPECT_TRUE(lan::isPrivateIPv4(address)) << address;
    }
    // The 172 block is private only from 172.16 to 172.31, so its neighbours 15 and 32 are both
    // tried. Text with three or five parts, or none, is refused as well.
    for (const char* address : {"172.15.0.1", "172.32.0.1", "169.254.1.1", "127.0.0.1", "8.8.8.8", "192.169.0.1",
                                "10.0.0", "10.0.0.1.5", ""}) {
        EXPECT_FALSE(lan::isPrivateIPv4(address)) << address;
    }
    // "vEthernet (WSL)" must be skipped while plain "Ethernet" below must not, so a rule that
    // looks for "Ethernet" alone would be too broad.
    for (const char* name : {"vEthernet (WSL)", "utun3", "awdl0", "bridge100", "veth1a2b", "rmnet_data0", "CELLULAR",
                             "docker0", "virbr0", "br-3f2a9c1d7e4b", "vethd2c1f0a", "tun0", "tap0", "wg0", "lxcbr0",
                             "vmnet8", "zt5u4y3xkp"}) {
        EXPECT_TRUE(lan::isSkippedInterface(name)) << name;
    }
    for (const char* name : {"eth0", "enp3s0", "wlp2s0", "wlan0", "en0", "Ethernet", "Wi-Fi"}) {
        EXPECT_FALSE(lan::isSkippedInterface(name)) << name;
    }

    // The order of the list does not decide when the scores differ: en5 comes second and still
    // wins.
    EXPECT_EQ(lan::resolveIPv4({{"eth0", "10.0.0.5"}, {"en5", "192.168.1.9"}}), "192.168.1.9");
    // Two like-named cards in the same range give no reason to prefer either, and the first listed
    // is kept.
    EXPECT_EQ(lan::resolveIPv4({{"lan0", "10.77.0.1"}, {"lan1", "10.77.0.2"}}), "10.77.0.1");
    // A private address does not rescue the skipped name veth0, and docker0 fails on both its name
    // and its public address.
    EXPECT_EQ(lan::resolveIPv4({{"veth0", "192.168.1.2"}, {"docker0", "8.8.8.8"}}), std::nullopt);
    EXPECT_EQ(lan::resolveIPv4({}), std::nullopt);
    // A Linux laptop with containers and a VPN: its Wi-Fi address, never a virtual one listed first.
    EXPECT_EQ(lan::resolveIPv4({{"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}, {"br-3f2a9c1d7e4b", "172.18.0.1"},
                                {"wg0", "10.8.0.2"}, {"enp3s0", "192.168.1.31"}, {"wlp2s0", "192.168.1.30"}}),
              "192.168.1.30");
}

} // namespace
} // namespace vantrel
