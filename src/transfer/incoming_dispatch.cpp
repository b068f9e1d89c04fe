#include "transfer/incoming_dispatch.h"

#include <exception>
#include <utility>

#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/incoming_files.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state/storage_statistics.h"
#include "storage/app_folders.h"
#include "storage/file_utilities.h"
#include "storage/media_previews.h"
#include "storage/receive_locations.h"
#include "transfer/peer_notices.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_context.h"
#include "utils/source_address.h"

Q_LOGGING_CATEGORY(lcIncomingDispatch, "vantrel.transfer.incoming")

namespace vantrel {

namespace {

// A failing step ends only itself: it is logged and the chain goes on. Bound to the dispatch's
// lifetime (`alive`): once the dispatch (and with it the engine) is gone, queued steps do nothing.
OwnedTask<> runLogged(TaskLifetime::Guard, std::function<OwnedTask<>()> operation, const char* pipeline) {
    try {
        co_await operation();
    } catch (const std::exception& error) {
        qCWarning(lcIncomingDispatch) << pipeline << error.what();
    }
}

bool hasPayload(const std::optional<std::string>& payload) {
    return payload && !payload->empty();
}

// The payload text a message carries: its own and its attachments'.
std::size_t payloadBytes(const TransferMessage& message) {
    std::size_t bytes = message.payloadBase64 ? message.payloadBase64->size() : 0;
    for (const TransferAttachment& attachment : message.attachments) {
        bytes += attachment.payloadBase64 ? attachment.payloadBase64->size() : 0;
    }
    return bytes;
}

} // namespace

bool hasFilePayload(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        return false;
    }
    if (message.fileName && hasPayload(message.payloadBase64)) {
        return true;
    }
    return std::any_of(
        message.attachments.begin(), message.attachments.end(),
        [](const TransferAttachment& attachment) { return hasPayload(attachment.payloadBase64); });
}

IncomingDispatch::IncomingDispatch(Parts parts, PendingPayloadLimits pendingPayloads)
    : m_parts(std::move(parts)), m_pendingPayloads(pendingPayloads) {}

IncomingDispatch::~IncomingDispatch() {
    m_lifetime.end();
}

// ---- Inline messages

void IncomingDispatch::handleIncomingMessage(const std::string& peerId, const TransferMessage& message) {
    // Taken while the packet's connection is there: the message may be stored after it has gone.
    std::string source = sourceOfAddress(m_parts.link.remoteAddress(peerId));
    m_lifetime.start(m_messageChain.enqueue<void>(
        peerId, [this, alive = m_lifetime.guard(), peerId, source = std::move(source), message]() -> QCoro::Task<> {
            return runLogged(
                alive, [this, peerId, source, message] { return storeIncomingMessage(peerId, source, message); },
                "Incoming message pipeline error:");
        }));
}

bool IncomingDispatch::makeRoomToHold(const std::string& peerId, const std::string& source,
                                      const TransferMessage& incoming) {
    Conversations& conversations = m_parts.records.conversations;
    std::vector<PendingPayloadShares::Held> held;
    for (const auto& [contactId, messages] : conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            if (message.direction == TransferDirection::incoming && message.status == TransferStatus::pending) {
                held.push_back({contactId, message.id, payloadBytes(message)});
            }
        }
    }
    const PendingPayloadShares::Decision decision =
        m_pendingPayloads.admit(held, peerId, source, payloadBytes(incoming));
    if (!decision.refusal.empty()) {
        qCWarning(lcIncomingDispatch) << "Incoming file refused: the files awaiting confirmation are past their"
                                      << decision.refusal.c_str() << "of payload:" << QString::fromStdString(incoming.id)
                                      << "from" << QString::fromStdString(source);
        return false;
    }
    for (const PendingPayloadShares::Held& gone : decision.givingWay) {
        const std::optional<TransferMessage> stored = conversations.messageFor(gone.peerId, gone.messageId);
        if (!stored) {
            continue;
        }
        qCWarning(lcIncomingDispatch) << "File awaiting confirmation failed to make room for another host's:"
                                      << QString::fromStdString(gone.messageId);
        conversations.replaceMessage(gone.peerId, gone.messageId,
                                     stored->copyWith({.status = TransferStatus::failed,
                                                       .clearPayloadBase64 = true,
                                                       .clearAttachmentsPayloadBase64 = true}));
        m_lifetime.start(notifyPeerReceiveFailed(gone.peerId, gone.messageId));
    }
    return true;
}

bool IncomingDispatch::requiresConfirmation(const std::string& peerId) const {
    return m_parts.identity.profile().requireReceiveConfirmation && !m_parts.peers.isTrusted(peerId);
}

std::string IncomingDispatch::incomingDirectoryFor(TransferKind kind) const {
    return m_parts.incomingFiles.directoryFor(kind);
}

OwnedTask<> IncomingDispatch::storeIncomingMessage(std::string peerId, std::string source, TransferMessage message) {
    Conversations& conversations = m_parts.records.conversations;
    // An attachment's local path on this side only ever names a file this receiver wrote.
    const TransferMessage incoming =
        message.copyWith({.contactId = peerId, .clearAttachmentsLocalPath = true});

    // Every packet of a transfer, every decision and every recall names its item by id: a message that
    // reuses the id of one of our own outgoing messages would make those reach our record. It is
    // refused and leaves nothing behind.
    const std::optional<TransferMessage> existing = conversations.messageFor(peerId, incoming.id);
    if (existing && existing->direction == TransferDirection::outgoing) {
        qCWarning(lcIncomingDispatch) << "Incoming message reuses the id of an outgoing message; refused:"
                                      << QString::fromStdString(incoming.id);
        m_lifetime.start(notifyPeerReceiveFailed(peerId, incoming.id));
        co_return;
    }

    const bool payload = hasFilePayload(incoming);
    const bool pending = payload && requiresConfirmation(peerId);
    std::optional<TransferMessage> refused;
    if (pending && !makeRoomToHold(peerId, source, incoming)) {
        // Failed without its payloads: they are what the bound keeps out of memory and the store.
        refused = incoming.copyWith({.status = TransferStatus::failed,
                                     .clearPayloadBase64 = true,
                                     .clearAttachmentsPayloadBase64 = true});
    }
    bool appended = false;
    if (!refused) {
        try {
            std::optional<TransferMessage> stored;
            if (pending) {
                // Held with its payloads until the user accepts or rejects it.
                stored = incoming.copyWith({.status = TransferStatus::pending, .clearLocalPath = true});
            } else if (payload) {
                stored = co_await saveIncomingMessagePayload(incoming);
            } else {
                stored = incoming;
            }
            conversations.appendMessage(*stored);
            appended = true;
            if (pending) {
                m_pendingPayloads.charge(peerId, stored->id, source);
            }
            m_parts.records.analytics.reportStarted(*stored);
            conversations.addConversationContact(peerId);
            conversations.countIncomingMessage(peerId);
            answerOnceStored({peerId, stored->id, stored->status});
            co_return;
        } catch (const std::exception& error) {
            qCWarning(lcIncomingDispatch) << "Store incoming message failed:" << error.what();
        }
    }
    if (!appended) {
        conversations.appendMessage(refused.value_or(incoming.copyWith({.status = TransferStatus::failed})));
        conversations.addConversationContact(peerId);
    }
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    m_lifetime.start(notifyPeerReceiveFailed(peerId, incoming.id));
}

void IncomingDispatch::answerOnceStored(StoredAnswer answer) {
    m_unansweredMessages.push_back(std::move(answer));
    if (!m_answering) {
        m_answering = true;
        m_lifetime.start(answerStoredMessages());
    }
}

OwnedTask<> IncomingDispatch::answerStoredMessages() {
    while (!m_unansweredMessages.empty()) {
        const std::vector<StoredAnswer> answers = std::exchange(m_unansweredMessages, {});
        co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
        for (const StoredAnswer& answer : answers) {
            notifyPeerForIncomingResult(answer.peerId, answer.messageId, answer.status);
        }
    }
    m_answering = false;
}

QCoro::Task<TransferMessage> IncomingDispatch::saveIncomingMessagePayload(TransferMessage message,
                                                                          bool withPreviews) {
    return m_parts.incomingFiles.savePayload(std::move(message), withPreviews);
}

// ---- Answers and recalls

void IncomingDispatch::notifyPeerForIncomingResult(const std::string& peerId, const std::string& transferId,
                                                   TransferStatus status) {
    if (status == TransferStatus::received) {
        m_lifetime.start(m_parts.link.send(peerId, MessageDecisionPacket{transferId, true, std::nullopt}));
    } else if (status == TransferStatus::failed) {
        m_lifetime.start(notifyPeerReceiveFailed(peerId, transferId));
    }
}

QCoro::Task<bool> IncomingDispatch::notifyPeerReceiveFailed(std::string peerId, std::string transferId) {
    return sendReceiveFailed(m_parts.link, std::move(peerId), std::move(transferId));
}

OwnedTask<> IncomingDispatch::handleIncomingRecall(std::string peerId, std::string transferId) {
    const std::optional<TransferMessage> message = m_parts.records.conversations.messageFor(peerId, transferId);
    // Only the sender's own item on this side: a recall never reaches an outgoing message of ours.
    if (!message || message->direction != TransferDirection::incoming) {
        co_return;
    }
    deleteOwnMessageFiles(*message, m_parts.folders.messageFileFolders());
    m_parts.records.conversations.removeMessageRecord(message->contactId, message->id);
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
}

} // namespace vantrel
