#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/peer_link_packets.h"
#include "transfer/chunk_ack_window.h"
#include "transfer/transfer_outcome.h"
#include "utils/owned_task.h"

namespace vantrel {

class ChunkPump;
class ChunkSource;
class Clock;
class ConnectionManager;
class Conversations;
class OutgoingTransfer;
class PeerLink;
class TransferDebugLog;

// The one send loop of every outgoing transfer, a single file or a folder: it connects, announces the
// transfer, sends the chunks of its source through the job's own read loop, and finishes. The finish
// is one sequence for both kinds: the link is flushed, every chunk in flight acknowledged, the
// completing packet written, the peer marked connected, the job completed and its message sent. A run
// that fails marks the message failed; once the peer knew of the transfer it is also told
// ("receiveFailed") and a dead socket is noticed. A run of a job that stopped (paused, cancelled,
// refused, interrupted) ends as the job says and fails nothing.
class SendLoop final {
public:
    struct Parts {
        PeerLink& link;
        ConnectionManager& connections;
        ChunkPump& pump;
        Conversations& conversations;
        Clock& clock;
        TransferDebugLog& log;
        ChunkedTransferTimings timings;
    };

    // What differs between the kinds of transfer.
    struct Run {
        ChunkSource& source;
        // "fileStart" or "folderStart" with the kind's retries: true when written. Given whether the
        // job has stopped, it announces nothing more once it has. None when the transfer was
        // announced before (a resume continues it).
        std::function<QCoro::Task<bool>(std::function<bool()> stopped)> announce;
        // "fileComplete" or "folderComplete".
        PeerPacket completion;
    };

    // What a first announcement that was not written does to the peer's link state.
    enum class FirstFailure { markLinkDown, keepLinkState };

    explicit SendLoop(Parts parts) : m_parts(std::move(parts)) {}
    ~SendLoop() { m_lifetime.end(); }
    SendLoop(const SendLoop&) = delete;
    SendLoop& operator=(const SendLoop&) = delete;

    // A run on the job; stopped at once while another run is on it. Only the run that is still the
    // job's current one when it ends fails or completes anything.
    OwnedTask<TransferOutcome> run(std::shared_ptr<OutgoingTransfer> job, Run run);

    // "fileStart" or "folderStart" with the retries every transfer gets: written at once, else once
    // more after a verified connection, else once more after a forced reconnect. True when written.
    // Once `stopped` holds (the job was cancelled, refused or paused meanwhile) no further attempt,
    // nor the reconnect before it, is made: false.
    OwnedTask<bool> announceWithRetries(std::string peerId, PeerPacket start, FirstFailure firstFailure,
                                        std::function<bool()> stopped);

    const ChunkedTransferTimings& timings() const { return m_parts.timings; }

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<TransferOutcome> sendAll(std::shared_ptr<OutgoingTransfer> job, std::uint64_t generation,
                                       Run& run, bool& announced);
    OwnedTask<TransferOutcome> finish(std::shared_ptr<OutgoingTransfer> job, std::uint64_t generation,
                                      const ChunkAckWindow::Scope& scope, PeerPacket completion);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingTransfer>& job, std::uint64_t generation) const;
    void fail(const OutgoingTransfer& job, TransferFailure failure, bool announced);

    Parts m_parts;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
