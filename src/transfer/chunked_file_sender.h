#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/transfer_records.h"
#include "transfer/chunk_ack_window.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_outcome.h"
#include "utils/owned_task.h"

namespace vantrel {

class MediaPreviews;
class OutgoingQueue;
class SendLoop;
struct TransferRecords;

// The sender of files above the inline limit: "fileStart", 262,144-byte "fileChunk" packets read
// from disk one at a time (the file is never held whole), "fileComplete", run by the send loop over
// the file as its one entry. A failure keeps the job in the table for a resume.
class ChunkedFileSender final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        MediaPreviews& previews;
    };

    ChunkedFileSender(Parts parts, OutgoingTransfers& jobs, OutgoingQueue& queue, SendLoop& loop);
    ~ChunkedFileSender();
    ChunkedFileSender(const ChunkedFileSender&) = delete;
    ChunkedFileSender& operator=(const ChunkedFileSender&) = delete;

    // Runs on the peer's send chain. The message `messageId` is in the peer's conversation in status
    // sending; the job is added to the table and its send loop run.
    OwnedTask<TransferOutcome> sendFileInChunks(std::string peerId, SelectedTransferFile file,
                                                TransferKind kind, std::string messageId);

    // The send loop on a file job: "fileStart" (unless `skipStart`), the chunks from its position,
    // "fileComplete". Stopped at once when a loop already runs on the job. The job stays for a resume
    // unless it completed.
    OwnedTask<TransferOutcome> sendChunkedFileTransfer(std::shared_ptr<OutgoingTransfer> job,
                                                       bool skipStart = false);

    const ChunkedTransferTimings& timings() const;

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<> finishCompleted(std::shared_ptr<OutgoingTransfer> job);

    Parts m_parts;
    OutgoingTransfers& m_jobs;
    OutgoingQueue& m_queue;
    SendLoop& m_loop;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
