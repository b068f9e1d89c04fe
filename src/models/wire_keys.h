#pragma once

#include <string_view>

// The texts that more than one wire format of discovery and the peer link carries: the UDP beacon,
// the probe hello, the link's packets, the multicast DNS TXT record and the "found" event it reports.
// Each is written once here so that a writer and its readers cannot drift apart. Keys that only one
// format uses stay beside that format.
namespace vantrel::wire_keys {

// Only beacons and TXT records that carry this id come from our kind of instance.
inline constexpr std::string_view kDiscoveryProtocolId = "tessary.discovery.v1";

inline constexpr std::string_view kProtocol = "protocol";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kPeerId = "peerId";
inline constexpr std::string_view kProbe = "probe";
inline constexpr std::string_view kTimestamp = "timestamp";

// Who the sender is.
inline constexpr std::string_view kStableDeviceId = "stableDeviceId";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kAvatarAsset = "avatarAsset";
inline constexpr std::string_view kAvatarImageBase64 = "avatarImageBase64";
inline constexpr std::string_view kHasAvatarImageBase64 = "hasAvatarImageBase64";
inline constexpr std::string_view kAvatarImageHash = "avatarImageHash";
inline constexpr std::string_view kDeviceName = "deviceName";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kPort = "port";

// The "found" event: written by the multicast DNS browser, read by the discovery service.
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kSource = "source";
inline constexpr std::string_view kAddress = "address";
inline constexpr std::string_view kFoundEvent = "found";
inline constexpr std::string_view kMdnsSource = "mdns";

} // namespace vantrel::wire_keys
