/*
 * Keeps the heard peers in one flat vector that is searched linearly. A report enters through
 * `upsert`, which turns the sender into a source, has `makeRoomFor` evict an entry if a limit is
 * reached, and then appends or merges the record. The source and `heardAgain` stored with each
 * entry decide later evictions. Nothing expires by itself: old peers stay until the caller runs
 * `pruneStale`.
 */
#include "discovery/discovery_peer_table.h"

#include <algorithm>

#include "discovery/discovery_address.h"
#include "utils/source_address.h"
#include "utils/source_holding_most.h"

namespace vantrel {
namespace {

template<class Entries>
auto entryOf(Entries& entries, std::string_view id) {
    return std::find_if(entries.begin(), entries.end(), [id](const auto& entry) { return entry.peer.id == id; });
}

bool differsVisibly(const DiscoveredPeer& a, const DiscoveredPeer& b) {
    return a.name != b.name || a.stableDeviceId != b.stableDeviceId || a.avatarAsset != b.avatarAsset ||
           a.hasAvatarImageBase64 != b.hasAvatarImageBase64 || a.avatarImageHash != b.avatarImageHash ||
           a.deviceName != b.deviceName || a.platform != b.platform || a.address != b.address || a.port != b.port;
}

} // namespace

// The total is raised to at least 1 first, because the clamp needs an upper bound no lower than 1
// and reads `m_maxPeers`, which is declared earlier. Limits of 0 and 8 thus become 1 and 1.
DiscoveryPeerTable::DiscoveryPeerTable(std::size_t maxPeers, std::size_t maxPeersPerSource)
    : m_maxPeers(std::max<std::size_t>(maxPeers, 1)),
      m_maxPeersPerSource(std::clamp<std::size_t>(maxPeersPerSource, 1, m_maxPeers)) {}

bool DiscoveryPeerTable::upsert(DiscoveredPeer peer, std::string sender) {
    std::string source = sourceOfAddress(sender);
    auto existing = entryOf(m_entries, peer.id);
    bool madeRoom = false;
    if (existing == m_entries.end() || existing->source != source) {
        madeRoom = makeRoomFor(source, existing == m_entries.end());
        // Erasing invalidates iterators, the end iterator included. An existing peer survives the
        // eviction, since it is still charged to its former source.
        existing = entryOf(m_entries, peer.id); // room was made by erasing
    }
    if (existing == m_entries.end()) {
        m_entries.push_back(Entry{std::move(peer), std::move(source)});
        return true;
    }
    // Address and port move together, so the kept address is never paired with the other report's
    // port.
    if (addressScore(existing->peer.address) < addressScore(peer.address)) {
        peer.address = existing->peer.address;
        peer.port = existing->peer.port;
    }
    // Compared after the address choice, so a repeat that differs only by a worse-scored address
    // is no change.
    const bool changed = differsVisibly(existing->peer, peer);
    existing->peer = std::move(peer);
    existing->source = std::move(source);
    existing->heardAgain = true;
    return changed || madeRoom;
}

bool DiscoveryPeerTable::makeRoomFor(std::string_view source, bool newPeer) {
    // Checked first, since evicting from the source's own share also frees a slot in a full table.
    if (countFrom(source) >= m_maxPeersPerSource) {
        evictLeastKeptOf(source);
        return true;
    }
    // A known peer that changes source adds no entry, so the total matters only for new ones.
    if (newPeer && m_entries.size() >= m_maxPeers) {
        evictLeastKeptOf(
            sourceHoldingMost(m_entries, [](const Entry& entry) -> std::string_view { return entry.source; }));
        return true;
    }
    return false;
}

void DiscoveryPeerTable::evictLeastKeptOf(std::string_view source) {
    const auto givesWayBefore = [](const Entry& a, const Entry& b) {
        if (a.heardAgain != b.heardAgain) {
            return !a.heardAgain;
        }
        // On equal times neither gives way, so the earlier inserted entry remains the victim.
        return a.peer.lastSeen < b.peer.lastSeen;
    };
    auto victim = m_entries.end();
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->source == source && (victim == m_entries.end() || givesWayBefore(*entry, *victim))) {
            victim = entry;
        }
    }
    if (victim != m_entries.end()) {
        // `source` may view the victim's own string, so it must not be read after this.
        m_entries.erase(victim);
    }
}

std::size_t DiscoveryPeerTable::countFrom(std::string_view source) const {
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [source](const Entry& entry) { return entry.source == source; }));
}

std::size_t DiscoveryPeerTable::pruneStale(const DateTime& now, std::chrono::microseconds staleAfter,
                                           const std::function<bool(const std::string& id)>& keep) {
    const std::int64_t limit = now.microsecondsSinceEpoch() - staleAfter.count();
    // `keep` is asked only about stale entries and must not change the table, which is being
    // compacted meanwhile.
    return std::erase_if(m_entries, [&](const Entry& entry) {
        return entry.peer.lastSeen.microsecondsSinceEpoch() < limit && !keep(entry.peer.id);
    });
}

// The pointer aims into the vector, so use it before the table next changes.
const DiscoveredPeer* DiscoveryPeerTable::find(std::string_view id) const {
    const auto entry = entryOf(m_entries, id);
    return entry == m_entries.end() ? nullptr : &entry->peer;
}

bool DiscoveryPeerTable::remove(std::string_view id) {
    const auto entry = entryOf(m_entries, id);
    if (entry == m_entries.end()) {
        return false;
    }
    m_entries.erase(entry);
    return true;
}

std::vector<DiscoveredPeer> DiscoveryPeerTable::newestFirst() const {
    std::vector<DiscoveredPeer> peers;
    peers.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        peers.push_back(entry.peer);
    }
    std::stable_sort(peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.lastSeen > b.lastSeen; });
    return peers;
}

} // namespace vantrel
