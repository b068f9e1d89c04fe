#include "transfer/transfer_decisions.h"

#include <utility>

#include <QFileInfo>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/message_store.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "transfer/folder_receiver.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/live_transfer_control.h"
#include "transfer/transfer_activity.h"
#include "transfer/transfer_context.h"
#include "utils/local_path.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

namespace {

bool isPendingIncoming(const TransferMessage& message) {
    return message.direction == TransferDirection::incoming && message.status == TransferStatus::pending;
}

// The stored item as it is now, when it still awaits the user's decision. The caller's copy may be
// older: the item may have given way to another host's file, been cancelled by its sender or
// decided meanwhile.
std::optional<TransferMessage> storedPendingIncoming(const Conversations& conversations,
                                                      const TransferMessage& message) {
    std::optional<TransferMessage> stored = conversations.messageFor(message.contactId, message.id);
    return stored && isPendingIncoming(*stored) ? stored : std::nullopt;
}

bool isLibraryReference(const std::optional<std::string>& path) {
    return path && LocalPath(*path).isLibraryReference();
}

// The new status of an outgoing message that the peer refused, or nothing.
std::optional<TransferStatus> refusedOutgoingStatus(TransferStatus current,
                                                    const std::optional<std::string>& reason) {
    const std::string why = reason.value_or("");
    switch (current) {
    case TransferStatus::cancelled:
        return std::nullopt;
    case TransferStatus::rejected:
    case TransferStatus::failed:
        if (why == "cancelled") {
            return TransferStatus::cancelled;
        }
        if (why == "rejected") {
            return TransferStatus::rejected;
        }
        return std::nullopt;
    default:
        if (why == "cancelled") {
            return TransferStatus::cancelled;
        }
        return why == "rejected" ? TransferStatus::rejected : TransferStatus::failed;
    }
}

} // namespace

TransferDecisions::TransferDecisions(Parts parts, IncomingDispatch& dispatch,
                                     FolderReceiver& pendingFinishing, LiveTransfers& liveTransfers)
    : m_parts(std::move(parts)), m_dispatch(dispatch), m_pendingFinishing(pendingFinishing), m_liveTransfers(liveTransfers) {}

TransferDecisions::~TransferDecisions() {
    m_lifetime.end();
}

OwnedTask<bool> TransferDecisions::acceptIncomingMessage(TransferMessage shown) {
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> pending = storedPendingIncoming(conversations, shown);
    if (!pending || !m_parts.receiveLocations.ensureReceiveLocationAvailableForKind(pending->kind)) {
        co_return false;
    }
    const TransferMessage& message = *pending;
    const std::string localPath = message.localPath.value_or("");
    const bool pendingFolder = message.kind == TransferKind::folderZip && !localPath.empty() &&
                               !isLibraryReference(message.localPath) &&
                               QFileInfo(QString::fromStdString(localPath)).isDir();
    std::optional<TransferMessage> finished;
    if (pendingFolder || (!hasFilePayload(message) && !localPath.empty())) {
        if (pendingFolder) {
            finished = co_await m_pendingFinishing.finalizePendingIncomingFolder(message);
        } else {
            finished = co_await m_pendingFinishing.finalizePendingLocalMessageFile(message);
        }
    } else {
        finished = co_await m_dispatch.saveIncomingMessagePayload(message);
    }
    if (!storedPendingIncoming(conversations, message)) {
        // Ended meanwhile (its sender was told then): what this accept wrote goes, nothing is sent.
        if (finished->localPath && finished->localPath != message.localPath && !isLibraryReference(finished->localPath)) {
            deleteLocalEntity(*finished->localPath);
        }
        co_return false;
    }
    conversations.replaceMessage(message.contactId, message.id, *finished);
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    const std::optional<TransferMessage> stored = conversations.messageFor(message.contactId, message.id);
    if (!stored || stored->status != finished->status) {
        co_return false; // decided otherwise while it was saved (cancelled by its sender)
    }
    if (finished->status == TransferStatus::received) {
        m_lifetime.start(m_parts.link.send(message.contactId, MessageDecisionPacket{message.id, true, std::nullopt}));
        co_return true;
    }
    if (finished->status == TransferStatus::failed) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(message.contactId, message.id));
    }
    co_return false;
}

OwnedTask<> TransferDecisions::rejectIncomingMessage(TransferMessage message) {
    if (!isPendingIncoming(message)) {
        co_return;
    }
    m_parts.records.discardIncomingItem(message, TransferStatus::rejected);
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    m_lifetime.start(
        m_parts.link.send(message.contactId, MessageDecisionPacket{message.id, false, std::string("rejected")}));
}

void TransferDecisions::handleTransferDecision(const std::string& peerId, const FileTransferEvent& event) {
    // Only the sending peer's own conversation: a decision never reaches another peer's item.
    const std::optional<TransferMessage> message = m_parts.records.conversations.messageFor(peerId, event.id);
    if (!message) {
        return;
    }
    TransferDebugLog& log = m_parts.log;
    Conversations& conversations = m_parts.records.conversations;
    const bool accepted = event.accepted.value_or(false);
    const TransferStatus status = message->status;
    if (accepted) {
        log.tx("peer_decision", peerId, event.id,
               {{"accepted", true}, {"localStatus", enumName(status)}, {"kind", enumName(message->kind)}});
        const bool settles = status == TransferStatus::sending || status == TransferStatus::sent ||
                             status == TransferStatus::paused || status == TransferStatus::failed ||
                             status == TransferStatus::rejected;
        if (message->direction == TransferDirection::outgoing && settles) {
            conversations.updateMessageStatus(peerId, event.id, TransferStatus::sent,
                                              message->bytes ? message->bytes : message->transferredBytes);
            log.clear(event.id);
        }
        return;
    }

    m_liveTransfers.stopTransfersRefusedByPeer(peerId, event.id);
    log.tx("peer_decision", peerId, event.id,
           {{"accepted", false},
            {"reason", event.reason},
            {"localStatus", enumName(status)},
            {"kind", enumName(message->kind)},
            {"done", message->transferredBytes},
            {"total", message->bytes}});

    if (message->direction == TransferDirection::outgoing) {
        if (const std::optional<TransferStatus> next = refusedOutgoingStatus(status, event.reason)) {
            conversations.updateMessageStatus(peerId, event.id, *next);
            // A transfer that ended cancelled may have been the last one keeping the screen on.
            m_parts.activity.noteChanged();
        }
        return;
    }
    const bool cancelled = event.reason == "cancelled";
    const bool running = status == TransferStatus::receiving || status == TransferStatus::sending ||
                         status == TransferStatus::paused;
    if (!running && !(status == TransferStatus::failed && cancelled)) {
        return; // a pending, received, rejected or cancelled item keeps its state
    }
    const TransferStatus next = cancelled ? TransferStatus::cancelled : TransferStatus::failed;
    const TransferFileStatus fileStatus =
        cancelled ? TransferFileStatus::cancelled : TransferFileStatus::failed;
    std::vector<TransferFileRecord> files = message->folderFiles;
    for (TransferFileRecord& file : files) {
        if (file.status != TransferFileStatus::completed) {
            file = file.copyWith(fileStatus);
        }
    }
    // A cancel keeps no reason (only a failure does). What a live transfer received is deleted below,
    // so its record names no path.
    const bool dropsReceivedData = m_liveTransfers.hasIncomingJob(peerId, event.id);
    conversations.replaceMessage(peerId, event.id,
                                 message->copyWith({.status = next,
                                                    .clearLocalPath = dropsReceivedData,
                                                    .folderFiles = files,
                                                    .failureReason = TransferFailureReason::senderStopped}));
    m_parts.records.startSave();
    m_parts.records.notify();
    if (cancelled) {
        m_liveTransfers.discardIncomingAfterPeerCancel(peerId, event.id);
    } else {
        m_liveTransfers.failIncomingAfterPeerRefusal(peerId, event.id);
    }
    m_parts.activity.noteChanged();
}

} // namespace vantrel
