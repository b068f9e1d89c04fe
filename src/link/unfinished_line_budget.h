#pragma once

#include <cstddef>
#include <map>

#include <QString>

namespace vantrel {

class PeerSocket;

// The bytes of unfinished lines that all connections hold together. A single connection may hold one
// line up to the line limit; together they stay under `limit`, so a few peers sending huge lines
// slowly cannot take the memory of many. Past the limit the source (sourceOfAddress) that holds the
// most gives way, so one host's many unfinished lines never cut another peer's line.
class UnfinishedLineBudget {
public:
    explicit UnfinishedLineBudget(std::size_t limit) : m_limit(limit) {}
    UnfinishedLineBudget(const UnfinishedLineBudget&) = delete;
    UnfinishedLineBudget& operator=(const UnfinishedLineBudget&) = delete;

    // Records what `socket`, a connection from `source`, holds now.
    void update(PeerSocket* socket, const QString& source, std::size_t pendingBytes);
    // While all together pass the limit: the connection to close, the one holding the longest line of
    // the address that holds the most; otherwise null.
    PeerSocket* givingWay() const;
    // The socket holds nothing any more (it ended, or gives way).
    void remove(PeerSocket* socket);
    std::size_t total() const { return m_total; }

private:
    struct Held {
        QString source;
        std::size_t bytes = 0;
    };

    std::size_t m_limit;
    std::size_t m_total = 0;
    std::map<PeerSocket*, Held> m_pending; // only sockets that hold something
};

} // namespace vantrel
