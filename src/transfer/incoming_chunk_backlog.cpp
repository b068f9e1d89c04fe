#include "transfer/incoming_chunk_backlog.h"

#include <algorithm>

#include "link/peer_link.h"

namespace vantrel {

void IncomingChunkBacklog::add(const std::string& peerId, std::size_t bytes) {
    const auto peer = m_peers.try_emplace(peerId).first;
    peer->second.bytes += bytes;
    update(peer);
}

void IncomingChunkBacklog::remove(const std::string& peerId, std::size_t bytes) {
    const auto peer = m_peers.find(peerId);
    if (peer == m_peers.end()) {
        return;
    }
    peer->second.bytes -= std::min(bytes, peer->second.bytes);
    update(peer);
}

std::size_t IncomingChunkBacklog::pendingBytes(std::string_view peerId) const {
    const auto peer = m_peers.find(peerId);
    return peer == m_peers.end() ? 0 : peer->second.bytes;
}

bool IncomingChunkBacklog::isHeld(std::string_view peerId) const {
    const auto peer = m_peers.find(peerId);
    return peer != m_peers.end() && peer->second.held;
}

void IncomingChunkBacklog::update(std::map<std::string, Backlog, std::less<>>::iterator peer) {
    const bool overBound = peer->second.bytes > m_maxPendingBytes;
    if (overBound != peer->second.held) {
        peer->second.held = overBound;
        m_link.setReadingHeld(peer->first, overBound);
    }
    if (peer->second.bytes == 0) {
        m_peers.erase(peer);
    }
}

} // namespace vantrel
