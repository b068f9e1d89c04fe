#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/transfer_handlers.h"
#include "utils/clock.h"
#include "utils/date_time.h"
#include "utils/shared_result.h"

namespace vantrel {

class OutgoingQueue;
class SendOperations;
class TransferDebugLog;
struct TransferContext;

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

inline constexpr std::int64_t kChunkSize = 262144;

// The acknowledgement window of one outgoing transfer (a chunked file or a folder): which chunk
// indexes wait for their "fileChunkAck", and whether the peer acknowledges at all. Probe mode (no
// answer known yet) keeps one chunk in flight; acknowledged mode up to eight; no-ack mode (only for
// peers that are not slow, after three missed probes) paces the chunks instead.
class ChunkAckWindow {
public:
    static constexpr std::size_t kAckedWindow = 8;
    static constexpr std::size_t kProbeWindow = 1;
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
    };

    // Nothing: probing; true: acknowledged; false: no acknowledgements.
    const std::optional<bool>& ackMode() const { return m_ackMode; }
    bool waitsForAcks() const { return m_ackMode != false; }
    std::size_t pendingCount() const { return m_pending.size(); }

    // A new waiter for the chunk's acknowledgement.
    SharedResult<> arm(std::int64_t chunkIndex);
    void disarm(std::int64_t chunkIndex) { m_pending.erase(chunkIndex); }
    // An acknowledgement from the peer: false (and no change) when the chunk has no waiter.
    bool acknowledge(std::int64_t chunkIndex);
    // Completes every waiter as if acknowledged and empties the window.
    void release();

    // Until fewer than `window` chunks wait, or the transfer stopped.
    QCoro::Task<> waitForCapacity(const Scope& scope, std::size_t window);
    // Waits for the chunk's acknowledgement (throws "Chunk ack timeout" when it must come and does
    // not), or paces when there is no waiter.
    QCoro::Task<> awaitArmedOrPace(const Scope& scope, std::optional<SharedResult<>> waiter, std::int64_t chunkIndex);
    // Until every waiting chunk is acknowledged (or the transfer stopped: then released).
    QCoro::Task<> drain(const Scope& scope);

private:
    std::map<std::int64_t, SharedResult<>> m_pending;
    std::optional<bool> m_ackMode;
    int m_probeMisses = 0;
};

// The live state of one outgoing chunked file. Kept (by transfer id) from the start of its send until
// the file is completed; a failed, paused or cancelled record stays so a resume can continue.
struct OutgoingChunkedTransfer {
    std::string peerId;
    std::string id;
    SelectedTransferFile file; // `bytes`: exactly what is announced and sent
    TransferKind kind = TransferKind::file;
    DateTime timestamp;
    std::int64_t sentBytes = 0; // the offset of the next chunk
    std::int64_t nextChunkIndex = 0;
    bool paused = false;
    bool running = false; // a send loop is active
    bool cancelled = false;
    // Created by a pause, completed with the offset the peer agreed to continue from.
    std::optional<SharedResult<std::int64_t>> resumeWaiter;
    ChunkAckWindow acks;
    int chunksSinceFlush = 0;
    // Bumped by every send loop that starts; a loop whose generation is no longer current sends
    // nothing more, so a loop left behind by a disconnect cannot interleave with its successor.
    std::uint64_t generation = 0;

    bool stopped() const { return paused || cancelled; }
};

// The sender of files above the inline limit: "fileStart", 262,144-byte "fileChunk" packets read
// from disk one at a time (the file is never held whole), "fileComplete", with the acknowledgement
// window above. A chunk or ack failure marks the message failed, tells the peer "receiveFailed" and
// keeps the record for a resume.
class ChunkedFileSender final : public ChunkedFileSending {
public:
    using FolderAckHandler = std::function<void(const std::string& peerId, const FileTransferEvent& event)>;

    ChunkedFileSender(TransferContext& context, SendOperations& sending, OutgoingQueue& queue,
                      ChunkedTransferTimings timings = {});
    ~ChunkedFileSender() override;
    ChunkedFileSender(const ChunkedFileSender&) = delete;
    ChunkedFileSender& operator=(const ChunkedFileSender&) = delete;

    QCoro::Task<bool> sendFileInChunks(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                       std::string messageId) override;
    void handleOutgoingChunkAck(const std::string& peerId, const FileTransferEvent& event) override;

    // The send loop on a stored record: "fileStart" (unless `skipStart`), the chunks from `sentBytes`,
    // "fileComplete". False at once when a loop already runs on the record; true only when the file
    // was completed.
    QCoro::Task<bool> sendChunkedFileTransfer(std::shared_ptr<OutgoingChunkedTransfer> record, bool skipStart = false);

    // The live records, by transfer id.
    std::shared_ptr<OutgoingChunkedTransfer> find(const std::string& transferId) const;
    void store(std::shared_ptr<OutgoingChunkedTransfer> record);
    const std::map<std::string, std::shared_ptr<OutgoingChunkedTransfer>>& records() const { return m_records; }

    // Acknowledgements for ids without a chunked record go here (the folder sender's window).
    void setFolderAckHandler(FolderAckHandler handler) { m_folderAcks = std::move(handler); }

    // The peer refused the transfer: flagged cancelled, waiters released (the loop ends at its next step).
    void stopRefusedByPeer(const std::string& peerId, const std::string& transferId);
    // The peer stayed disconnected: every record of the peer is paused (resumable), its waiters
    // released and its message failed with the bytes sent. The number of records.
    int markPeerInterrupted(const std::string& peerId);

    const ChunkedTransferTimings& timings() const { return m_timings; }

private:
    QCoro::Task<bool> sendStartWithReconnect(std::shared_ptr<OutgoingChunkedTransfer> record);
    QCoro::Task<> sendRange(std::shared_ptr<OutgoingChunkedTransfer> record, std::uint64_t generation);
    QCoro::Task<> sendChunk(std::shared_ptr<OutgoingChunkedTransfer> record, std::uint64_t generation,
                            const ChunkAckWindow::Scope& scope, const char* data, std::int64_t length);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingChunkedTransfer>& record,
                                   std::uint64_t generation) const;
    void failTransfer(const OutgoingChunkedTransfer& record);

    TransferContext& m_context;
    SendOperations& m_sending;
    OutgoingQueue& m_queue;
    ChunkedTransferTimings m_timings;
    std::map<std::string, std::shared_ptr<OutgoingChunkedTransfer>> m_records;
    FolderAckHandler m_folderAcks;
    // Cleared by the destructor; coroutines check it after every wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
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
