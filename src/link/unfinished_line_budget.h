#pragma once

#include <cstddef>
#include <map>

namespace vantrel {

class PeerSocket;

// The bytes of unfinished lines that all connections hold together. A single connection may hold one
// line up to the line limit; together they stay under `limit`, so a few peers sending huge lines
// slowly cannot take the memory of many.
class UnfinishedLineBudget {
public:
    explicit UnfinishedLineBudget(std::size_t limit) : m_limit(limit) {}
    UnfinishedLineBudget(const UnfinishedLineBudget&) = delete;
    UnfinishedLineBudget& operator=(const UnfinishedLineBudget&) = delete;

    // Records what `socket` holds now. When all together pass the limit: the connection that holds
    // the longest unfinished line (it is closed to bring the total back); otherwise null.
    PeerSocket* update(PeerSocket* socket, std::size_t pendingBytes);
    // The socket holds nothing any more (it ended).
    void remove(PeerSocket* socket);
    std::size_t total() const { return m_total; }

private:
    std::size_t m_limit;
    std::size_t m_total = 0;
    std::map<PeerSocket*, std::size_t> m_pending; // only sockets that hold something
};

} // namespace vantrel
