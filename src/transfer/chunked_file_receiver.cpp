#include "transfer/chunked_file_receiver.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/transfer_context.h"
#include "models/media_format_utils.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcChunkedReceiver, "vantrel.transfer.chunked.receive")

namespace vantrel {

namespace {

QString qPath(const std::string& path) {
    return QString::fromStdString(path);
}

void closeQuietly(const std::shared_ptr<QFile>& sink) {
    if (sink && sink->isOpen()) {
        sink->close();
    }
}

// A new unique file for `name` in `folder`, opened for writing (created empty); nothing on any error.
std::optional<std::pair<std::string, std::shared_ptr<QFile>>> openUniqueFile(const std::string& folder,
                                                                            const std::string& name) {
    const std::optional<std::string> path = reservePeerNamedFile(folder, name);
    if (!path) {
        return std::nullopt;
    }
    auto sink = std::make_shared<QFile>(qPath(*path));
    // The reserved file is empty: it is opened without truncation, since a truncated file makes the
    // file system write all of it out when it is closed, keeping the event loop waiting for that long.
    if (!sink->open(QIODevice::WriteOnly | QIODevice::Append)) {
        QFile::remove(qPath(*path));
        return std::nullopt;
    }
    return std::make_pair(*path, std::move(sink));
}

} // namespace

ChunkedFileReceiver::ChunkedFileReceiver(TransferContext& context, IncomingDispatch& dispatch)
    : m_context(context), m_dispatch(dispatch) {}

ChunkedFileReceiver::~ChunkedFileReceiver() {
    m_lifetime.end();
    closeAll();
}

const IncomingChunkedTransfer* ChunkedFileReceiver::find(const std::string& key) const {
    const auto found = m_records.find(key);
    return found == m_records.end() ? nullptr : &found->second;
}

void ChunkedFileReceiver::store(IncomingChunkedTransfer record) {
    const std::string key = transferKey(record.peerId, record.transferId);
    m_records[key] = std::move(record);
}

TransferMessage ChunkedFileReceiver::incomingMessage(const IncomingChunkedTransfer& record, TransferStatus status,
                                                     std::int64_t transferredBytes) const {
    TransferMessage message;
    message.id = record.transferId;
    message.contactId = record.peerId;
    message.kind = record.kind;
    message.direction = TransferDirection::incoming;
    message.timestamp = record.timestamp;
    message.status = status;
    message.fileName = record.fileName;
    message.bytes = record.totalBytes;
    message.localPath = record.path;
    message.transferredBytes = transferredBytes;
    return message;
}

void ChunkedFileReceiver::refuseOrphanPacket(const std::string& peerId, const std::string& transferId) {
    const std::optional<TransferMessage> message = m_context.conversations.messageFor(peerId, transferId);
    if (message && message->direction == TransferDirection::incoming && message->status != TransferStatus::received &&
        message->status != TransferStatus::pending) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(peerId, transferId));
    }
}

// ---- Start

QCoro::Task<> ChunkedFileReceiver::startIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    if (!event.kind || !event.fileName || !event.bytes || !event.timestamp) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string id = event.id;
    Conversations& conversations = m_context.conversations;
    // Every later packet names the transfer by id: an id of one of our own outgoing messages, or a
    // negative size, is refused and leaves nothing behind.
    const std::optional<TransferMessage> existing = conversations.messageFor(peerId, id);
    if ((existing && existing->direction == TransferDirection::outgoing) || *event.bytes < 0) {
        qCWarning(lcChunkedReceiver) << "Refused fileStart:" << QString::fromStdString(id);
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(peerId, id));
        co_return;
    }
    const TransferKind kind = resolveOutgoingTransferKind(*event.kind, *event.fileName, false);
    const std::string key = transferKey(peerId, id);
    discardIncomingChunkedTransfer(key);

    bool failed = false;
    try {
        auto opened = openUniqueFile(m_dispatch.incomingDirectoryFor(kind), *event.fileName);
        if (!opened) {
            throw std::runtime_error("Cannot open the receive file");
        }
        IncomingChunkedTransfer record;
        record.peerId = peerId;
        record.transferId = id;
        record.kind = kind;
        record.fileName = *event.fileName;
        record.totalBytes = *event.bytes;
        record.path = opened->first;
        record.sink = std::move(opened->second);
        record.timestamp = *event.timestamp;
        m_records[key] = record;

        conversations.removeMessageRecord(peerId, id);
        conversations.appendMessage(incomingMessage(record, TransferStatus::receiving, 0));
        conversations.addConversationContact(peerId);
        conversations.countIncomingMessage(peerId);
        co_await m_context.saveRefreshNotify(alive);
    } catch (const std::exception& error) {
        qCWarning(lcChunkedReceiver) << "Incoming chunked start failed:" << error.what();
        failed = true;
    }
    if (failed && !!alive) {
        co_await failIncomingChunkedTransfer(peerId, id);
    }
}

// ---- Chunk

QCoro::Task<> ChunkedFileReceiver::appendIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    if (!event.chunkIndex || !event.payloadBase64) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string id = event.id;
    const std::string key = transferKey(peerId, id);
    const IncomingChunkedTransfer* found = find(key);
    if (!found) {
        refuseOrphanPacket(peerId, id);
        co_return;
    }
    IncomingChunkedTransfer record = *found;
    TransferDebugLog& log = m_context.services.transferLog;
    if (record.paused) {
        record.paused = false;
        m_records[key] = record;
        m_context.conversations.updateMessageStatus(peerId, id, TransferStatus::receiving, record.receivedBytes);
    }

    const std::int64_t chunkIndex = *event.chunkIndex;
    const std::int64_t offset = event.offset.value_or(-1);
    const std::string& payload = *event.payloadBase64;
    bool refused = true;
    if (offset != record.receivedBytes) {
        log.rx("offset_mismatch",
               {{"expect", record.receivedBytes}, {"got", offset}, {"chunk", chunkIndex}, {"file", record.fileName}},
               peerId, id);
    } else if (!record.sink) {
        log.rx("chunk_write_error", {{"chunk", chunkIndex}, {"file", record.fileName}}, peerId, id);
    } else {
        // Checked before anything is written: the file never grows past the announced size.
        switch (m_sink.append(*record.sink, payload, record.totalBytes - record.receivedBytes)) {
        case ChunkSink::Result::written:
            refused = false;
            break;
        case ChunkSink::Result::overflow:
            log.rx("file_overflow",
                   {{"file", record.fileName},
                    {"recv", record.receivedBytes + ChunkSink::decodedLength(payload)},
                    {"declared", record.totalBytes}},
                   peerId, id);
            break;
        case ChunkSink::Result::invalidPayload:
        case ChunkSink::Result::writeFailed:
            log.rx("chunk_write_error", {{"chunk", chunkIndex}, {"file", record.fileName}}, peerId, id);
            break;
        }
    }
    if (refused) {
        co_await failIncomingChunkedTransfer(peerId, id);
        co_return;
    }

    const std::int64_t received = record.receivedBytes + m_sink.writtenLength();
    const bool flush = record.flushes.countChunk(received >= record.totalBytes);
    record.receivedBytes = received;
    record.nextChunkIndex = chunkIndex + 1;
    m_records[key] = record;
    log.progress(chunkIndex, received, peerId, "RX", record.totalBytes, id, std::string_view(record.fileName));
    m_context.conversations.updateMessageProgress(peerId, id, received, TransferStatus::receiving);

    PeerPacket ack = FileChunkAckPacket{id, chunkIndex, received};
    co_await m_context.link.send(peerId, std::move(ack));
    if (!alive) {
        co_return;
    }
    // A cancel meanwhile closed the sink: nothing left to flush.
    if (flush && record.sink->isOpen() && !ChunkSink::flushFile(*record.sink)) {
        log.rx("chunk_write_error", {{"chunk", chunkIndex}, {"file", record.fileName}}, peerId, id);
        co_await failIncomingChunkedTransfer(peerId, id);
    }
}

// ---- Completion

QCoro::Task<> ChunkedFileReceiver::completeIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string id = event.id;
    const std::string key = transferKey(peerId, id);
    auto taken = m_records.extract(key);
    if (taken.empty()) {
        refuseOrphanPacket(peerId, id);
        co_return;
    }
    IncomingChunkedTransfer record = std::move(taken.mapped());
    if (record.paused) {
        // The sender paused: the record waits for a chunk or a resume.
        m_records[key] = std::move(record);
        co_return;
    }
    closeQuietly(record.sink);
    const QFileInfo info(qPath(record.path));
    const std::int64_t length = info.exists() ? info.size() : -1;
    if (length != record.totalBytes || record.totalBytes != record.receivedBytes) {
        co_await markFailed(std::move(record), true);
        co_return;
    }
    const bool pending = m_dispatch.requiresConfirmation(peerId);
    const TransferStatus status = pending ? TransferStatus::pending : TransferStatus::received;
    const TransferMessage finished = incomingMessage(record, status, record.totalBytes);
    if (!pending && (record.kind == TransferKind::image || record.kind == TransferKind::video)) {
        const std::string path = record.path;
        co_await m_context.previews.ensureMediaPreviewCached(finished, path);
        if (!alive) {
            co_return;
        }
    }
    m_context.conversations.replaceMessage(peerId, id, finished);
    co_await m_context.saveRefreshNotify(alive);
    if (!alive) {
        co_return;
    }
    m_dispatch.notifyPeerForIncomingResult(peerId, id, status);
}

// ---- Ends

QCoro::Task<> ChunkedFileReceiver::failIncomingChunkedTransfer(std::string peerId, std::string transferId,
                                                               bool notifyPeer) {
    auto taken = m_records.extract(transferKey(peerId, transferId));
    if (!taken.empty()) {
        co_await markFailed(std::move(taken.mapped()), notifyPeer);
        co_return;
    }
    const std::optional<TransferMessage> message = m_context.conversations.messageFor(peerId, transferId);
    if (message && message->direction == TransferDirection::incoming) {
        m_context.conversations.updateMessageStatus(peerId, transferId, TransferStatus::failed);
    }
    if (notifyPeer) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(peerId, transferId));
    }
}

QCoro::Task<> ChunkedFileReceiver::markFailed(IncomingChunkedTransfer record, bool notifyPeer) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    closeQuietly(record.sink);
    QFile::remove(qPath(record.path));
    TransferMessage failed = incomingMessage(record, TransferStatus::failed, record.receivedBytes);
    failed.localPath.reset();
    m_context.conversations.replaceMessage(record.peerId, record.transferId, failed);
    co_await m_context.saveRefreshNotify(alive);
    if (!alive) {
        co_return;
    }
    if (notifyPeer) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(record.peerId, record.transferId));
    }
}

void ChunkedFileReceiver::discardIncomingChunkedTransfer(const std::string& key) {
    auto taken = m_records.extract(key);
    if (taken.empty()) {
        return;
    }
    closeQuietly(taken.mapped().sink);
    QFile::remove(qPath(taken.mapped().path));
}

int ChunkedFileReceiver::markPeerInterrupted(const std::string& peerId) {
    std::vector<IncomingChunkedTransfer> interrupted;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second.peerId == peerId) {
            interrupted.push_back(std::move(it->second));
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    for (IncomingChunkedTransfer& record : interrupted) {
        m_lifetime.start(markInterrupted(std::move(record)));
    }
    return static_cast<int>(interrupted.size());
}

QCoro::Task<> ChunkedFileReceiver::markInterrupted(IncomingChunkedTransfer record) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    closeQuietly(record.sink);
    // The partial file and the path to it stay, so the transfer can be resumed from its length.
    m_context.conversations.replaceMessage(record.peerId, record.transferId,
                                           incomingMessage(record, TransferStatus::failed, record.receivedBytes));
    co_await m_context.saveRefreshNotify(alive);
    if (!alive) {
        co_return;
    }
    m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(record.peerId, record.transferId));
}

std::optional<std::int64_t> ChunkedFileReceiver::closeForCancel(const std::string& key) {
    auto taken = m_records.extract(key);
    if (taken.empty()) {
        return std::nullopt;
    }
    const std::shared_ptr<QFile>& sink = taken.mapped().sink;
    if (sink && sink->isOpen()) {
        sink->flush();
        sink->close();
    }
    return taken.mapped().receivedBytes;
}

void ChunkedFileReceiver::closeAll() {
    for (const auto& [key, record] : m_records) {
        closeQuietly(record.sink);
    }
    m_records.clear();
}

// ---- Reopening

std::optional<IncomingChunkedTransfer> ChunkedFileReceiver::reopenOrCreate(const TransferMessage& message) {
    IncomingChunkedTransfer record;
    record.peerId = message.contactId;
    record.transferId = message.id;
    record.kind = message.kind;
    record.timestamp = message.timestamp;
    if (message.localPath && !message.localPath->empty()) {
        // Continue from what is really on disk, not from the stored count.
        const QFileInfo info(qPath(*message.localPath));
        const std::int64_t length = info.exists() ? info.size() : 0;
        auto sink = std::make_shared<QFile>(qPath(*message.localPath));
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Append)) {
            return std::nullopt;
        }
        record.fileName = message.fileName.value_or(m_context.texts("unnamed"));
        record.totalBytes = message.bytes.value_or(length);
        record.path = *message.localPath;
        record.sink = std::move(sink);
        record.receivedBytes = length;
        record.nextChunkIndex = length / kChunkSize;
        return record;
    }
    if (message.bytes.value_or(0) <= 0 || message.fileName.value_or("").empty()) {
        return std::nullopt;
    }
    auto opened = openUniqueFile(m_dispatch.incomingDirectoryFor(message.kind), *message.fileName);
    if (!opened) {
        return std::nullopt;
    }
    record.fileName = *message.fileName;
    record.totalBytes = *message.bytes;
    record.path = opened->first;
    record.sink = std::move(opened->second);
    m_context.conversations.replaceMessage(
        message.contactId, message.id,
        message.copyWith({.status = TransferStatus::receiving, .localPath = record.path, .transferredBytes = 0}));
    return record;
}

} // namespace vantrel
