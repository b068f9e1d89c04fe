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
//
// Peer ids are chosen by whoever sends a datagram, so each entry is also charged to the address that
// reported it last, and every address holds a bounded share: a host that floods made-up ids replaces
// only its own entries, and the peers of every other host stay.
class DiscoveryPeerTable {
public:
    // A LAN rarely holds more than a few dozen instances.
    static constexpr std::size_t kDefaultMaxPeers = 512;
    // A host runs one or two instances; as many as the link's connection slots for one address.
    static constexpr std::size_t kDefaultMaxPeersPerSource = 8;

    explicit DiscoveryPeerTable(std::size_t maxPeers = kDefaultMaxPeers,
                                std::size_t maxPeersPerSource = kDefaultMaxPeersPerSource);

    // Stores the record reported by `sender` (its address), charged to its source (sourceOfAddress). Of the old and the new address
    // the one with the lower score stays (a tie takes the new one); every other field, lastSeen
    // included, comes from the new record. True when the peer is new, a field other than lastSeen
    // changed, or another entry made room.
    //
    // Room: when the source holds its share, its own least kept entry goes; else, when the table is
    // full, the least kept entry of the source holding most. Least kept is the entry heard only once
    // that was heard longest ago (a made-up id is heard once, a real peer again with every beacon),
    // else the entry heard longest ago.
    bool upsert(DiscoveredPeer peer, std::string sender);

    // Removes every peer, except those `keep` holds, last seen strictly more than `staleAfter` before
    // `now`. Returns how many went.
    std::size_t pruneStale(const DateTime& now, std::chrono::microseconds staleAfter,
                           const std::function<bool(const std::string& id)>& keep);

    const DiscoveredPeer* find(std::string_view id) const;
    bool remove(std::string_view id);
    void clear() { m_entries.clear(); }
    std::size_t size() const { return m_entries.size(); }
    // How many entries `source` reported last.
    std::size_t countFrom(std::string_view source) const;

    // Every peer, the most recently seen first.
    std::vector<DiscoveredPeer> newestFirst() const;

private:
    struct Entry {
        DiscoveredPeer peer;
        std::string source;
        bool heardAgain = false;
    };

    // Makes room for one more entry of `source`; true when an entry went.
    bool makeRoomFor(std::string_view source, bool newPeer);
    void evictLeastKeptOf(std::string_view source);

    std::size_t m_maxPeers;
    std::size_t m_maxPeersPerSource;
    std::vector<Entry> m_entries; // insertion order
};

} // namespace vantrel
