#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/pending_payload_shares.h"
#include "utils/owned_task.h"
#include "utils/serial_chain.h"

namespace vantrel {

class AppFolders;
class IdentityProfile;
class IncomingFiles;
class PeerDirectory;
class PeerLink;
struct TransferRecords;

// False for texts and clipboard texts; true when the message carries a file name with an inline
// payload, or any attachment with a payload.
bool hasFilePayload(const TransferMessage& message);

// The inline messages of a peer (texts, clipboard texts, small files, image groups), stored one at a
// time per peer: payloads are written into the receive folders under safe unique names, or held
// pending for the user's confirmation, and the sender is answered with a "messageDecision". Also the
// answers and receive-folder rules the receivers of chunked files and folders share.
class IncomingDispatch {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        const PeerDirectory& peers;
        const IdentityProfile& identity;
        IncomingFiles& incomingFiles;
        // Where a recall's deletion stops: the media library's storage.
        const AppFolders& folders;
    };

    // `pendingPayloads`: the payload text of inline files awaiting confirmation that one peer, one host
    // and all may hold; past a share, further files are refused.
    IncomingDispatch(Parts parts, PendingPayloadLimits pendingPayloads);
    ~IncomingDispatch();
    IncomingDispatch(const IncomingDispatch&) = delete;
    IncomingDispatch& operator=(const IncomingDispatch&) = delete;

    void handleIncomingMessage(const std::string& peerId, const TransferMessage& message);
    // A peer's "messageRecall": its own incoming item on this side goes.
    OwnedTask<> handleIncomingRecall(std::string peerId, std::string transferId);

    // The receive-confirmation rule: confirmation is required and the peer is not trusted.
    bool requiresConfirmation(const std::string& peerId) const;
    // The folder an incoming file of this kind goes to now (IncomingFiles' rule).
    std::string incomingDirectoryFor(TransferKind kind) const;

    // Writes the inline payload or the attachment payloads into the receive folder (IncomingFiles);
    // also used by the acceptance of a pending item.
    QCoro::Task<TransferMessage> saveIncomingMessagePayload(TransferMessage message,
                                                            bool withPreviews = true);

    // "messageDecision" for the end of an incoming item: received -> accepted; failed -> refused with
    // "receiveFailed"; anything else sends nothing. Not awaited.
    void notifyPeerForIncomingResult(const std::string& peerId, const std::string& transferId,
                                     TransferStatus status);
    QCoro::Task<bool> notifyPeerReceiveFailed(std::string peerId, std::string transferId);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // `source`: the host the message came from (sourceOfAddress), taken when it arrived.
    OwnedTask<> storeIncomingMessage(std::string peerId, std::string source, TransferMessage message);
    // Whether `incoming` may wait with its payloads for the user's confirmation; the items that give
    // way for it are failed (without their payloads) and their senders told.
    bool makeRoomToHold(const std::string& peerId, const std::string& source, const TransferMessage& incoming);
    // A stored incoming message waiting for its answer.
    struct StoredAnswer {
        std::string peerId;
        std::string messageId;
        TransferStatus status;
    };
    // The peer's next message is taken while the store writes this one: the messages stored meanwhile
    // share one write, one refresh of the storage figures and one notification, and then each gets
    // its answer, never before a write that holds it.
    void answerOnceStored(StoredAnswer answer);
    OwnedTask<> answerStoredMessages();

    Parts m_parts;
    PendingPayloadShares m_pendingPayloads;
    SerialChain<std::string> m_messageChain;
    std::vector<StoredAnswer> m_unansweredMessages;
    bool m_answering = false;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
