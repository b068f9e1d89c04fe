#include "discovery/discovery_peer_table.h"

#include <algorithm>

#include "discovery/discovery_address.h"

namespace vantrel {
namespace {

template<class Peers>
auto entryOf(Peers& peers, std::string_view id) {
    return std::find_if(peers.begin(), peers.end(), [id](const DiscoveredPeer& peer) { return peer.id == id; });
}

bool differsVisibly(const DiscoveredPeer& a, const DiscoveredPeer& b) {
    return a.name != b.name || a.stableDeviceId != b.stableDeviceId || a.avatarAsset != b.avatarAsset ||
           a.hasAvatarImageBase64 != b.hasAvatarImageBase64 || a.avatarImageHash != b.avatarImageHash ||
           a.deviceName != b.deviceName || a.platform != b.platform || a.address != b.address || a.port != b.port;
}

} // namespace

DiscoveryPeerTable::DiscoveryPeerTable(std::size_t maxPeers) : m_maxPeers(std::max<std::size_t>(maxPeers, 1)) {}

bool DiscoveryPeerTable::upsert(DiscoveredPeer peer) {
    const auto existing = entryOf(m_peers, peer.id);
    if (existing == m_peers.end()) {
        if (m_peers.size() >= m_maxPeers) {
            m_peers.erase(std::min_element(m_peers.begin(), m_peers.end(), [](const auto& a, const auto& b) {
                return a.lastSeen < b.lastSeen;
            }));
        }
        m_peers.push_back(std::move(peer));
        return true;
    }
    if (addressScore(existing->address) < addressScore(peer.address)) {
        peer.address = existing->address;
        peer.port = existing->port;
    }
    const bool changed = differsVisibly(*existing, peer);
    *existing = std::move(peer);
    return changed;
}

std::size_t DiscoveryPeerTable::pruneStale(const DateTime& now, std::chrono::microseconds staleAfter,
                                           const std::function<bool(const std::string& id)>& keep) {
    const std::int64_t limit = now.microsecondsSinceEpoch() - staleAfter.count();
    return std::erase_if(m_peers, [&](const DiscoveredPeer& peer) {
        return peer.lastSeen.microsecondsSinceEpoch() < limit && !keep(peer.id);
    });
}

const DiscoveredPeer* DiscoveryPeerTable::find(std::string_view id) const {
    const auto entry = entryOf(m_peers, id);
    return entry == m_peers.end() ? nullptr : &*entry;
}

bool DiscoveryPeerTable::remove(std::string_view id) {
    const auto entry = entryOf(m_peers, id);
    if (entry == m_peers.end()) {
        return false;
    }
    m_peers.erase(entry);
    return true;
}

std::vector<DiscoveredPeer> DiscoveryPeerTable::newestFirst() const {
    std::vector<DiscoveredPeer> peers = m_peers;
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
    return peers;
}

} // namespace vantrel
