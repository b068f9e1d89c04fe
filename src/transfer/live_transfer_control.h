#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class ChunkedFileReceiver;
class FolderReceiver;
class IncomingTransfers;
class OutgoingTransfer;
class OutgoingTransfers;
class PeerLink;
class TransferActivity;
class TransferDebugLog;
class AppFolders;
struct TransferRecords;

// Whether the user may cancel the item: not a text or clipboard text; incoming pending, receiving or
// paused; outgoing sending, paused or queued.
bool canCancelTransfer(const TransferMessage& message);

// How far the item's transfer has come, 0 to 1: the moved bytes (none counting as 0) held between 0
// and the size, divided by the size. Nothing without a size above 0, and nothing when no byte moved
// unless the item is sending, receiving or paused.
std::optional<double> transferProgressFor(const TransferMessage& message);

// Stops live transfers when the user cancels, the peer refuses, or the peer's link is gone for good:
// the outgoing and incoming jobs through their methods, with the receivers' ends of incoming jobs
// (FolderReceiver, ChunkedFileReceiver).
class LiveTransfers final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        TransferDebugLog& log;
        TransferActivity& activity;
        // Where the queue keeps its staged copies: only those are deleted when a queued send is cancelled.
        const AppFolders& folders;
    };

    LiveTransfers(Parts parts, OutgoingTransfers& outgoing, IncomingTransfers& incoming,
                  FolderReceiver& folderReceiver, ChunkedFileReceiver& chunkedReceiver);
    ~LiveTransfers();
    LiveTransfers(const LiveTransfers&) = delete;
    LiveTransfers& operator=(const LiveTransfers&) = delete;

    // A refusing "messageDecision": the outgoing job of this id ends refused, the incoming folder job
    // of the transfer key is cancelled.
    void stopTransfersRefusedByPeer(const std::string& peerId, const std::string& transferId);
    // Whether an incoming transfer of this id is live (a file or a folder job): a refusal ends it and
    // deletes what it received.
    bool hasIncomingJob(const std::string& peerId, const std::string& transferId) const;
    // A refusal of an incoming item: "cancelled" discards the partial data, any other reason fails it
    // without telling the peer. Started without waiting.
    void discardIncomingAfterPeerCancel(const std::string& peerId, const std::string& transferId);
    void failIncomingAfterPeerRefusal(const std::string& peerId, const std::string& transferId);
    // The peer stayed disconnected past the grace period: its unfinished transfers fail or pause for a
    // later resume (a paused file stays paused); cancelled, refused and finished ones stay as they are.
    void markPeerTransfersInterrupted(const std::string& peerId);
    // The user's cancel of an unfinished item in either direction (also the delete of an unfinished
    // message): false when canCancelTransfer is false. The peer is told "cancelled" (and a live
    // transfer gets a "messageRecall"); a cancelled incoming folder loses its staging folder.
    OwnedTask<bool> cancelTransfer(TransferMessage message);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<> cancelPendingIncoming(TransferMessage message);
    OwnedTask<> cancelQueued(TransferMessage message);
    OwnedTask<> cancelLive(TransferMessage message);
    // A file pauses for a later resume, a folder ends; the message of an unfinished one fails.
    void interruptOutgoing(OutgoingTransfer& job);

    Parts m_parts;
    OutgoingTransfers& m_outgoing;
    IncomingTransfers& m_incoming;
    FolderReceiver& m_folderReceiver;
    ChunkedFileReceiver& m_chunkedReceiver;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
