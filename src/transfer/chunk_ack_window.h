#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "utils/clock.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

namespace vantrel {

class TransferDebugLog;

// The waits of chunked transfers, on the engine's clock.
struct ChunkedTransferTimings {
    // Acknowledgement time-out towards a slow (native) peer, and in acknowledged mode.
    std::chrono::milliseconds ackTimeout{20000};
    // Acknowledgement time-out while probing a peer that is not slow (web).
    std::chrono::milliseconds probeAckTimeout{5000};
    // Pause between chunks without acknowledgement.
    std::chrono::milliseconds slowPeerPace{48};
    std::chrono::milliseconds pace{12};
    // Pause right after giving up on acknowledgements.
    std::chrono::milliseconds degradePause{48};
    // How long a pause or resume waits for a send loop to stop, and how often it looks.
    std::chrono::milliseconds idleWaitLimit{5000};
    std::chrono::milliseconds idlePollStep{20};
    // How long a resuming sender waits for the receiver's answer.
    std::chrono::milliseconds resumeAnswerTimeout{20000};
};

// The acknowledgement window of one outgoing transfer (a chunked file or a folder): which chunk
// indexes wait for their "fileChunkAck", and whether the peer acknowledges at all. Probe mode (no
// answer known yet) keeps one chunk in flight; acknowledged mode up to eight; no-ack mode (only for
// peers that are not slow, after three missed probes) paces the chunks instead.
class ChunkAckWindow {
public:
    static constexpr int kProbeMissLimit = 3;

    // What a wait needs to know about its transfer.
    struct Scope {
        Clock& clock;
        TransferDebugLog& log;
        ChunkedTransferTimings timings;
        std::string peerId;
        std::string transferId;
        // Asked afresh at each use.
        std::function<bool()> slowPeer;
        // Paused or cancelled (a chunked file), cancelled (a folder).
        std::function<bool()> stopped;
        // A newer send loop took the transfer over: this one must not count anything more. None for
        // transfers that never restart their loop (folders).
        std::function<bool()> superseded;
        // The lifetime of the loop that sends the chunks: a wait that resumes after it ended (the
        // engine went meanwhile) stops there, touching neither the window nor the log.
        TaskLifetime::Guard alive;
    };

    // Nothing: probing; true: acknowledged; false: no acknowledgements.
    const std::optional<bool>& ackMode() const { return m_ackMode; }
    bool waitsForAcks() const { return m_ackMode != false; }
    std::size_t pendingCount() const { return m_pending.size(); }
    // Acknowledgements missed in a row while probing.
    int probeMisses() const { return m_probeMisses; }

    // A new waiter for the chunk's acknowledgement.
    SharedResult<> arm(std::int64_t chunkIndex);
    void disarm(std::int64_t chunkIndex) { m_pending.erase(chunkIndex); }
    // An acknowledgement from the peer: false (and no change) when the chunk has no waiter.
    bool acknowledge(std::int64_t chunkIndex);
    // Completes every waiter as if acknowledged and empties the window.
    void release();

    // Until fewer than `window` chunks wait, or the transfer stopped.
    // False when a chunk's acknowledgement, which had to come, did not (an ack time-out).
    OwnedTask<bool> waitForCapacity(const Scope& scope, std::size_t window) {
        return waitForCapacityWhile(scope.alive, scope, window);
    }
    // Waits for the chunk's acknowledgement, or paces when there is no waiter. False when the
    // acknowledgement had to come and did not (an ack time-out).
    OwnedTask<bool> awaitArmedOrPace(const Scope& scope, std::optional<SharedResult<>> waiter,
                                     std::int64_t chunkIndex) {
        return awaitArmedOrPaceWhile(scope.alive, scope, std::move(waiter), chunkIndex);
    }
    // Until every waiting chunk is acknowledged (or the transfer stopped: then released).
    OwnedTask<bool> drain(const Scope& scope) { return drainWhile(scope.alive, scope); }

private:
    // The waits above, bound to `alive` (the scope's).
    OwnedTask<bool> waitForCapacityWhile(TaskLifetime::Guard alive, const Scope& scope, std::size_t window);
    OwnedTask<bool> awaitArmedOrPaceWhile(TaskLifetime::Guard alive, const Scope& scope,
                                          std::optional<SharedResult<>> waiter, std::int64_t chunkIndex);
    OwnedTask<bool> drainWhile(TaskLifetime::Guard alive, const Scope& scope);

    std::map<std::int64_t, SharedResult<>> m_pending;
    std::optional<bool> m_ackMode;
    int m_probeMisses = 0;
};

// Waits until `result` is settled or `limit` of the clock's time passed: true when settled in time.
template <class T>
QCoro::Task<bool> settledWithin(Clock& clock, std::chrono::milliseconds limit, SharedResult<T> result) {
    if (result.isReady()) {
        co_return true;
    }
    SharedResult<bool> outcome;
    const auto timer = clock.startTimer(limit, false, [outcome]() mutable { outcome.setValue(false); });
    // The watcher ends when `result` settles; callers settle abandoned results themselves.
    [](SharedResult<T> watched, SharedResult<bool> settled) -> QCoro::Task<> {
        co_await watched.settled();
        settled.setValue(true);
    }(result, outcome);
    co_return co_await outcome;
}

} // namespace vantrel
