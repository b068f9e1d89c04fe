#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The open connections of the browser-transfer server, by the host they come from (sourceOfAddress):
// which of them owe a request head and by when, and which one gives way when the server is full. A
// connection is known by an opaque key of the server's choosing.
class WebConnectionTable {
public:
    using Key = const void*;
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit WebConnectionTable(std::chrono::milliseconds headTimeout) : m_headTimeout(headTimeout) {}

    // A new connection owes its first request head within the head timeout.
    void opened(Key key, std::string address, TimePoint now);
    // The connection's request head arrived whole: no deadline while the request runs.
    void headArrived(Key key);
    // The server is making or sending the answer to the connection's request (a download under way,
    // an archive being built): its exchange is worth more than one waiting on its client.
    void answering(Key key);
    // The connection's exchange ended and it stays open for the next request, whose head is now due.
    void exchangeEnded(Key key, TimePoint now);
    void closed(Key key);

    // Connections whose head is overdue at `now`; they count as closing from then on.
    std::vector<Key> takeOverdueHeads(TimePoint now);
    // The earliest head deadline of a connection still open, if any.
    std::optional<TimePoint> nextHeadDue() const;

    // Connections not yet closing.
    std::size_t liveCount() const;
    // When more than `maxConnections` are live: the one that gives way, which then counts as closing.
    // It is one of the address holding most: one still waiting for a head first, then one whose request
    // waits on its client, and one being answered last; among equals the oldest.
    std::optional<Key> takeOneToGiveWay(std::size_t maxConnections);

private:
    struct Entry {
        std::string address;
        TimePoint openedAt;
        std::optional<TimePoint> headDue; // none while a request runs
        bool answering = false;
        bool closing = false;
    };

    std::chrono::milliseconds m_headTimeout;
    std::map<Key, Entry> m_entries;
};

} // namespace vantrel
