#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "models/peer_records.h"

namespace vantrel {

// The link state of every peer, written by the connection manager and read by the peer directory for
// the contacts it builds; a peer never written is disconnected. Owned by AppState, so the two share
// the table without holding each other.
class PeerLinkStates {
public:
    PeerLinkState stateFor(std::string_view peerId) const {
        const auto found = m_states.find(peerId);
        return found == m_states.end() ? PeerLinkState::disconnected : found->second;
    }
    // A disconnected peer is not written: it reads so when missing, and the table keeps only peers
    // whose link is in some other state (bounded by the connections and connects there are).
    void set(const std::string& peerId, PeerLinkState state) {
        if (state == PeerLinkState::disconnected) {
            forget(peerId);
        } else {
            m_states.insert_or_assign(peerId, state);
        }
    }
    void forget(std::string_view peerId) {
        if (const auto found = m_states.find(peerId); found != m_states.end()) {
            m_states.erase(found);
        }
    }

    std::size_t size() const { return m_states.size(); }

private:
    std::map<std::string, PeerLinkState, std::less<>> m_states;
};

} // namespace vantrel
