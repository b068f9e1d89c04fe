#include "transfer/chunk_ack_window.h"

#include <utility>

#include "utils/transfer_debug_log.h"

namespace vantrel {

SharedResult<> ChunkAckWindow::arm(std::int64_t chunkIndex) {
    SharedResult<> waiter;
    if (const auto earlier = m_pending.find(chunkIndex); earlier != m_pending.end()) {
        earlier->second.setValue();
    }
    m_pending[chunkIndex] = waiter;
    return waiter;
}

bool ChunkAckWindow::acknowledge(std::int64_t chunkIndex) {
    const auto found = m_pending.find(chunkIndex);
    if (found == m_pending.end()) {
        return false;
    }
    SharedResult<> waiter = found->second;
    m_pending.erase(found);
    m_ackMode = true;
    waiter.setValue();
    return true;
}

void ChunkAckWindow::release() {
    // Taken first: a resumed waiter may arm new chunks.
    const auto waiters = std::exchange(m_pending, {});
    for (const auto& [chunkIndex, waiter] : waiters) {
        SharedResult<> released = waiter;
        released.setValue();
    }
}

OwnedTask<bool> ChunkAckWindow::waitForCapacityWhile(TaskLifetime::Guard, const Scope& scope,
                                                     std::size_t window) {
    while (m_pending.size() >= window && !scope.stopped()) {
        const auto oldest = m_pending.begin();
        const std::int64_t chunkIndex = oldest->first;
        std::optional<SharedResult<>> waiter = oldest->second;
        if (!co_await awaitArmedOrPace(scope, std::move(waiter), chunkIndex)) {
            co_return false;
        }
    }
    co_return true;
}

OwnedTask<bool> ChunkAckWindow::awaitArmedOrPaceWhile(TaskLifetime::Guard, const Scope& scope,
                                                      std::optional<SharedResult<>> waiter,
                                                      std::int64_t chunkIndex) {
    const bool slow = scope.slowPeer();
    const ChunkedTransferTimings timings = scope.timings;
    if (!waiter) {
        co_await scope.clock.delay(slow ? timings.slowPeerPace : timings.pace);
        co_return true;
    }
    const bool ackKnown = m_ackMode == true;
    const std::chrono::milliseconds timeout = slow || ackKnown ? timings.ackTimeout : timings.probeAckTimeout;
    // Settled however this wait ends (also when it stops with its loop), so the time-out's watcher ends.
    struct SettledOnExit {
        SharedResult<> waiter;
        ~SettledOnExit() { waiter.setValue(); }
    } const armed{*waiter};
    const bool acknowledged = co_await settledWithin(scope.clock, timeout, armed.waiter);
    m_pending.erase(chunkIndex);
    if (acknowledged) {
        m_ackMode = true;
        m_probeMisses = 0;
        scope.log.ackSupportedOnce(chunkIndex, scope.peerId, scope.transferId);
        co_return true;
    }
    const std::int64_t timeoutMs = timeout.count();
    if (ackKnown || slow) {
        scope.log.tx("ack_timeout", scope.peerId, scope.transferId,
                     {{"chunk", chunkIndex}, {"timeoutMs", timeoutMs}, {"slowPeer", slow}, {"ackKnown", ackKnown}});
        co_return false;
    }
    ++m_probeMisses;
    scope.log.tx("ack_probe_miss", scope.peerId, scope.transferId,
                 {{"chunk", chunkIndex},
                  {"misses", m_probeMisses},
                  {"limit", kProbeMissLimit},
                  {"timeoutMs", timeoutMs}});
    if (m_probeMisses >= kProbeMissLimit) {
        scope.log.tx("ack_degrade_no_ack", scope.peerId, scope.transferId,
                     {{"chunk", chunkIndex},
                      {"misses", m_probeMisses},
                      {"paceMs", static_cast<std::int64_t>(timings.degradePause.count())}});
        m_ackMode = false;
        co_await scope.clock.delay(timings.degradePause);
        co_return true;
    }
    co_await scope.clock.delay(slow ? timings.slowPeerPace : timings.pace);
    co_return true;
}

OwnedTask<bool> ChunkAckWindow::drainWhile(TaskLifetime::Guard, const Scope& scope) {
    while (!m_pending.empty()) {
        if (scope.stopped()) {
            release();
            co_return true;
        }
        const auto oldest = m_pending.begin();
        const std::int64_t chunkIndex = oldest->first;
        std::optional<SharedResult<>> waiter = oldest->second;
        if (!co_await awaitArmedOrPace(scope, std::move(waiter), chunkIndex)) {
            co_return false;
        }
    }
    co_return true;
}

} // namespace vantrel
