#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/peer_records.h"

namespace vantrel {

// The peers discovery has heard recently, keyed by peer id in insertion order. Every source reports
// into it; it tells whether a report changed what listeners see. Pure: time comes in as arguments.
class DiscoveryPeerTable {
public:
    // Peer ids are chosen by whoever sends a datagram: a flood of made-up ids must not grow the table
    // without end. A LAN rarely holds more than a few dozen instances.
    static constexpr std::size_t kDefaultMaxPeers = 512;

    explicit DiscoveryPeerTable(std::size_t maxPeers = kDefaultMaxPeers);

    // Stores the record. Of the old and the new address the one with the lower score stays (a tie
    // takes the new one); every other field, lastSeen included, comes from the new record. True when
    // the peer is new or a field other than lastSeen changed. A new peer in a full table evicts the
    // one heard longest ago.
    bool upsert(DiscoveredPeer peer);

    // Removes every peer, except those `keep` holds, last seen strictly more than `staleAfter` before
    // `now`. Returns how many went.
    std::size_t pruneStale(const DateTime& now, std::chrono::microseconds staleAfter,
                           const std::function<bool(const std::string& id)>& keep);

    const DiscoveredPeer* find(std::string_view id) const;
    bool remove(std::string_view id);
    void clear() { m_peers.clear(); }
    std::size_t size() const { return m_peers.size(); }

    // Every peer, the most recently seen first.
    std::vector<DiscoveredPeer> newestFirst() const;

private:
    std::size_t m_maxPeers;
    std::vector<DiscoveredPeer> m_peers; // insertion order
};

} // namespace vantrel
