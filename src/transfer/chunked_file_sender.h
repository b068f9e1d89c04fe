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
#include "transfer/chunk_ack_window.h"
#include "transfer/chunk_pump.h"
#include "transfer/chunk_rules.h"
#include "transfer/transfer_outcome.h"
#include "utils/clock.h"
#include "utils/date_time.h"
#include "utils/shared_result.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class OutgoingQueue;
class TransferDebugLog;
struct TransferContext;

// The live state of one outgoing chunked file. Kept (by transfer id) from the start of its send until
// the file is completed; a failed, paused or cancelled record stays so a resume can continue.
struct OutgoingChunkedTransfer {
    std::string peerId;
    std::string id;
    SelectedTransferFile file; // `bytes`: exactly what is announced and sent
    TransferKind kind = TransferKind::file;
    DateTime timestamp;
    OutgoingChunks chunks;
    bool paused = false;
    bool running = false; // a send loop is active
    bool cancelled = false;
    bool refused = false; // by the peer (then `cancelled` too)
    // Created by a pause, completed with the offset the peer agreed to continue from.
    std::optional<SharedResult<std::int64_t>> resumeWaiter;
    // Bumped by every send loop that starts; a loop whose generation is no longer current sends
    // nothing more, so a loop left behind by a disconnect cannot interleave with its successor.
    std::uint64_t generation = 0;

    bool stopped() const { return paused || cancelled; }
};

// The sender of files above the inline limit: "fileStart", 262,144-byte "fileChunk" packets read
// from disk one at a time (the file is never held whole), "fileComplete", with the acknowledgement
// window above. A chunk or ack failure marks the message failed, tells the peer "receiveFailed" and
// keeps the record for a resume.
class ChunkedFileSender final {
public:
    ChunkedFileSender(TransferContext& context, OutgoingQueue& queue, ChunkPump& pump,
                      ChunkedTransferTimings timings = {});
    ~ChunkedFileSender();
    ChunkedFileSender(const ChunkedFileSender&) = delete;
    ChunkedFileSender& operator=(const ChunkedFileSender&) = delete;

    // Runs on the peer's send chain. The message `messageId` is in the peer's conversation in status
    // sending; true when the file was completed.
    QCoro::Task<TransferOutcome> sendFileInChunks(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                       std::string messageId);
    // A "fileChunkAck" from the peer: true when it acknowledged a chunk of one of our chunked files
    // (else it may be for a folder).
    bool acknowledge(const std::string& peerId, const FileTransferEvent& event);

    // The send loop on a stored record: "fileStart" (unless `skipStart`), the chunks from `sentBytes`,
    // "fileComplete". Stopped at once when a loop already runs on the record. A failure marks the
    // message failed and tells the peer "receiveFailed" (once something was announced); the record
    // stays for a resume.
    QCoro::Task<TransferOutcome> sendChunkedFileTransfer(std::shared_ptr<OutgoingChunkedTransfer> record, bool skipStart = false);

    // The live records, by transfer id.
    std::shared_ptr<OutgoingChunkedTransfer> find(const std::string& transferId) const;
    void store(std::shared_ptr<OutgoingChunkedTransfer> record);
    const std::map<std::string, std::shared_ptr<OutgoingChunkedTransfer>>& records() const { return m_records; }

    // The peer refused the transfer: flagged cancelled, waiters released (the loop ends at its next step).
    void stopRefusedByPeer(const std::string& peerId, const std::string& transferId);
    // The peer stayed disconnected: every record of the peer is paused (resumable), its waiters
    // released and its message failed with the bytes sent. The number of records.
    int markPeerInterrupted(const std::string& peerId);

    const ChunkedTransferTimings& timings() const { return m_timings; }

private:
    QCoro::Task<bool> sendStartWithReconnect(std::shared_ptr<OutgoingChunkedTransfer> record);
    QCoro::Task<TransferOutcome> runSendLoop(std::shared_ptr<OutgoingChunkedTransfer> record,
                                             std::uint64_t generation, bool skipStart);
    // The chunks from `sentBytes` to the end; the failure, or nothing when all went or the loop stopped.
    QCoro::Task<std::optional<TransferFailure>> sendRange(std::shared_ptr<OutgoingChunkedTransfer> record,
                                                          std::uint64_t generation);
    QCoro::Task<> finishCompleted(std::shared_ptr<OutgoingChunkedTransfer> record);
    static TransferOutcome stoppedOutcome(const OutgoingChunkedTransfer& record);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingChunkedTransfer>& record,
                                   std::uint64_t generation) const;
    void failTransfer(const OutgoingChunkedTransfer& record);

    TransferContext& m_context;
    OutgoingQueue& m_queue;
    ChunkPump& m_pump;
    ChunkedTransferTimings m_timings;
    std::map<std::string, std::shared_ptr<OutgoingChunkedTransfer>> m_records;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
