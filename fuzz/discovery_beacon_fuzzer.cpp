// Feeds arbitrary bytes to the beacon reader as a datagram from anyone on the LAN. Oracles besides the
// sanitizers: an oversized datagram and our own beacon are never peers; a peer read carries the
// sender's address and a port the link can use; and a peer read, announced again as a beacon, reads
// back as the same peer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "discovery/discovery_beacon.h"

namespace {

constexpr std::string_view kLocalPeerId = "ts-windows-local";
constexpr std::string_view kSource = "192.168.1.20";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    const vantrel::DateTime now = vantrel::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);
    const std::optional<vantrel::DiscoveredPeer> peer = vantrel::readBeacon(datagram, kLocalPeerId, kSource, now);
    if (!peer) {
        return 0;
    }
    check(size <= vantrel::discovery::kMaxBeaconBytes);
    check(peer->id != kLocalPeerId);
    check(peer->address == kSource);
    check(peer->port >= 1 && peer->port <= 65535);
    check(peer->avatarImageBase64.empty());
    check(peer->lastSeen == now);

    const vantrel::LocalAdvert advert{peer->id,          peer->stableDeviceId,
                                      peer->name,        peer->avatarAsset,
                                      peer->hasAvatarImageBase64, peer->avatarImageHash,
                                      peer->deviceName,  peer->port};
    const std::string again = vantrel::encodeBeacon(advert, 1'700'000'000'000LL);
    if (again.size() > vantrel::discovery::kMaxBeaconBytes) {
        return 0; // escapes may lengthen a text past what a datagram may hold
    }
    const std::optional<vantrel::DiscoveredPeer> reread = vantrel::readBeacon(again, "another", kSource, now);
    check(reread.has_value());
    check(reread->id == peer->id);
    check(reread->stableDeviceId == peer->stableDeviceId);
    check(reread->name == peer->name);
    check(reread->avatarAsset == peer->avatarAsset);
    check(reread->hasAvatarImageBase64 == peer->hasAvatarImageBase64);
    check(reread->avatarImageHash == peer->avatarImageHash);
    check(reread->deviceName == peer->deviceName);
    check(reread->port == peer->port);
    return 0;
}
