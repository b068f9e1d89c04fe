/*
 * Checks how a discovery beacon is written and read, where beacons are sent, and how sending slows
 * down after failures. Written beacons are compared as exact text, and one of them is also fed
 * back through the reader. The reader gets the datagram, the device's own id, the sender's address
 * and the current time as arguments, and the backoff gets its times the same way, so no test waits
 * on a real clock. Bad input follows two paths: some faults drop the whole datagram, others are
 * replaced by a default.
 */
#include "discovery/discovery_beacon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "models/record_printers.h"

namespace vantrel {
namespace {

// The factory takes microseconds, so the seconds are multiplied by a million; the LL suffix keeps
// the product in 64 bits. The timestamp 1714564800123 used below is in milliseconds, 123 ms after
// this moment.
const DateTime kNow = DateTime::fromMicrosecondsSinceEpoch(1714564800LL * 1'000'000);

LocalAdvert sampleAdvert() {
    return LocalAdvert{.peerId = "ts-windows-a1b2c3",
                       .stableDeviceId = "sd-windows-0123456789ab",
                       .name = "Ana \xC3\xA9",
                       .avatarAsset = "avatar.fox",
                       .hasAvatarImage = true,
                       .avatarImageHash = "0a1b2c3d",
                       .deviceName = "Windows",
                       .port = 45322};
}

TEST(DiscoveryBeacon, BeaconIsCompactJsonWithTheKeysInWireOrder) {
    // Comparing the whole text pins the key order and the absence of spaces. Note that
    // hasAvatarImage goes out under the key "hasAvatarImageBase64".
    EXPECT_EQ(encodeBeacon(sampleAdvert(), 1714564800123),
              "{\"protocol\":\"tessary.discovery.v1\",\"id\":\"ts-windows-a1b2c3\","
              "\"stableDeviceId\":\"sd-windows-0123456789ab\",\"name\":\"Ana \xC3\xA9\",\"avatarAsset\":\"avatar.fox\","
              "\"hasAvatarImageBase64\":true,\"avatarImageHash\":\"0a1b2c3d\",\"deviceName\":\"Windows\","
              "\"platform\":\"windows\",\"port\":45322,\"timestamp\":1714564800123}");

    // The payload is the beacon without its timestamp; a link server not yet bound advertises port 0.
    LocalAdvert unbound = sampleAdvert();
    unbound.port = 0;
    // The payload must keep its keys in the order they were added; an object that sorts its keys
    // would put "avatarAsset" first and fail here.
    const Json payload = discoveryPayload(unbound);
    std::vector<std::string> keys;
    for (const auto& [key, value] : payload.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"protocol", "id", "stableDeviceId", "name", "avatarAsset",
                                              "hasAvatarImageBase64", "avatarImageHash", "deviceName", "platform",
                                              "port"}));
    EXPECT_EQ(payload["port"], 0);
}

// One row of the intake table: a datagram and the record it must give (nothing: dropped).
struct IntakeRow {
    const char* what;
    std::string datagram;
    bool accepted;
    // Checked only for accepted rows; an empty expectation is not checked.
    std::string name = {};
    // 0 can stand for "not checked" because no accepted beacon yields it: a beacon that names port
    // 0 gets 45322.
    int port = 0;
    // Optional because false is a real expectation here and must differ from "not checked".
    std::optional<bool> hasAvatar = {};
    std::optional<DevicePlatform> platform = {};
};

// Builds a beacon with a valid protocol and an id other than the reader's own, so a row shows the
// effect of the added fields alone. Without fields no comma is written, which keeps the JSON
// valid.
std::string beaconWith(const std::string& fields) {
    return R"({"protocol":"tessary.discovery.v1","id":"ts-windows-peer")" + (fields.empty() ? "" : "," + fields) +
           "}";
}

TEST(DiscoveryBeacon, IntakeTable) {
    // The name alone fills the limit, so the JSON around it pushes the datagram over.
    const std::string hugeName(discovery::kMaxBeaconBytes, 'x');
    // A wrong type in a text field, the id or the platform drops the datagram, while an unusable
    // port becomes 45322. Null counts as missing. The avatar flag is true if the field is the JSON
    // value true or the hash is not empty: false with "0a1b2c3d" gives true, the text "true"
    // without a hash gives false. An unknown platform name falls back to the id, read without
    // regard to case: "TS-Android-77" gives android, but "android-77" lacks the prefix and gives
    // windows.
    const std::vector<IntakeRow> rows{
        {"full beacon", beaconWith(R"("name":"Bo","port":45400,"platform":"macos")"), true, "Bo", 45400, false,
         DevicePlatform::macos},
        {"own id (echo through loopback, group or broadcast)",
         R"({"protocol":"tessary.discovery.v1","id":"ts-windows-self","name":"Me"})", false},
        {"port as text", beaconWith(R"("port":"45400")"), true, "", 45322},
        {"port with a fraction", beaconWith(R"("port":45322.5)"), true, "", 45322},
        {"port 0 cannot be connected to", beaconWith(R"("port":0)"), true, "", 45322},
        {"port above 65535", beaconWith(R"("port":70000)"), true, "", 45322},
        {"port 1", beaconWith(R"("port":1)"), true, "", 1},
        {"name is a number", beaconWith(R"("name":7)"), false},
        {"name missing", beaconWith(""), true, "Vantrel User", 45322},
        {"name null counts as missing", beaconWith(R"("name":null)"), true, "Vantrel User"},
        {"deviceName is a list", beaconWith(R"("deviceName":[])"), false},
        {"avatarImageHash is a number", beaconWith(R"("avatarImageHash":1)"), false},
        {"hasAvatarImageBase64 as text, empty hash", beaconWith(R"("hasAvatarImageBase64":"true","avatarImageHash":"")"),
         true, "", 45322, false},
        {"hasAvatarImageBase64 as text, no hash", beaconWith(R"("hasAvatarImageBase64":"true")"), true, "", 45322,
         false},
        {"hasAvatarImageBase64 false with a hash", beaconWith(R"("hasAvatarImageBase64":false,"avatarImageHash":"0a1b2c3d")"),
         true, "", 45322, true},
        {"hasAvatarImageBase64 true without hash", beaconWith(R"("hasAvatarImageBase64":true)"), true, "", 45322, true},
        {"platform Windows is no platform name: the id decides",
         R"({"protocol":"tessary.discovery.v1","id":"TS-Android-77","platform":"Windows"})", true, "", 45322, {},
         DevicePlatform::android},
        {"id without the ts- prefix", R"({"protocol":"tessary.discovery.v1","id":"android-77"})", true, "", 45322, {},
         DevicePlatform::windows},
        {"ts-ios- id", R"({"protocol":"tessary.discovery.v1","id":"ts-iOS-1"})", true, "", 45322, {},
         DevicePlatform::ios},
        {"platform is a number", beaconWith(R"("platform":3)"), false},
        {"protocol mismatch", R"({"protocol":"tessary.discovery.v2","id":"ts-windows-peer"})", false},
        {"protocol missing", R"({"id":"ts-windows-peer"})", false},
        {"id is a number", R"({"protocol":"tessary.discovery.v1","id":5})", false},
        {"id missing", R"({"protocol":"tessary.discovery.v1"})", false},
        {"not JSON", "hello there", false},
        {"a list", R"([{"protocol":"tessary.discovery.v1","id":"ts-windows-peer"}])", false},
        {"trailing newline is still one JSON value", beaconWith("") + "\n", true, "Vantrel User"},
        {"malformed UTF-8", beaconWith("\"name\":\"\xC3\x28\""), false},
        {"huge datagram", beaconWith("\"name\":\"" + hugeName + "\""), false},
    };
    for (const IntakeRow& row : rows) {
        SCOPED_TRACE(row.what);
        const auto peer = readBeacon(row.datagram, "ts-windows-self", "192.168.1.20", kNow);
        ASSERT_EQ(peer.has_value(), row.accepted);
        if (!peer) {
            continue;
        }
        // The address and the time come from the arguments, not from the datagram. The image
        // itself is not part of a beacon, so it is empty even when the flag is true.
        EXPECT_EQ(peer->address, "192.168.1.20");
        EXPECT_EQ(peer->lastSeen, kNow);
        EXPECT_EQ(peer->avatarImageBase64, "");
        if (!row.name.empty()) {
            EXPECT_EQ(peer->name, row.name);
        }
        if (row.port != 0) {
            EXPECT_EQ(peer->port, row.port);
        }
        if (row.hasAvatar) {
            EXPECT_EQ(peer->hasAvatarImageBase64, *row.hasAvatar);
        }
        if (row.platform) {
            EXPECT_EQ(peer->platform, *row.platform);
        }
    }
}

TEST(DiscoveryBeacon, IntakeFillsAbsentFieldsAndReadsPresentOnes) {
    const auto bare = readBeacon(beaconWith(""), "ts-windows-self", "10.0.0.7", kNow);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "ts-windows-peer");
    // Without a stable id the peer's own id takes its place, so the field is not left empty.
    EXPECT_EQ(bare->stableDeviceId, "ts-windows-peer");
    EXPECT_EQ(bare->avatarAsset, "");
    EXPECT_EQ(bare->avatarImageHash, "");
    EXPECT_EQ(bare->deviceName, "Unknown Device");
    EXPECT_EQ(bare->platform, DevicePlatform::windows);

    // What encodeBeacon writes must be readable. The timestamp 1 lies far before kNow, so this
    // also shows that an old timestamp does not drop a beacon.
    const auto full = readBeacon(encodeBeacon(sampleAdvert(), 1), "ts-windows-self", "10.0.0.7", kNow);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "ts-windows-a1b2c3");
    EXPECT_EQ(full->stableDeviceId, "sd-windows-0123456789ab");
    EXPECT_EQ(full->name, "Ana \xC3\xA9");
    EXPECT_EQ(full->avatarAsset, "avatar.fox");
    EXPECT_TRUE(full->hasAvatarImageBase64);
    EXPECT_EQ(full->avatarImageHash, "0a1b2c3d");
    EXPECT_EQ(full->deviceName, "Windows");
    EXPECT_EQ(full->port, 45322);

    // The limit is on the whole datagram: one at the limit is still read.
    std::string atLimit = beaconWith("\"name\":\"\"");
    // The text ends with the name's closing quote and the brace, so size - 2 is the spot between
    // the two quotes. The beacon has 68 bytes before this; inserting the limit minus 68 letters at
    // index 66 gives exactly the limit.
    atLimit.insert(atLimit.size() - 2, discovery::kMaxBeaconBytes - atLimit.size(), 'y');
    ASSERT_EQ(atLimit.size(), discovery::kMaxBeaconBytes);
    EXPECT_TRUE(readBeacon(atLimit, "ts-windows-self", "10.0.0.7", kNow));
}

// Blanks around the label are trimmed first, then the text is cut at the first dash: "
// Windows-1-2 \n" gives "Windows". A dash at the very start does not cut, as that would leave an
// empty name.
TEST(DiscoveryBeacon, DeviceNameIsTheLabelBeforeItsFirstDash) {
    EXPECT_EQ(deviceNameFromLabel("Windows-00000042"), "Windows");
    EXPECT_EQ(deviceNameFromLabel("  Windows-1-2 \n"), "Windows");
    EXPECT_EQ(deviceNameFromLabel("-leading"), "-leading");
    EXPECT_EQ(deviceNameFromLabel(" Office PC "), "Office PC");
    EXPECT_EQ(deviceNameFromLabel(""), "");
}

TEST(DiscoveryBeacon, TargetsAreLoopbackGroupBroadcastThenInterfaceBroadcasts) {
    const std::vector<InterfaceAddress> interfaces{
        {"eth0", "192.168.1.17", 24}, {"wlan0", "192.168.1.200", 16}, {"vmnet1", "172.16.5.4", 24},
        {"veth0a", "10.1.2.3", 24},   {"VMnet8", "10.0.8.1", 24},     {"bridge0", "10.9.9.9", 24},
        {"eth1", "10.0.0.254", 8},
    };
    EXPECT_EQ(beaconTargets(interfaces),
              (std::vector<std::string>{"127.0.0.1", "239.45.32.21", "255.255.255.255", "192.168.1.255",
                                        "10.0.8.255", "10.0.0.255"}));
    EXPECT_EQ(beaconTargets({}), (std::vector<std::string>{"127.0.0.1", "239.45.32.21", "255.255.255.255"}));
    // An address that cannot be read empties the interface part.
    EXPECT_EQ(interfaceBroadcastAddresses({{"eth0", "192.168.1.17", 24}, {"eth1", "fe80::1", 64}}),
              std::vector<std::string>{});
}

TEST(DiscoveryBeacon, VirtualInterfacePrefixesAreCaseSensitive) {
    // Only the start of the name is compared; the digits or letters after it may be anything, as
    // in "br-3f2a9c1d7e4b".
    for (const char* name : {"utun3", "awdl0", "llw0", "gif0", "stf0", "bridge100", "vmnet8", "veth1234", "docker0",
                             "virbr0", "br-3f2a9c1d7e4b", "tun0", "tap0", "wg0", "lxcbr0", "zt5u4y3xkp"}) {
        EXPECT_TRUE(isVirtualDiscoveryInterface(name)) << name;
    }
    // A capital letter is enough to make a name count as real, and so is a prefix that is not at
    // the start.
    for (const char* name : {"VMnet8", "Veth0", "Docker0", "eth0", "enp3s0", "lan0", "wlp2s0", "en0"}) {
        EXPECT_FALSE(isVirtualDiscoveryInterface(name)) << name;
    }
}

TEST(DiscoveryBeacon, BackoffDoublesFromTwoToSixtySecondsAndResets) {
    BeaconBackoff backoff;
    EXPECT_TRUE(backoff.allowsSendAt(0));
    std::vector<std::int64_t> delays;
    std::int64_t now = 1000;
    // Failures come 100 ms apart, so from the second on each arrives before the last delay is
    // over; the new delay still counts from the new failure. The first two wait 2000 ms, then the
    // delay doubles: the sixth waits 32000, and the seventh would wait 64000 but is cut to 60000.
    for (int failure = 0; failure < 9; ++failure) {
        backoff.noteFailure(now);
        delays.push_back(*backoff.resumeAt() - now);
        // The resume time itself is already allowed; one millisecond earlier is not.
        EXPECT_FALSE(backoff.allowsSendAt(*backoff.resumeAt() - 1));
        EXPECT_TRUE(backoff.allowsSendAt(*backoff.resumeAt()));
        now += 100;
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{2000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    // Nine failures leave the counter at its maximum.
    EXPECT_EQ(backoff.failureCount(), BeaconBackoff::kMaxFailures);

    backoff.reset();
    EXPECT_EQ(backoff.failureCount(), 0);
    // The last failure, at 1800, blocked sending until 61800. Sending at 1900 is allowed only
    // because the reset cleared that time too, not just the counter.
    EXPECT_TRUE(backoff.allowsSendAt(now));
    backoff.noteFailure(now);
    EXPECT_EQ(*backoff.resumeAt() - now, 2000);
}

} // namespace
} // namespace vantrel
