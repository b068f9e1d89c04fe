/*
 * Builds the beacons that announce this device, reads those of other peers, and works out where
 * and when to send. Outgoing data runs from LocalAdvert through discoveryPayload to encodeBeacon,
 * which adds the timestamp; incoming datagrams run through readBeacon, which yields a peer or
 * nothing. beaconTargets joins fixed destinations with one broadcast address per usable network.
 * BeaconBackoff holds the only changing state: ask allowsSendAt before sending, report errors to
 * noteFailure, and call reset to clear the wait.
 */
#include "discovery/discovery_beacon.h"

#include <algorithm>
#include <array>

#include <QString>

#include <nlohmann/json.hpp>

#include "discovery/discovery_address.h"
#include "discovery/virtual_interfaces.h"
#include "models/wire_keys.h"
#include "utils/fnv_hash.h"

namespace vantrel {
namespace {

// Matched as case-sensitive prefixes, so "utun" covers "utun3" and "bridge" covers "bridge100".
constexpr std::array<std::string_view, 8> kVirtualInterfacePrefixes{"utun", "awdl", "llw",   "gif",
                                                                     "stf",  "bridge", "vmnet", "veth"};

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    // The length test must come first, because std::equal reads as many characters from the text
    // as the prefix has. Only the text is lower-cased, so prefixes must be given in lower case.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char expected, char actual) {
               const char lower = actual >= 'A' && actual <= 'Z' ? static_cast<char>(actual - 'A' + 'a') : actual;
               return lower == expected;
           });
}

// A port as the link can use it; anything else counts as absent.
std::optional<int> linkPort(const Json& object) {
    const auto port = integerOrNull(object, wire_keys::kPort);
    // The range is checked before the cast to int. A port of 0 or 70000 counts as absent, and
    // readBeacon then uses the default port.
    if (!port || *port < 1 || *port > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(*port);
}

} // namespace

Json discoveryPayload(const LocalAdvert& advert) {
    Json payload = Json::object();
    payload[wire_keys::kProtocol] = wire_keys::kDiscoveryProtocolId;
    payload[wire_keys::kId] = advert.peerId;
    payload[wire_keys::kStableDeviceId] = advert.stableDeviceId;
    payload[wire_keys::kName] = advert.name;
    payload[wire_keys::kAvatarAsset] = advert.avatarAsset;
    payload[wire_keys::kHasAvatarImageBase64] = advert.hasAvatarImage;
    payload[wire_keys::kAvatarImageHash] = advert.avatarImageHash;
    payload[wire_keys::kDeviceName] = advert.deviceName;
    payload[wire_keys::kPlatform] = discovery::kLocalPlatform;
    payload[wire_keys::kPort] = advert.port;
    return payload;
}

std::string encodeBeacon(const LocalAdvert& advert, std::int64_t timestampMilliseconds) {
    Json beacon = discoveryPayload(advert);
    beacon[wire_keys::kTimestamp] = timestampMilliseconds;
    return compactJsonText(beacon);
}

std::optional<DiscoveredPeer> readBeacon(std::string_view datagram, std::string_view localPeerId,
                                         std::string_view sourceAddress, const DateTime& now) {
    // Checked before parsing, so an oversized datagram costs no JSON work.
    if (datagram.size() > discovery::kMaxBeaconBytes) {
        return std::nullopt;
    }
    const auto parsed = parseJson(datagram);
    if (!parsed || !parsed->is_object() ||
        textIfString(*parsed, wire_keys::kProtocol) != wire_keys::kDiscoveryProtocolId) {
        return std::nullopt;
    }
    const Json& beacon = *parsed;
    // Every text key must hold text or be absent: any other type makes the datagram no beacon.
    try {
        const auto id = optionalText(beacon, wire_keys::kId);
        // Beacons also go to loopback and multicast, so this device can receive its own; the id
        // comparison drops them.
        if (!id || *id == localPeerId) {
            return std::nullopt;
        }
        const auto platform = optionalText(beacon, wire_keys::kPlatform);
        const auto stableDeviceId = optionalText(beacon, wire_keys::kStableDeviceId);
        const auto name = optionalText(beacon, wire_keys::kName);
        const auto avatarAsset = optionalText(beacon, wire_keys::kAvatarAsset);
        const auto avatarImageHash = optionalText(beacon, wire_keys::kAvatarImageHash);
        const auto deviceName = optionalText(beacon, wire_keys::kDeviceName);

        DiscoveredPeer peer;
        peer.id = *id;
        // Defaults replace only absent keys. A key that holds an empty text keeps it, here and in
        // the fields below.
        peer.stableDeviceId = stableDeviceId.value_or(*id);
        peer.name = name.value_or(std::string(discovery::kDefaultPeerName));
        peer.avatarAsset = avatarAsset.value_or("");
        // Either sign is enough: a true flag, or a non-empty hash even when the flag is missing.
        peer.hasAvatarImageBase64 = isTrue(beacon, wire_keys::kHasAvatarImageBase64) ||
                                    (avatarImageHash && !avatarImageHash->empty());
        peer.avatarImageHash = avatarImageHash.value_or("");
        peer.deviceName = deviceName.value_or(std::string(discovery::kUnknownDeviceName));
        peer.platform = parseDiscoveryPlatform(platform, *id);
        // Taken from the caller, not from the beacon, whose payload carries no address.
        peer.address = std::string(sourceAddress);
        peer.port = linkPort(beacon).value_or(discovery::kDefaultLinkPort);
        // Uses the receiver's time; the beacon's own timestamp is not read, so a wrong clock on
        // the sender does not affect it.
        peer.lastSeen = now;
        return peer;
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

DevicePlatform parseDiscoveryPlatform(std::optional<std::string_view> platform, std::string_view id) {
    // A recognised platform name wins over the id. Otherwise the id prefix decides, so "TS-iOS-42"
    // gives ios, and an id with no known prefix gives windows.
    if (platform) {
        if (const auto named = parseEnum<DevicePlatform>(*platform)) {
            return *named;
        }
    }
    // The prefixes are ASCII, so lower-casing ASCII letters is enough to compare them.
    if (startsWithIgnoringAsciiCase(id, "ts-android-")) {
        return DevicePlatform::android;
    }
    if (startsWithIgnoringAsciiCase(id, "ts-ios-")) {
        return DevicePlatform::ios;
    }
    if (startsWithIgnoringAsciiCase(id, "ts-macos-")) {
        return DevicePlatform::macos;
    }
    return DevicePlatform::windows;
}

std::string deviceNameFromLabel(std::string_view label) {
    const QString text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    QStringView trimmed = trimmedForHash(text);
    const qsizetype dash = trimmed.indexOf(u'-');
    // Cuts at the first dash only when text stands before it: "Anna-PC" gives "Anna", while "-PC"
    // and a label without a dash stay whole.
    if (dash >= 1) {
        trimmed = trimmed.left(dash);
    }
    return trimmed.toString().toStdString();
}

bool isVirtualDiscoveryInterface(std::string_view name) {
    return isLinuxVirtualInterface(name) ||
           std::any_of(kVirtualInterfacePrefixes.begin(), kVirtualInterfacePrefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<std::string> interfaceBroadcastAddresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> result;
    for (const InterfaceAddress& entry : interfaces) {
        if (isVirtualDiscoveryInterface(entry.interfaceName)) {
            continue;
        }
        const auto parts = parseIPv4(entry.ipv4);
        // One address that is not a strict dotted quad empties the whole result, and beaconTargets
        // is then left with its three fixed targets. Virtual interfaces are skipped earlier, so
        // their addresses have no such effect.
        if (!parts) {
            return {};
        }
        std::string broadcast = std::to_string((*parts)[0]) + '.' + std::to_string((*parts)[1]) + '.' +
                                std::to_string((*parts)[2]) + ".255";
        // Two adapters on the same network give the same broadcast address; keeping it once avoids
        // sending the beacon there twice.
        if (std::find(result.begin(), result.end(), broadcast) == result.end()) {
            result.push_back(std::move(broadcast));
        }
    }
    return result;
}

std::vector<std::string> beaconTargets(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> targets{std::string(discovery::kLoopbackAddress),
                                     std::string(discovery::kMulticastAddress),
                                     std::string(discovery::kLimitedBroadcastAddress)};
    for (std::string& broadcast : interfaceBroadcastAddresses(interfaces)) {
        targets.push_back(std::move(broadcast));
    }
    return targets;
}

bool BeaconBackoff::allowsSendAt(std::int64_t nowMilliseconds) const {
    // With no failure noted, sending is allowed at once; otherwise it resumes at exactly the
    // stored time. Both methods must be given times from the same clock.
    return !m_resumeAt || nowMilliseconds >= *m_resumeAt;
}

void BeaconBackoff::noteFailure(std::int64_t nowMilliseconds) {
    // The count stays at 1 or more, so the shift below is never negative, and its upper bound
    // keeps the shift from growing with a long run of failures.
    m_failures = std::clamp(m_failures + 1, 1, kMaxFailures);
    // Doubles with each failure: 1000 ms for the first, 2000 for the second, 8000 for the fourth,
    // then held within kMinDelay and kMaxDelay.
    const std::int64_t delay = std::clamp<std::int64_t>(std::int64_t(1000) << (m_failures - 1), kMinDelay.count(),
                                                        kMaxDelay.count());
    m_resumeAt = nowMilliseconds + delay;
}

void BeaconBackoff::reset() {
    // Clears the count as well as the wait, so the next failure starts again from the shortest
    // delay.
    m_failures = 0;
    m_resumeAt.reset();
}

} // namespace vantrel
