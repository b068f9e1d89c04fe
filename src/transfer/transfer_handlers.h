#pragma once

#include <cstdint>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"

namespace vantrel {

// The parts of the transfer engine that move files in chunks and folders, handle pause and resume and
// the peers' decisions. The inline engine (send operations, outgoing queue, incoming dispatch) calls
// them through these interfaces; their implementations register themselves in TransferHandlers. Where
// one is missing, the inline engine fails the item cleanly instead (documented at each call).
//
// Every method is called on the event loop; the tasks may outlive nothing but the engine.

// Files above the inline limit (the sender side of a chunked file).
class ChunkedFileSending {
public:
    virtual ~ChunkedFileSending() = default;
    // Runs on the peer's send chain. The message `messageId` is in the peer's conversation in status
    // sending; the result is true when the file was completed.
    virtual QCoro::Task<bool> sendFileInChunks(std::string peerId, SelectedTransferFile file,
                                               TransferKind kind, std::string messageId) = 0;
    // A "fileChunkAck" from the peer, delivered at once (outside every chain); for chunked files and
    // folders alike.
    virtual void handleOutgoingChunkAck(const std::string& peerId, const FileTransferEvent& event) = 0;
};

// Folder selections and every selection of kind folderZip. Not run on the send chain: the folder
// sender records its message first and then enqueues its own send task
// (SendOperations::enqueueOutgoingTransfer).
class FolderSending {
public:
    virtual ~FolderSending() = default;
    // True when the folder was completed or queued.
    virtual QCoro::Task<bool> sendFolderDirect(std::string peerId, SelectedTransferFile folder) = 0;
};

// The receiver of chunked files. Each handler runs on the chunked chain of its transfer key.
class ChunkedFileReceiving {
public:
    virtual ~ChunkedFileReceiving() = default;
    virtual QCoro::Task<> startIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> appendIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> completeIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) = 0;
};

// The receiver of folders. Each handler runs on the folder chain of its transfer key.
class FolderReceiving {
public:
    virtual ~FolderReceiving() = default;
    // Whether "fileChunk" packets of this transfer belong to a folder: one that is live, or one that
    // ended lately (a failure or cancel), whose chunks still in flight the folder receiver drops.
    virtual bool ownsFolderChunks(const std::string& peerId, const std::string& transferId) const = 0;
    virtual QCoro::Task<> startIncomingFolderTransfer(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> appendIncomingFolderFile(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> appendIncomingFolderChunk(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> completeIncomingFolderTransfer(std::string peerId, FileTransferEvent event) = 0;
};

// A peer's "filePause" and "fileResume". The outgoing handlers run at once, the incoming ones on the
// chunked chain of the transfer key.
class PauseResumeHandling {
public:
    virtual ~PauseResumeHandling() = default;
    // Whether a live outgoing chunked record has this transfer id (looked up by id alone).
    virtual bool hasOutgoingChunked(const std::string& transferId) const = 0;
    virtual QCoro::Task<> pauseOutgoingTransferFromPeer(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<bool> resumeOutgoingChunkedTransfer(std::string peerId, std::string transferId,
                                                            std::int64_t offset) = 0;
    virtual QCoro::Task<> pauseIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) = 0;
    virtual QCoro::Task<> answerIncomingResumeRequest(std::string peerId, FileTransferEvent event) = 0;
};

// What the live transfer records do when a peer refuses an item or its link is gone for good. The
// message statuses themselves are handled by TransferDecisions.
class LiveTransferControl {
public:
    virtual ~LiveTransferControl() = default;
    // A refusing "messageDecision": flag the outgoing folder and chunked records of this id (any
    // direction) and the incoming folder record of the transfer key as cancelled, releasing waiters.
    virtual void stopTransfersRefusedByPeer(const std::string& peerId, const std::string& transferId) = 0;
    // A refusal of an incoming item: "cancelled" discards the partial data, any other reason fails it
    // without telling the peer. Started without waiting.
    virtual void discardIncomingAfterPeerCancel(const std::string& peerId, const std::string& transferId) = 0;
    virtual void failIncomingAfterPeerRefusal(const std::string& peerId, const std::string& transferId) = 0;
    // The peer stayed disconnected past the grace period.
    virtual void markPeerTransfersInterrupted(const std::string& peerId) = 0;
};

// Finishing a pending incoming chunked file or folder that the user accepts (the inline payloads
// are finished by the incoming dispatch itself).
class PendingItemFinishing {
public:
    virtual ~PendingItemFinishing() = default;
    virtual QCoro::Task<TransferMessage> finalizePendingIncomingFolder(TransferMessage message) = 0;
    virtual QCoro::Task<TransferMessage> finalizePendingLocalMessageFile(TransferMessage message) = 0;
};

// Where the engine finds the parts above. Null: that part is not there yet.
struct TransferHandlers {
    ChunkedFileSending* chunkedSending = nullptr;
    FolderSending* folderSending = nullptr;
    ChunkedFileReceiving* chunkedReceiving = nullptr;
    FolderReceiving* folderReceiving = nullptr;
    PauseResumeHandling* pauseResume = nullptr;
    LiveTransferControl* liveTransfers = nullptr;
    PendingItemFinishing* pendingFinishing = nullptr;
};

} // namespace vantrel
