/*
 * Counts bytes queued and bytes sent, whose difference is what still waits, and judges from the
 * time of the last progress whether that rest moves.
 */
#include "link/write_backlog.h"

namespace vantrel {

void WriteBacklog::lineQueued(std::uint64_t size, std::int64_t now) {
    if (isEmpty()) {
        m_lastProgress = now; // a new backlog has not stood still yet
        m_lastLook = now;
    }
    m_queued += size;
    // Sizes 5, 3, 4 leave 5 and 4 here: the 3 is sent before the 4, so it can never be the longest
    // again.
    while (!m_longestUnsent.empty() && m_longestUnsent.back().size <= size) {
        m_longestUnsent.pop_back();
    }
    m_longestUnsent.push_back({m_queued, size});
}

void WriteBacklog::bytesSent(std::uint64_t bytes, std::int64_t now) {
    m_sent += bytes;
    m_lastProgress = now;
    m_notDraining = false;
    while (!m_longestUnsent.empty() && m_longestUnsent.front().end <= m_sent) {
        m_longestUnsent.pop_front();
    }
}

bool WriteBacklog::pastBound() const {
    // A partly sent line still counts with its full size: with a bound of 4 and a longest line of
    // 10, 14 waiting bytes are within the bound and 15 are past it.
    const std::uint64_t ownLongest = m_longestUnsent.empty() ? 0 : m_longestUnsent.front().size;
    return m_queued - m_sent > m_limits.bound + ownLongest;
}

WriteBacklog::Verdict WriteBacklog::look(std::int64_t now) {
    const std::int64_t sinceLastLook = now - m_lastLook;
    m_lastLook = now;
    if (isEmpty()) {
        return Verdict::Empty;
    }
    // With a window of 2000 ms, a look more than 3000 ms after the previous one restarts the idle
    // time.
    if (sinceLastLook > m_limits.drainWindowMs + m_limits.drainWindowMs / 2) {
        m_lastProgress = now;
        m_notDraining = false;
        return Verdict::Moving;
    }
    const std::int64_t idle = now - m_lastProgress;
    if (idle >= m_limits.stallTimeoutMs) {
        return Verdict::Stalled;
    }
    m_notDraining = idle >= m_limits.drainWindowMs && pastBound();
    return m_notDraining ? Verdict::NotDraining : Verdict::Moving;
}

} // namespace vantrel
