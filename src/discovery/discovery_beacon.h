#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/peer_records.h"
#include "discovery/network_interface_lister.h"
#include "utils/json_read.h"

namespace vantrel {

// The UDP beacon: what an instance announces about itself, how a received one becomes a peer record,
// where beacons go and how long to wait after failed passes. Pure: no sockets, no clock.
namespace discovery {

inline constexpr int kDiscoveryPort = 45321;
inline constexpr int kDefaultLinkPort = 45322;
inline constexpr int kAlternateLinkPort = 45323; // the probe's second port
inline constexpr std::string_view kMulticastAddress = "239.45.32.21";
inline constexpr std::string_view kLimitedBroadcastAddress = "255.255.255.255";
inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";
inline constexpr std::string_view kLocalPlatform = "windows";
inline constexpr std::string_view kDefaultPeerName = "Vantrel User";
inline constexpr std::string_view kUnknownDeviceName = "Unknown Device";
// A beacon is a few hundred bytes; the names in it are the only free text. Larger datagrams are not
// beacons of ours and are dropped unread.
inline constexpr std::size_t kMaxBeaconBytes = 16 * 1024;

} // namespace discovery

// What the local instance advertises, as beacons, probe hellos and multicast DNS records carry it.
struct LocalAdvert {
    std::string peerId;
    std::string stableDeviceId;
    std::string name;
    std::string avatarAsset;
    bool hasAvatarImage = false;
    std::string avatarImageHash;
    std::string deviceName;
    int port = 0; // the link server's bound port, 0 while it is not bound
};

// The ten payload keys in wire order: protocol, id, stableDeviceId, name, avatarAsset,
// hasAvatarImageBase64, avatarImageHash, deviceName, platform, port.
Json discoveryPayload(const LocalAdvert& advert);
// The payload with "timestamp" (milliseconds since the Unix epoch) appended, as compact UTF-8 JSON.
std::string encodeBeacon(const LocalAdvert& advert, std::int64_t timestampMilliseconds);

// A received datagram as a peer record, or nothing when it is no beacon of another instance.
std::optional<DiscoveredPeer> readBeacon(std::string_view datagram, std::string_view localPeerId,
                                         std::string_view sourceAddress, const DateTime& now);

// Discovery's platform rule: an exact platform name, else the lower-cased id's "ts-android-",
// "ts-ios-" or "ts-macos-" prefix, else windows.
DevicePlatform parseDiscoveryPlatform(std::optional<std::string_view> platform, std::string_view id);

// The device label trimmed and cut before its first "-" (when that is not its first character).
std::string deviceNameFromLabel(std::string_view label);

// Interfaces of tunnels, bridges and virtual machines, by case-sensitive name prefix.
bool isVirtualDiscoveryInterface(std::string_view name);

// The /24 broadcast address (a.b.c.255) of every address of a real interface, first occurrence
// kept; empty when an address cannot be read.
std::vector<std::string> interfaceBroadcastAddresses(const std::vector<InterfaceAddress>& interfaces);

// Where a beacon pass sends, in order: loopback, the multicast group, the limited broadcast, then
// the interface broadcasts.
std::vector<std::string> beaconTargets(const std::vector<InterfaceAddress>& interfaces);

// The wait after failed beacon passes: 2, 2, 4, 8, 16, 32, 60, 60 ... seconds.
class BeaconBackoff {
public:
    static constexpr int kMaxFailures = 8;
    static constexpr std::chrono::milliseconds kMinDelay{2000};
    static constexpr std::chrono::milliseconds kMaxDelay{60000};

    // Times are the clock's monotonic milliseconds.
    bool allowsSendAt(std::int64_t nowMilliseconds) const;
    void noteFailure(std::int64_t nowMilliseconds);
    void reset();

    int failureCount() const { return m_failures; }
    std::optional<std::int64_t> resumeAt() const { return m_resumeAt; }

private:
    int m_failures = 0;
    std::optional<std::int64_t> m_resumeAt;
};

} // namespace vantrel
