#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class FolderReceiver;
class IncomingDispatch;
class LiveTransfers;
class PeerLink;
class ReceiveLocations;
class TransferActivity;
class TransferDebugLog;
struct TransferRecords;

// The user's confirmation of pending incoming items and the peer's "messageDecision" applied to our
// messages and to the live records of chunked and folder transfers.
class TransferDecisions {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        TransferDebugLog& log;
        const ReceiveLocations& receiveLocations;
        TransferActivity& activity;
    };

    // `pendingFinishing` finishes accepted pending folders and chunked files.
    TransferDecisions(Parts parts, IncomingDispatch& dispatch, FolderReceiver& pendingFinishing,
                      LiveTransfers& liveTransfers);
    ~TransferDecisions();
    TransferDecisions(const TransferDecisions&) = delete;
    TransferDecisions& operator=(const TransferDecisions&) = delete;

    // Only for an incoming pending item: finishes it, stores the result, answers the sender (accepted
    // when received, "receiveFailed" when it failed); true exactly when the item ends received.
    OwnedTask<bool> acceptIncomingMessage(TransferMessage message);
    // Only for an incoming pending item: deletes its received data, stores it rejected without
    // payloads or paths, answers the sender with "rejected".
    OwnedTask<> rejectIncomingMessage(TransferMessage message);
    // A peer's "messageDecision" about one of the conversation's messages, run at once.
    void handleTransferDecision(const std::string& peerId, const FileTransferEvent& event);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    Parts m_parts;
    IncomingDispatch& m_dispatch;
    FolderReceiver& m_pendingFinishing;
    LiveTransfers& m_liveTransfers;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
