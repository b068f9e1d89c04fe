#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vantrel {

class PeerLink;

// The chunk data of each peer that waits in the engine: counted from the moment a "fileChunk" arrives
// until its step has written and acknowledged it. While a peer's count is past the bound its socket is
// not read, so a peer that sends faster than we write, or never reads our acknowledgements, is slowed
// down by the network instead of filling our memory; at or below the bound reading goes on.
class IncomingChunkBacklog {
public:
    // A sender that keeps the window of 8 chunks has at most about 2.8 MB of chunk text unacknowledged,
    // so it is never held; past the bound a connection adds at most what one read of its socket holds.
    static constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;

    explicit IncomingChunkBacklog(PeerLink& link, std::size_t maxPendingBytes = kMaxPendingBytes)
        : m_link(link), m_maxPendingBytes(maxPendingBytes) {}
    IncomingChunkBacklog(const IncomingChunkBacklog&) = delete;
    IncomingChunkBacklog& operator=(const IncomingChunkBacklog&) = delete;

    // A chunk of `bytes` (its payload text) arrived from the peer / has been handled.
    void add(const std::string& peerId, std::size_t bytes);
    void remove(const std::string& peerId, std::size_t bytes);

    std::size_t pendingBytes(std::string_view peerId) const;
    bool isHeld(std::string_view peerId) const;

private:
    struct Backlog {
        std::size_t bytes = 0;
        bool held = false;
    };

    void update(std::map<std::string, Backlog, std::less<>>::iterator peer);

    PeerLink& m_link;
    std::size_t m_maxPendingBytes;
    // Only peers with chunks waiting.
    std::map<std::string, Backlog, std::less<>> m_peers;
};

} // namespace vantrel
