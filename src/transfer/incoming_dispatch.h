#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/serial_chain.h"
#include "utils/task_lifetime.h"

namespace vantrel {

struct TransferContext;
class TransferDecisions;

// False for texts and clipboard texts; true when the message carries a file name with an inline
// payload, or any attachment with a payload.
bool hasFilePayload(const TransferMessage& message);

// The receiving front door of the transfer engine. Every parsed transfer packet of a peer is either
// handled at once (acknowledgements, decisions, recalls, pause and resume of our own outgoing
// transfers) or queued on one of two serial chains per transfer key ("<peer>::<id>"): the chunked
// chain and the folder chain, so that the work on one incoming transfer runs strictly in arrival
// order. Inline messages (texts, clipboard texts, small files, image groups) are stored one at a time
// per peer: payloads are written into the receive folders under safe unique names, or held pending
// for the user's confirmation, and the sender is answered with a "messageDecision".
//
// Packets for parts that are not registered yet (TransferHandlers) are dropped with a warning; a
// "fileStart" or "folderStart" nobody can receive is refused with "receiveFailed" so the sender stops.
class IncomingDispatch {
public:
    IncomingDispatch(TransferContext& context, TransferDecisions& decisions);
    ~IncomingDispatch();
    IncomingDispatch(const IncomingDispatch&) = delete;
    IncomingDispatch& operator=(const IncomingDispatch&) = delete;

    // The link-event listener's entry points.
    void handleIncomingFileTransfer(const std::string& peerId, const FileTransferEvent& event);
    void handleIncomingMessage(const std::string& peerId, const TransferMessage& message);

    // The receive-confirmation rule: confirmation is required and the peer is not trusted.
    bool requiresConfirmation(const std::string& peerId) const;
    // The folder an incoming file of this kind goes to now (import folders when auto-import is on).
    std::string incomingDirectoryFor(TransferKind kind) const;

    // Writes the inline payload or the attachment payloads into the receive folder; the message comes
    // back received with local paths (payloads cleared), or failed with the payloads that could not be
    // written. Also used by the acceptance of a pending item and the restore of a message file
    // (`withPreviews` false there when a local file is forced).
    QCoro::Task<TransferMessage> saveIncomingMessagePayload(TransferMessage message,
                                                            bool withPreviews = true);

    // "messageDecision" for the end of an incoming item: received -> accepted; failed -> refused with
    // "receiveFailed"; anything else sends nothing. Not awaited.
    void notifyPeerForIncomingResult(const std::string& peerId, const std::string& transferId,
                                     TransferStatus status);
    QCoro::Task<bool> notifyPeerReceiveFailed(std::string peerId, std::string transferId);

    // Whether work of the transfer key is queued or running on a chain (routes "fileChunk").
    bool isFolderChainBusy(const std::string& key) const { return !m_folderChain.isIdle(key); }

private:
    QCoro::Task<> storeIncomingMessage(std::string peerId, TransferMessage message);
    QCoro::Task<std::optional<TransferMessage>> saveIncomingFile(TransferMessage message);
    QCoro::Task<TransferMessage> saveIncomingAttachments(TransferMessage message);
    // Decodes and writes one payload under a unique safe name of `name` in the incoming folder of
    // `kind`; the file's path, or nothing.
    std::optional<std::string> writePayloadFile(TransferKind kind, const std::string& name,
                                                const std::string& payloadBase64) const;
    QCoro::Task<> handleIncomingRecall(std::string peerId, std::string transferId);
    void enqueueChunked(const std::string& key, std::function<QCoro::Task<>()> operation);
    void enqueueFolder(const std::string& key, std::function<QCoro::Task<>()> operation);
    void refuseUnreceivable(const std::string& peerId, const FileTransferEvent& event);

    TransferContext& m_context;
    TransferDecisions& m_decisions;
    SerialChain<std::string> m_chunkedChain;
    SerialChain<std::string> m_folderChain;
    SerialChain<std::string> m_messageChain;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
