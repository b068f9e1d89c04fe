#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "localization/text_lookup.h"
#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/incoming_transfer.h"
#include "utils/owned_task.h"

namespace vantrel {

class IncomingChunkHandler;
class IncomingDispatch;
class MediaPreviews;
class TransferDebugLog;
struct TransferRecords;

// The receiver of files a peer sends in chunks: "fileStart" opens a uniquely named file in the receive
// folder of the file's kind, every "fileChunk" is written only at the expected offset and acknowledged,
// "fileComplete" checks the size and answers with a "messageDecision" (or waits for the user's
// confirmation). A chunk at another offset, or one that would go past the announced size, fails the
// transfer: the partial file is deleted and the sender gets "receiveFailed"; nothing is ever written
// beyond the announced size. Each transfer is a file job in the table of incoming jobs; a start the
// table has no room for is refused with "receiveFailed" and leaves neither a file nor a message.
class ChunkedFileReceiver final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        MediaPreviews& previews;
        TransferDebugLog& log;
        TextLookup texts;
    };

    ChunkedFileReceiver(Parts parts, IncomingTransfers& jobs, IncomingDispatch& dispatch,
                        IncomingChunkHandler& chunks);
    ~ChunkedFileReceiver();
    ChunkedFileReceiver(const ChunkedFileReceiver&) = delete;
    ChunkedFileReceiver& operator=(const ChunkedFileReceiver&) = delete;

    // Each step runs on the chunked chain of its transfer key.
    OwnedTask<> startIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);
    OwnedTask<> appendIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);
    OwnedTask<> completeIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);

    // A job rebuilt from a stored message (after a pause, failure or restart) and added to the table:
    // appends to the file at `localPath` from its length on disk; without a path but with bytes and a
    // name, a new unique file in the receive folder (the message then points at it). Nothing
    // otherwise, when the table has no room for it, or on any error.
    std::shared_ptr<IncomingTransfer> reopenOrCreate(const TransferMessage& message);

    // Removes the job; the partial file is deleted; message and sender untouched.
    void discardIncomingChunkedTransfer(const std::string& key);
    // Removes the job and fails it for `reason` (partial file deleted, message failed); without a job
    // only the message is failed. The sender gets "receiveFailed" when `notifyPeer`.
    OwnedTask<> failIncomingChunkedTransfer(std::string peerId, std::string transferId,
                                            TransferFailureReason reason, bool notifyPeer = true);
    // The peer stayed disconnected: each of its jobs is closed and its message failed (a paused one
    // stays paused), keeping the partial file and its path so the transfer can be resumed. The number
    // of jobs.
    int markPeerInterrupted(const std::string& peerId);
    // Shutdown: closes every open file and forgets the jobs (partial files stay).
    void closeAll();

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // A "fileStart" this side does not take: logged with `reason`, the sender gets "receiveFailed", and
    // nothing of ours changes.
    void refuseStart(const std::string& peerId, const std::string& transferId, std::string_view reason);
    OwnedTask<> markFailed(std::shared_ptr<IncomingTransfer> job, TransferFailureReason reason,
                           bool notifyPeer);
    // The job, already out of the table, is closed and its message failed for `reason` (a paused one
    // stays paused), keeping the partial file and its path so the transfer can be resumed; the sender
    // of an unpaused one gets "receiveFailed".
    OwnedTask<> markInterrupted(std::shared_ptr<IncomingTransfer> job, TransferFailureReason reason);
    // A job the table let go (for another host's transfer, or stalled): logged and interrupted.
    void letGo(std::shared_ptr<IncomingTransfer> job, IncomingTransfers::LetGo why);
    // A job that ended: its file closed, its progress marks in the transfer log forgotten.
    void closeEnded(IncomingTransfer& job);

    Parts m_parts;
    IncomingTransfers& m_jobs;
    IncomingDispatch& m_dispatch;
    IncomingChunkHandler& m_chunks;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
