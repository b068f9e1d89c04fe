#include "transfer/live_transfer_control.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "link/peer_link.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "transfer/chunked_file_receiver.h"
#include "state/message_store.h"
#include "transfer/folder_receiver.h"
#include "transfer/incoming_transfer.h"
#include "transfer/outgoing_queue.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_activity.h"
#include "transfer/transfer_context.h"
#include "utils/local_path.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

namespace {

std::vector<TransferFileRecord> cancelUnfinished(std::vector<TransferFileRecord> files) {
    for (TransferFileRecord& file : files) {
        if (file.status != TransferFileStatus::completed && file.status != TransferFileStatus::failed) {
            file = file.copyWith(TransferFileStatus::cancelled);
        }
    }
    return files;
}

} // namespace

bool canCancelTransfer(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        return false;
    }
    const TransferStatus status = message.status;
    if (message.direction == TransferDirection::incoming) {
        return status == TransferStatus::pending || status == TransferStatus::receiving ||
               status == TransferStatus::paused;
    }
    return status == TransferStatus::sending || status == TransferStatus::paused || status == TransferStatus::queued;
}

std::optional<double> transferProgressFor(const TransferMessage& message) {
    if (!message.bytes || *message.bytes <= 0) {
        return std::nullopt;
    }
    const std::int64_t size = *message.bytes;
    const std::int64_t moved = std::clamp<std::int64_t>(message.transferredBytes.value_or(0), 0, size);
    const TransferStatus status = message.status;
    if (moved < 1 && status != TransferStatus::sending && status != TransferStatus::receiving &&
        status != TransferStatus::paused) {
        return std::nullopt;
    }
    return static_cast<double>(moved) / static_cast<double>(size);
}

LiveTransfers::LiveTransfers(Parts parts, OutgoingTransfers& outgoing, IncomingTransfers& incoming,
                             FolderReceiver& folderReceiver, ChunkedFileReceiver& chunkedReceiver)
    : m_parts(std::move(parts)),
      m_outgoing(outgoing),
      m_incoming(incoming),
      m_folderReceiver(folderReceiver),
      m_chunkedReceiver(chunkedReceiver) {}

LiveTransfers::~LiveTransfers() {
    m_lifetime.end();
}

// ---- The user's cancel

OwnedTask<bool> LiveTransfers::cancelTransfer(TransferMessage message) {
    if (!canCancelTransfer(message)) {
        co_return false;
    }
    if (message.direction == TransferDirection::incoming && message.status == TransferStatus::pending) {
        co_await cancelPendingIncoming(std::move(message));
    } else if (message.status == TransferStatus::queued) {
        co_await cancelQueued(std::move(message));
    } else {
        co_await cancelLive(std::move(message));
    }
    co_return true;
}

OwnedTask<> LiveTransfers::cancelPendingIncoming(TransferMessage message) {
    m_parts.records.discardIncomingItem(message, TransferStatus::cancelled);
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    m_lifetime.start(
        m_parts.link.send(message.contactId, MessageDecisionPacket{message.id, false, std::string("cancelled")}));
}

OwnedTask<> LiveTransfers::cancelQueued(TransferMessage message) {
    // A user's file in a folder that happens to be named like the staging folder is never the queue's.
    const std::string stagingFolder = m_parts.folders.outgoingQueueDirectory();
    if (message.localPath && LocalPath(*message.localPath).isInsideFolder(stagingFolder)) {
        deleteLocalEntity(*message.localPath);
    }
    m_parts.records.conversations.replaceMessage(
        message.contactId, message.id, message.copyWith({.status = TransferStatus::cancelled, .clearLocalPath = true}));
    co_await m_parts.records.store.save();
    m_parts.records.notify();
}

OwnedTask<> LiveTransfers::cancelLive(TransferMessage message) {
    const std::string peerId = message.contactId;
    const std::string id = message.id;
    const std::string key = transferKey(peerId, id);

    std::optional<std::int64_t> outSent;
    // Held here: the cancel resumes the job's loop at once, which may end and drop it from the table.
    if (const std::shared_ptr<OutgoingTransfer> job = m_outgoing.find(peerId, id)) {
        job->cancel();
        outSent = job->sentBytes();
    }
    const std::shared_ptr<IncomingTransfer> inFolder = m_incoming.find(key, IncomingTransfer::Kind::folder);
    if (inFolder) {
        inFolder->cancel();
    }
    // The file job goes; its file is closed and the partial file stays.
    std::optional<std::int64_t> inChunkedReceived;
    if (const std::shared_ptr<IncomingTransfer> inFile = m_incoming.take(key, IncomingTransfer::Kind::file)) {
        inFile->cancel();
        inFile->closeFile();
        m_parts.log.clear(id);
        inChunkedReceived = inFile->receivedBytes();
    }

    const TransferMessage current = m_parts.records.conversations.messageFor(peerId, id).value_or(message);
    std::vector<TransferFileRecord> files = cancelUnfinished(current.folderFiles);
    if (inFolder) {
        inFolder->markUnfinishedFiles(TransferFileStatus::cancelled);
        if (files.empty()) {
            files = inFolder->files();
        }
    }
    std::optional<std::int64_t> transferred = outSent;
    for (const std::optional<std::int64_t>& candidate :
         {inFolder ? std::optional<std::int64_t>(inFolder->receivedBytes()) : std::nullopt, inChunkedReceived,
          current.transferredBytes}) {
        if (!transferred) {
            transferred = candidate;
        }
    }
    TransferMessage::Changes changes{.status = TransferStatus::cancelled, .folderFiles = files};
    changes.transferredBytes = transferred;
    // A cancelled folder keeps nothing (its staging folder goes below), so its record names no path; a
    // cancelled file keeps its partial file and the path to it.
    changes.clearLocalPath = inFolder != nullptr;
    m_parts.records.conversations.replaceMessage(peerId, id, current.copyWith(changes));
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    m_parts.activity.noteChanged();

    PeerPacket cancelled = MessageDecisionPacket{id, false, std::string("cancelled")};
    const bool told = co_await m_parts.link.send(peerId, std::move(cancelled));
    if (told) {
        m_lifetime.start(m_parts.link.send(peerId, MessageRecallPacket{id}));
    }
    // A cancelled folder keeps nothing: the staging folder goes with the record.
    if (inFolder && m_incoming.find(key, IncomingTransfer::Kind::folder) == inFolder) {
        m_folderReceiver.discardIncomingFolderTransfer(key);
    }
}

// ---- The peer's refusals

void LiveTransfers::stopTransfersRefusedByPeer(const std::string& peerId, const std::string& transferId) {
    if (const std::shared_ptr<OutgoingTransfer> job = m_outgoing.find(peerId, transferId)) {
        job->refuse();
    }
    if (const std::shared_ptr<IncomingTransfer> incoming =
            m_incoming.find(transferKey(peerId, transferId), IncomingTransfer::Kind::folder)) {
        incoming->cancel();
    }
}

bool LiveTransfers::hasIncomingJob(const std::string& peerId, const std::string& transferId) const {
    const std::string key = transferKey(peerId, transferId);
    return m_incoming.find(key, IncomingTransfer::Kind::folder) ||
           m_incoming.find(key, IncomingTransfer::Kind::file);
}

void LiveTransfers::discardIncomingAfterPeerCancel(const std::string& peerId, const std::string& transferId) {
    const std::string key = transferKey(peerId, transferId);
    m_folderReceiver.discardIncomingFolderTransfer(key);
    m_chunkedReceiver.discardIncomingChunkedTransfer(key);
}

void LiveTransfers::failIncomingAfterPeerRefusal(const std::string& peerId, const std::string& transferId) {
    if (m_incoming.find(transferKey(peerId, transferId), IncomingTransfer::Kind::folder)) {
        m_lifetime.start(m_folderReceiver.failIncomingFolderTransfer(peerId, transferId, "local_cancel_or_reject",
                                                                      /*notifyPeer=*/false));
    }
    if (m_incoming.find(transferKey(peerId, transferId), IncomingTransfer::Kind::file)) {
        m_lifetime.start(m_chunkedReceiver.failIncomingChunkedTransfer(peerId, transferId,
                                                                       TransferFailureReason::senderStopped,
                                                                       /*notifyPeer=*/false));
    }
}

// ---- Disconnect

void LiveTransfers::markPeerTransfersInterrupted(const std::string& peerId) {
    TransferDebugLog& log = m_parts.log;
    const std::vector<std::shared_ptr<OutgoingTransfer>> outgoing = m_outgoing.of(peerId);
    const std::vector<std::shared_ptr<IncomingTransfer>> inFolders = m_incoming.of(peerId, IncomingTransfer::Kind::folder);
    const auto outFolders = std::count_if(outgoing.begin(), outgoing.end(), [](const auto& job) {
        return job->kind() == OutgoingTransfer::Kind::folder;
    });
    log.conn("peer_transfers_interrupted", peerId,
             {{"outFolder", static_cast<std::int64_t>(outFolders)},
              {"outChunk", static_cast<std::int64_t>(outgoing.size()) - outFolders},
              {"inFolder", static_cast<std::int64_t>(inFolders.size())}});

    for (const std::shared_ptr<IncomingTransfer>& job : inFolders) {
        if (m_incoming.take(transferKey(peerId, job->transferId()), IncomingTransfer::Kind::folder) == job) {
            m_lifetime.start(m_folderReceiver.markIncomingFolderTransferFailed(job, "peer_disconnected", false));
        }
    }
    for (const std::shared_ptr<OutgoingTransfer>& job : outgoing) {
        interruptOutgoing(*job);
    }
    m_chunkedReceiver.markPeerInterrupted(peerId);
}

void LiveTransfers::interruptOutgoing(OutgoingTransfer& job) {
    const std::string& peerId = job.peerId();
    Conversations& conversations = m_parts.records.conversations;
    if (job.kind() == OutgoingTransfer::Kind::file) {
        // Only unfinished sends wait for a resume; the message says whether it still is one. A paused
        // one stays paused: the pause holds until a resume or a cancel.
        const TransferMessage* message = conversations.findMessage(peerId, job.id());
        if (message != nullptr && isUnfinishedTransfer(message->status) && job.interrupt() &&
            message->status != TransferStatus::paused) {
            job.recordStatus(conversations, TransferStatus::failed);
        }
        return;
    }
    // The folder's task may run to its end inside the interrupt: its message is read afterwards.
    job.interrupt();
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, job.id());
    if (message && (message->status == TransferStatus::sending || message->status == TransferStatus::paused)) {
        TransferDebugLog& log = m_parts.log;
        log.tx("folder_fail", peerId, job.id(),
               {{"reason", "peer_disconnected"},
                {"sent", job.sentBytes()},
                {"total", job.totalBytes()},
                {"chunk", job.nextChunkIndex()}});
        log.clear(job.id());
        job.recordStatus(conversations, TransferStatus::failed);
    }
}

} // namespace vantrel
