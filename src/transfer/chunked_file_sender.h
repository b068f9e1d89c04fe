#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/chunk_ack_window.h"
#include "transfer/chunk_pump.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_outcome.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class OutgoingQueue;
struct TransferContext;

// The sender of files above the inline limit: "fileStart", 262,144-byte "fileChunk" packets read
// from disk one at a time (the file is never held whole), "fileComplete", with the acknowledgement
// window of the job. A chunk or ack failure marks the message failed, tells the peer "receiveFailed"
// and keeps the job in the table for a resume.
class ChunkedFileSender final {
public:
    ChunkedFileSender(TransferContext& context, OutgoingTransfers& jobs, OutgoingQueue& queue, ChunkPump& pump,
                      ChunkedTransferTimings timings = {});
    ~ChunkedFileSender();
    ChunkedFileSender(const ChunkedFileSender&) = delete;
    ChunkedFileSender& operator=(const ChunkedFileSender&) = delete;

    // Runs on the peer's send chain. The message `messageId` is in the peer's conversation in status
    // sending; the job is added to the table and its send loop run.
    QCoro::Task<TransferOutcome> sendFileInChunks(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                                  std::string messageId);

    // The send loop on a file job: "fileStart" (unless `skipStart`), the chunks from its position,
    // "fileComplete". Stopped at once when a loop already runs on the job. A failure marks the
    // message failed and tells the peer "receiveFailed" (once something was announced); the job
    // stays for a resume.
    QCoro::Task<TransferOutcome> sendChunkedFileTransfer(std::shared_ptr<OutgoingTransfer> job, bool skipStart = false);

    const ChunkedTransferTimings& timings() const { return m_timings; }

private:
    QCoro::Task<bool> sendStartWithReconnect(std::shared_ptr<OutgoingTransfer> job);
    QCoro::Task<TransferOutcome> runSendLoop(std::shared_ptr<OutgoingTransfer> job, std::uint64_t generation,
                                             bool skipStart);
    // The chunks from the job's position to the end; the failure, or nothing when all went or the loop stopped.
    QCoro::Task<std::optional<TransferFailure>> sendRange(std::shared_ptr<OutgoingTransfer> job,
                                                          std::uint64_t generation);
    QCoro::Task<> finishCompleted(std::shared_ptr<OutgoingTransfer> job);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingTransfer>& job, std::uint64_t generation) const;
    void failTransfer(const OutgoingTransfer& job, TransferFailure failure);

    TransferContext& m_context;
    OutgoingTransfers& m_jobs;
    OutgoingQueue& m_queue;
    ChunkPump& m_pump;
    ChunkedTransferTimings m_timings;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
