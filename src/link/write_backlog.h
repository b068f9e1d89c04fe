#pragma once

#include <cstdint>
#include <deque>

namespace vantrel {

// What one connection has handed to its socket and what of it has left for the operating system, and
// whether the rest moves: pure bookkeeping over byte counts and the clock's milliseconds. The socket
// reports its writes and their progress and looks at the backlog every drain window while it is not
// empty.
class WriteBacklog {
public:
    struct Limits {
        // Reading may pause only while more than this waits beyond our own longest line on its way.
        std::uint64_t bound = 0;
        // Nothing left for this long: the peer is not reading (judged at a look).
        std::int64_t drainWindowMs = 0;
        // Nothing left for this long: the connection is lost.
        std::int64_t stallTimeoutMs = 0;
    };

    enum class Verdict {
        Empty,       // everything has left: no need to look again until the next write
        Moving,      // something left within the drain window, or the backlog is within its bound
        NotDraining, // past its bound with nothing leaving for the drain window: reading pauses
        Stalled,     // nothing left for the stall timeout
    };

    explicit WriteBacklog(Limits limits) : m_limits(limits) {}

    void lineQueued(std::uint64_t size, std::int64_t now);
    void bytesSent(std::uint64_t bytes, std::int64_t now);
    // The periodic look; the first after a write comes a drain window after it. A look that comes much
    // later than that means this event loop was held up, and our own writing with it: that time says
    // nothing of the peer, so the backlog counts as moving from then on.
    Verdict look(std::int64_t now);

    std::uint64_t queued() const { return m_queued; }
    std::uint64_t sent() const { return m_sent; }
    bool isEmpty() const { return m_sent == m_queued; }
    bool pastBound() const;
    // Past its bound and found not draining by the last look; any progress ends it.
    bool holdsReading() const { return m_notDraining && pastBound(); }

private:
    struct QueuedLine {
        std::uint64_t end; // m_queued after the line
        std::uint64_t size;
    };

    Limits m_limits;
    std::uint64_t m_queued = 0;
    std::uint64_t m_sent = 0;
    // The lines not yet sent whose size no later line reaches, longest first: the front is the longest
    // line still on its way.
    std::deque<QueuedLine> m_longestUnsent;
    std::int64_t m_lastProgress = 0; // when bytes last left, or the backlog began
    std::int64_t m_lastLook = 0;     // the previous look, or the write that began the backlog
    bool m_notDraining = false;
};

} // namespace vantrel
