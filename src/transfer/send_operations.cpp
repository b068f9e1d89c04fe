#include "transfer/send_operations.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/folder_sender.h"
#include "transfer/outgoing_queue.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_context.h"
#include "utils/base64.h"
#include "utils/clock.h"
#include "models/media_format_utils.h"

Q_LOGGING_CATEGORY(lcSendOperations, "vantrel.transfer.send")

namespace vantrel {

namespace {

QCoro::Task<bool> ready(bool value) {
    co_return value;
}

bool isMedia(TransferKind kind) {
    return kind == TransferKind::image || kind == TransferKind::video;
}

// The file's length on disk; nothing when no regular file is there.
std::optional<std::int64_t> realLength(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (path.empty() || !info.isFile()) {
        return std::nullopt;
    }
    return info.size();
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Reads a whole file for the inline send; nothing when it cannot be read or is longer than `limit`.
std::optional<std::string> readWholeFile(const std::string& path, std::int64_t limit) {
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew beyond it since it was measured.
    const QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || content.size() > limit) {
        return std::nullopt;
    }
    return content.toStdString();
}

bool allTrue(const std::vector<bool>& results) {
    return std::all_of(results.begin(), results.end(), [](bool result) { return result; });
}

} // namespace



SendOperations::SendOperations(Parts parts, OutgoingQueue& queue, SerialChain<std::string>& sendChains,
                               ChunkedFileSender& chunkedSender, FolderSender& folderSender)
    : m_parts(std::move(parts)),
      m_queue(queue),
      m_sendChains(sendChains),
      m_chunkedSender(chunkedSender),
      m_folderSender(folderSender) {}

SendOperations::~SendOperations() {
    m_lifetime.end();
}

std::string SendOperations::imageGroupTitle(std::size_t count) const {
    if (count == 1) {
        return m_parts.texts("kindImage");
    }
    return std::to_string(count) + " 张图片";
}

// ---- Files

TransferMessage SendOperations::recordOutgoingFile(const std::string& peerId,
                                                   const SelectedTransferFile& file, TransferKind kind,
                                                   std::string id, DateTime timestamp) {
    TransferMessage message;
    message.id = std::move(id);
    message.contactId = peerId;
    message.kind = kind;
    message.direction = TransferDirection::outgoing;
    message.timestamp = timestamp;
    message.status = TransferStatus::sending;
    message.fileName = file.name;
    message.bytes = file.bytes;
    message.localPath = readableOutgoingLocalPath(file);
    message.sourcePath = persistedSourcePath(file);
    message.sourceBookmark = persistedSourceBookmark(file);
    m_parts.records.conversations.appendMessage(message);
    m_parts.records.analytics.reportStarted(message);
    if (isMedia(kind)) {
        m_lifetime.start(m_parts.previews.ensureMediaPreviewCached(message, file.path));
    }
    return message;
}

OwnedTask<bool> SendOperations::sendFile(std::string peerId, SelectedTransferFile file, TransferKind kind) {
    const TransferKind resolved = resolveOutgoingTransferKind(kind, file.name, file.isDirectory);
    if (resolved == TransferKind::folderZip) {
        co_return co_await sendFolder(peerId, file);
    }
    const std::uint64_t deletionsAtStart = m_parts.records.conversations.deletionCount(peerId);
    const std::string id = m_parts.ids.next();
    m_parts.records.conversations.addConversationContact(peerId);
    recordOutgoingFile(peerId, file, resolved, id, m_parts.clock.now());
    m_parts.records.startSave();
    m_parts.records.notify();

    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        if (pausedMeanwhile(peerId, id)) {
            co_return true; // held as the user paused it: the user's resume sends it once the peer is back
        }
        co_return co_await queueFile(peerId, file, resolved, deletionsAtStart, id);
    }
    // Named, not a temporary inside the co_await: the compiler would destroy such a temporary twice.
    std::function<QCoro::Task<bool>()> step = connectedSendStep(peerId, file, resolved, id);
    co_return co_await m_sendChains.enqueue<bool>(peerId, std::move(step));
}

OwnedTask<bool> SendOperations::sendFolder(std::string peerId, SelectedTransferFile folder) {
    const std::uint64_t deletionsAtStart = m_parts.records.conversations.deletionCount(peerId);
    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        co_return co_await queueFile(peerId, folder, TransferKind::folderZip, deletionsAtStart);
    }
    const TransferOutcome outcome = co_await m_folderSender.sendFolder(peerId, folder);
    co_return outcome.isCompleted();
}

OwnedTask<bool> SendOperations::queueFile(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                          std::uint64_t deletionsAtStart,
                                          std::optional<std::string> existingMessageId) {
    const bool queued =
        co_await m_queue.queueOutgoingFile(peerId, file, kind, deletionsAtStart, std::move(existingMessageId));
    if (queued && (m_parts.link.hasConnection(peerId) ||
                   m_parts.connections.connectionStateFor(peerId) == PeerLinkState::connected)) {
        m_lifetime.start(drainQueuedTransfers(peerId));
    }
    co_return queued;
}

OwnedTask<std::vector<bool>>
SendOperations::sendFiles(std::string peerId, std::vector<SelectedTransferFile> files, TransferKind kind) {
    std::vector<OutgoingFileItem> items;
    items.reserve(files.size());
    for (SelectedTransferFile& file : files) {
        items.push_back({std::move(file), kind});
    }
    return sendBatch(std::move(peerId), std::move(items));
}

OwnedTask<std::vector<bool>> SendOperations::sendFileItems(std::string peerId,
                                                           std::vector<OutgoingFileItem> items) {
    return sendBatch(std::move(peerId), std::move(items));
}

OwnedTask<std::vector<bool>> SendOperations::sendBatch(std::string peerId,
                                                       std::vector<OutgoingFileItem> items) {
    std::vector<bool> results;
    if (items.empty()) {
        co_return results;
    }
    // A conversation deleted while the batch is under way takes the items not yet sent or queued with it.
    const std::uint64_t deletionsAtStart = m_parts.records.conversations.deletionCount(peerId);
    const auto conversationDeleted = [&] {
        return m_parts.records.conversations.deletionCount(peerId) != deletionsAtStart;
    };
    const bool hasFolder = std::any_of(items.begin(), items.end(), [](const OutgoingFileItem& item) {
        return item.file.isDirectory || item.kind == TransferKind::folderZip;
    });
    if (items.size() == 1 || hasFolder) {
        for (const OutgoingFileItem& item : items) {
            if (conversationDeleted()) {
                results.push_back(false);
                continue;
            }
            const bool sent = co_await sendFile(peerId, item.file, item.kind);
            results.push_back(sent);
        }
        co_return results;
    }

    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        for (const OutgoingFileItem& item : items) {
            const TransferKind kind =
                resolveOutgoingTransferKind(item.kind, item.file.name, item.file.isDirectory);
            const bool queued = co_await queueFile(peerId, item.file, kind, deletionsAtStart);
            results.push_back(queued);
        }
        co_return results;
    }

    const std::int64_t batchMicros = m_parts.ids.nextMicros();
    const DateTime now = m_parts.clock.now();
    std::vector<std::pair<std::string, TransferKind>> recorded;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SelectedTransferFile& file = items[i].file;
        const TransferKind kind = resolveOutgoingTransferKind(items[i].kind, file.name, file.isDirectory);
        std::string id = OutgoingIds::batchId(batchMicros, i);
        recordOutgoingFile(peerId, file, kind, id, now.addMilliseconds(static_cast<std::int64_t>(i)));
        recorded.emplace_back(std::move(id), kind);
    }
    m_parts.records.startSave();
    m_parts.records.notify();

    for (std::size_t i = 0; i < items.size(); ++i) {
        std::function<QCoro::Task<bool>()> step =
            connectedSendStep(peerId, items[i].file, recorded[i].second, recorded[i].first);
        const bool sent = co_await m_sendChains.enqueue<bool>(peerId, std::move(step));
        results.push_back(sent);
    }
    co_return results;
}

std::function<QCoro::Task<bool>()> SendOperations::connectedSendStep(std::string peerId,
                                                                     SelectedTransferFile file,
                                                                     TransferKind kind,
                                                                     std::string messageId) {
    // The peer's chain may run the step after these operations are gone: then it sends nothing.
    return [this, alive = m_lifetime.guard(), peerId = std::move(peerId), file = std::move(file), kind,
            messageId = std::move(messageId)]() -> QCoro::Task<bool> {
        if (!alive) {
            return ready(false);
        }
        return sendFileConnected(peerId, file, kind, messageId);
    };
}

OwnedTask<bool> SendOperations::sendFileConnected(std::string peerId, SelectedTransferFile file,
                                                  TransferKind kind, std::string messageId) {
    // The message shows "sending" while it waits for its turn, so it may have been cancelled then:
    // it stays cancelled and the peer never gets it.
    if (m_parts.records.isCancelled(peerId, messageId)) {
        co_return false;
    }
    // Inline or chunked by the file's real length, not by the size the selection declared.
    const std::optional<std::int64_t> length = realLength(file.path);
    if (length && *length > kInlineLimit) {
        const TransferOutcome outcome = co_await m_chunkedSender.sendFileInChunks(peerId, file, kind, messageId);
        co_return completedOrPaused(outcome, peerId);
    }
    co_return co_await sendFileInline(peerId, file, kind, messageId);
}

bool SendOperations::pausedMeanwhile(const std::string& peerId, const std::string& messageId) const {
    const std::optional<TransferMessage> message = m_parts.records.conversations.messageFor(peerId, messageId);
    return message && message->status == TransferStatus::paused;
}

bool SendOperations::completedOrPaused(const TransferOutcome& outcome, const std::string& peerId) const {
    if (outcome.isCompleted()) {
        return true;
    }
    // A loop stops for a pause of either side, or because the peer stayed disconnected; the latter
    // marks the link disconnected before it stops the loop (and then fails the message).
    return outcome.kind == TransferOutcome::Kind::stopped &&
           m_parts.connections.connectionStateFor(peerId) == PeerLinkState::connected;
}

OwnedTask<bool> SendOperations::sendFileInline(std::string peerId, SelectedTransferFile file,
                                               TransferKind kind, std::string messageId) {
    const std::optional<std::string> content = readWholeFile(file.path, kInlineLimit);
    if (!content) {
        co_return m_queue.addFailedFileMessage(peerId, file, kind, messageId);
    }
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> stored = conversations.messageFor(peerId, messageId);
    if (!stored) {
        // Deleted while it waited on the chain: nothing is sent, the file is recorded as failed.
        co_return m_queue.addFailedFileMessage(peerId, file, kind, messageId);
    }
    // The size sent is the size read, so the receiver's record matches the bytes it gets.
    const TransferMessage message = stored->copyWith({.status = TransferStatus::sending,
                                                      .bytes = static_cast<std::int64_t>(content->size()),
                                                      .payloadBase64 = base64Encode(*content),
                                                      .localPath = readableOutgoingLocalPath(file),
                                                      .sourcePath = persistedSourcePath(file),
                                                      .sourceBookmark = persistedSourceBookmark(file)});
    conversations.replaceMessage(peerId, messageId, message);
    m_parts.records.startSave();
    m_parts.records.notify();

    const bool sent = co_await sendMessageWithReconnect(peerId, message);
    if (sent) {
        m_parts.connections.markPeerConnected(peerId);
    }
    const bool delivered = recordWriteOutcome(peerId, messageId, sent);
    co_await m_queue.finalizeOutgoingMediaAfterSend(message, file);
    co_return delivered;
}

// ---- Image groups

OwnedTask<bool> SendOperations::sendImageGroup(std::string peerId, std::vector<SelectedTransferFile> images) {
    if (images.empty()) {
        co_return false;
    }
    const std::uint64_t deletionsAtStart = m_parts.records.conversations.deletionCount(peerId);
    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        bool allQueued = true;
        for (const SelectedTransferFile& image : images) {
            const bool queued = co_await queueFile(peerId, image, TransferKind::image, deletionsAtStart);
            allQueued = allQueued && queued;
        }
        co_return allQueued;
    }

    const bool anyLarge = std::any_of(images.begin(), images.end(), [](const SelectedTransferFile& image) {
        return realLength(image.path).value_or(image.bytes) > kInlineLimit;
    });
    if (anyLarge) {
        std::vector<OutgoingFileItem> items;
        for (const SelectedTransferFile& image : images) {
            items.push_back({image, TransferKind::image});
        }
        const std::vector<bool> results = co_await sendFileItems(peerId, std::move(items));
        co_return !results.empty() && allTrue(results);
    }

    // Every picture is read once before any part goes (and let go again, so memory holds one part at
    // most): a picture that cannot be read sends nothing of the group, only its own failed message.
    for (const SelectedTransferFile& image : images) {
        if (!readWholeFile(image.path, kInlineLimit)) {
            co_return m_queue.addFailedFileMessage(peerId, image, TransferKind::image);
        }
    }
    // Each part of the group goes as a group of its own, in order, so no line passes the limit. A
    // conversation deleted meanwhile is final: no later part goes, nor comes back as a message.
    const auto conversationDeleted = [&] {
        return m_parts.records.conversations.deletionCount(peerId) != deletionsAtStart;
    };
    std::vector<SelectedTransferFile> partImages;
    std::vector<TransferAttachment> partAttachments;
    std::int64_t partLine = 0;
    bool allSent = true;
    for (const SelectedTransferFile& image : images) {
        const std::optional<std::string> content = readWholeFile(image.path, kInlineLimit);
        if (!content) {
            // Removed or changed since the check: the parts already sent stay delivered.
            co_return m_queue.addFailedFileMessage(peerId, image, TransferKind::image);
        }
        TransferAttachment attachment;
        attachment.name = image.name;
        attachment.bytes = static_cast<std::int64_t>(content->size());
        attachment.payloadBase64 = base64Encode(*content);
        attachment.localPath = readableOutgoingLocalPath(image);
        const auto encoded = static_cast<std::int64_t>(attachment.payloadBase64->size());
        if (!partAttachments.empty() && partLine + encoded + kImageGroupLineReserve > kMaxImageGroupLine) {
            if (conversationDeleted()) {
                co_return false;
            }
            const bool sent = co_await sendImageGroupPart(peerId, std::exchange(partImages, {}),
                                                          std::exchange(partAttachments, {}));
            allSent = allSent && sent;
            partLine = 0;
        }
        // The first picture of a part travels twice: as the message's own payload and as an attachment.
        partLine += partAttachments.empty() ? 2 * encoded : encoded;
        partImages.push_back(image);
        partAttachments.push_back(std::move(attachment));
    }
    if (conversationDeleted()) {
        co_return false;
    }
    const bool sent = co_await sendImageGroupPart(peerId, std::move(partImages), std::move(partAttachments));
    co_return allSent && sent;
}

OwnedTask<bool> SendOperations::sendImageGroupPart(std::string peerId,
                                                   std::vector<SelectedTransferFile> images,
                                                   std::vector<TransferAttachment> attachments) {
    std::int64_t total = 0;
    for (const TransferAttachment& attachment : attachments) {
        total += attachment.bytes;
    }

    TransferMessage message;
    message.id = m_parts.ids.next();
    message.contactId = peerId;
    message.kind = TransferKind::image;
    message.direction = TransferDirection::outgoing;
    message.timestamp = m_parts.clock.now();
    message.status = TransferStatus::sending;
    message.fileName = imageGroupTitle(images.size());
    message.bytes = total;
    message.payloadBase64 = attachments.front().payloadBase64;
    message.localPath = attachments.front().localPath;
    message.sourcePath = persistedSourcePath(images.front());
    message.sourceBookmark = persistedSourceBookmark(images.front());
    message.attachments = attachments;
    Conversations& conversations = m_parts.records.conversations;
    conversations.appendMessage(message);
    m_parts.records.analytics.reportStarted(message);
    m_parts.records.startSave();
    m_parts.records.notify();

    const bool sent = co_await sendMessageWithReconnect(peerId, message);
    if (sent) {
        m_parts.connections.markPeerConnected(peerId);
    }
    const bool delivered = recordWriteOutcome(peerId, message.id, sent);
    for (std::size_t i = 0; i < images.size(); ++i) {
        co_await m_queue.finalizeOutgoingMediaAfterSend(message, images[i], i);
    }
    co_return delivered;
}

// ---- Texts

TransferMessage SendOperations::textMessage(const std::string& peerId, TransferKind kind, std::string text) {
    TransferMessage message;
    message.id = m_parts.ids.next();
    message.contactId = peerId;
    message.kind = kind;
    message.direction = TransferDirection::outgoing;
    message.timestamp = m_parts.clock.now();
    message.status = TransferStatus::sending;
    message.text = std::move(text);
    return message;
}

OwnedTask<bool> SendOperations::sendText(std::string peerId, std::string text) {
    const std::string content = trimmed(text);
    if (content.empty()) {
        co_return false;
    }
    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        co_return false;
    }
    const TransferMessage message = textMessage(peerId, TransferKind::text, content);
    const bool sent = co_await sendMessageWithReconnect(peerId, message);
    // A text enters the conversation only once its fate is known.
    m_parts.records.conversations.appendMessage(
        message.copyWith({.status = sent ? TransferStatus::sent : TransferStatus::failed}));
    if (sent) {
        m_parts.connections.markPeerConnected(peerId);
    }
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    co_return sent;
}

OwnedTask<bool> SendOperations::sendClipboard(std::string peerId, std::string text) {
    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        co_return false;
    }
    const TransferMessage message = textMessage(peerId, TransferKind::clipboard, std::move(text));
    m_parts.records.conversations.appendMessage(message);
    m_parts.records.startSave();
    m_parts.records.notify();
    const bool sent = co_await sendMessageWithReconnect(peerId, message);
    if (sent) {
        m_parts.connections.markPeerConnected(peerId);
    }
    co_return recordWriteOutcome(peerId, message.id, sent);
}

bool SendOperations::recordWriteOutcome(const std::string& peerId, const std::string& messageId,
                                        bool written) {
    // A cancel or a delete while the packet was being written is final: the message stays cancelled
    // or gone, and is not reported sent.
    if (m_parts.records.isWithdrawn(peerId, messageId)) {
        return false;
    }
    m_parts.records.conversations.updateMessageStatus(
        peerId, messageId, written ? TransferStatus::sent : TransferStatus::failed);
    return written;
}

OwnedTask<bool> SendOperations::sendMessageWithReconnect(std::string peerId, TransferMessage message) {
    // A text is recorded only once its fate is known; a file, a picture group or a clipboard text is
    // recorded first, and the user may cancel or delete it while the reconnect runs.
    const bool recorded = m_parts.records.conversations.findMessage(peerId, message.id) != nullptr;
    PeerPacket first = MessagePacket{message};
    if (co_await m_parts.link.send(peerId, std::move(first))) {
        co_return true;
    }
    // A real second attempt: the peer's records are kept for the reconnect and forgotten only when it
    // fails (forgetting them first would leave nothing to reconnect to).
    const bool reconnected = co_await m_parts.connections.ensureConnected(peerId, true);
    if (reconnected) {
        // Cancelled or deleted during the reconnect: the packet is not written again.
        if (recorded && m_parts.records.isWithdrawn(peerId, message.id)) {
            co_return false;
        }
        PeerPacket retry = MessagePacket{std::move(message)};
        co_return co_await m_parts.link.send(peerId, std::move(retry));
    }
    m_parts.connections.markPeerUnavailable(peerId);
    co_return false;
}

// ---- The offline queue

OwnedTask<> SendOperations::drainQueuedTransfers(std::string peerId) {
    if (m_stopped || peerId.empty() || m_drainingPeers.contains(peerId)) {
        co_return;
    }
    m_drainingPeers.insert(peerId);
    try {
        co_await runDrain(peerId);
    } catch (const std::exception& error) {
        qCWarning(lcSendOperations) << "Draining the outgoing queue failed:" << error.what();
    }
    m_drainingPeers.erase(peerId);
}

OwnedTask<> SendOperations::runDrain(std::string peerId) {
    while (!m_stopped) {
        // Every packet of a connected peer starts a drain: with nothing queued it ends here, before the
        // connection check, so a busy link does not answer each packet with a keepalive.
        if (!m_queue.hasQueued(peerId)) {
            co_return;
        }
        const bool connected = co_await m_parts.connections.ensureConnected(peerId);
        if (!connected || m_stopped) {
            co_return;
        }
        const std::optional<OutgoingQueue::Taken> taken = co_await m_queue.takeNextQueued(peerId);
        if (!taken) {
            co_return;
        }
        const bool sent = co_await sendFile(peerId, taken->file, taken->kind);
        // Re-queued under a new id (the peer went away again): stop here, the next connect goes on.
        if (!sent && m_queue.isQueuedPath(peerId, taken->file.path)) {
            co_return;
        }
    }
}

} // namespace vantrel
