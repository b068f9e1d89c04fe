#include "transfer/chunked_file_sender.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "storage/media_previews.h"
#include "transfer/outgoing_queue.h"
#include "transfer/transfer_context.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcChunkedSender, "vantrel.transfer.chunked.send")

namespace vantrel {

// ---- Sender

ChunkedFileSender::ChunkedFileSender(TransferContext& context, OutgoingQueue& queue,
                                     ChunkPump& pump, ChunkedTransferTimings timings)
    : m_context(context), m_queue(queue), m_pump(pump), m_timings(timings) {}

ChunkedFileSender::~ChunkedFileSender() {
    m_lifetime.end();
    for (const auto& [id, record] : m_records) {
        record->cancelled = true;
        record->chunks.acks.release();
    }
}

std::shared_ptr<OutgoingChunkedTransfer> ChunkedFileSender::find(const std::string& transferId) const {
    const auto found = m_records.find(transferId);
    return found == m_records.end() ? nullptr : found->second;
}

void ChunkedFileSender::store(std::shared_ptr<OutgoingChunkedTransfer> record) {
    const std::string id = record->id;
    m_records[id] = std::move(record);
}

QCoro::Task<TransferOutcome> ChunkedFileSender::sendFileInChunks(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                                      std::string messageId) {
    // The real length wins over the selection's: exactly that much is announced and read.
    const QFileInfo info(QString::fromStdString(file.path));
    const std::int64_t length = info.exists() && info.isFile() ? info.size() : 0;
    if (length < 1) {
        m_queue.addFailedFileMessage(peerId, file, kind, messageId);
        co_return TransferOutcome::failed(TransferFailure::fileUnreadable);
    }
    file.bytes = length;
    Conversations& conversations = m_context.conversations;
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, messageId);
    if (!message) {
        // Deleted while it waited on the send chain: nothing is sent, the file is recorded as failed.
        m_queue.addFailedFileMessage(peerId, file, kind, messageId);
        co_return TransferOutcome::cancelled();
    }
    TransferMessage::Changes changes;
    changes.status = TransferStatus::sending;
    changes.bytes = length;
    changes.localPath = readableOutgoingLocalPath(file);
    changes.sourcePath = persistedSourcePath(file);
    changes.sourceBookmark = persistedSourceBookmark(file);
    const TransferMessage sending = message->copyWith(changes);
    conversations.replaceMessage(peerId, messageId, sending);
    m_context.startSave();
    m_context.notify();
    if (kind == TransferKind::image || kind == TransferKind::video) {
        m_lifetime.start(m_context.previews.ensureMediaPreviewCached(sending, file.path));
    }

    auto record = std::make_shared<OutgoingChunkedTransfer>();
    record->peerId = peerId;
    record->id = messageId;
    record->file = file;
    record->kind = kind;
    record->timestamp = message->timestamp;
    store(record);
    co_return co_await sendChunkedFileTransfer(std::move(record));
}

ChunkAckWindow::Scope ChunkedFileSender::scopeFor(const std::shared_ptr<OutgoingChunkedTransfer>& record,
                                                  std::uint64_t generation) const {
    ConnectionManager& connections = m_context.connections;
    const std::string peerId = record->peerId;
    return ChunkAckWindow::Scope{
        m_context.services.clock,
        m_context.services.transferLog,
        m_timings,
        record->peerId,
        record->id,
        [&connections, peerId] { return connections.isSlowTransferPeer(peerId); },
        [record, generation] { return record->stopped() || record->generation != generation; },
        [record, generation] { return record->generation != generation; }};
}

QCoro::Task<bool> ChunkedFileSender::sendStartWithReconnect(std::shared_ptr<OutgoingChunkedTransfer> record) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    PeerLink& link = m_context.link;
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    const std::string name = record->file.name;
    const std::int64_t bytes = record->file.bytes;
    const DateTime timestamp = record->timestamp;
    const TransferKind kind = record->kind;
    const auto announce = [&link, &peerId, start = FileStartPacket{id, kind, name, bytes, timestamp}] {
        return link.send(peerId, start);
    };
    // The announcement, then once more after a reconnect, then after a forced reconnect.
    for (const bool forceReconnect : {false, true}) {
        if (co_await announce()) {
            co_return true;
        }
        if (!alive) {
            co_return false;
        }
        if (!forceReconnect) {
            // The announcement did not go out: the link counts as down until a reconnect succeeds.
            m_context.connections.markPeerDisconnected(peerId);
        }
        const bool connected = co_await m_context.connections.ensureConnected(peerId, forceReconnect);
        if (!alive || !connected) {
            co_return false;
        }
    }
    co_return co_await announce();
}

QCoro::Task<TransferOutcome> ChunkedFileSender::sendChunkedFileTransfer(std::shared_ptr<OutgoingChunkedTransfer> record,
                                                                        bool skipStart) {
    if (record->running) {
        co_return TransferOutcome::stopped();
    }
    record->running = true;
    const std::uint64_t generation = ++record->generation;
    // Waits left by an earlier loop (a failed write, a lost peer) would block the new window.
    record->chunks.acks.release();
    record->chunks.sinceFlush = 0;
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const TransferOutcome outcome = co_await runSendLoop(record, generation, skipStart);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    // Only the current loop owns `running`; a superseded one leaves quietly.
    if (record->generation != generation) {
        co_return TransferOutcome::stopped();
    }
    record->running = false;
    if (outcome.isFailed()) {
        qCWarning(lcChunkedSender) << "Chunked send failed:" << QString::fromStdString(record->id)
                                   << failureName(*outcome.failure).data();
        m_context.services.transferLog.tx("chunked_fail", record->peerId, record->id,
                                          {{"reason", failureName(*outcome.failure)},
                                           {"sent", record->chunks.sentBytes},
                                           {"total", record->file.bytes}});
        if (outcome.failure == TransferFailure::notConnected || outcome.failure == TransferFailure::announceFailed) {
            // Nothing was announced: the peer has nothing to stop.
            m_context.conversations.updateMessageStatus(record->peerId, record->id, TransferStatus::failed,
                                                        record->chunks.sentBytes);
        } else {
            failTransfer(*record);
        }
    }
    co_return outcome;
}

TransferOutcome ChunkedFileSender::stoppedOutcome(const OutgoingChunkedTransfer& record) {
    if (record.refused) {
        return TransferOutcome::refused();
    }
    return record.cancelled ? TransferOutcome::cancelled() : TransferOutcome::stopped();
}

QCoro::Task<TransferOutcome> ChunkedFileSender::runSendLoop(std::shared_ptr<OutgoingChunkedTransfer> record,
                                                            std::uint64_t generation, bool skipStart) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    const auto current = [&record, generation] { return record->generation == generation; };

    if (!skipStart) {
        const bool connected = co_await m_context.connections.ensureConnected(peerId);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (!connected) {
            co_return TransferOutcome::failed(TransferFailure::notConnected);
        }
        const bool announced = co_await sendStartWithReconnect(record);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (!announced) {
            co_return TransferOutcome::failed(TransferFailure::announceFailed);
        }
    }

    while (current() && !record->stopped()) {
        if (record->chunks.sentBytes < record->file.bytes) {
            const std::optional<TransferFailure> failure = co_await sendRange(record, generation);
            if (!alive) {
                co_return TransferOutcome::stopped();
            }
            if (failure && current() && !record->stopped()) {
                co_return TransferOutcome::failed(*failure);
            }
            continue;
        }
        co_await m_context.link.flush(peerId);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        const bool drained = co_await record->chunks.acks.drain(scopeFor(record, generation));
        if (!alive || !current()) {
            co_return TransferOutcome::stopped();
        }
        if (record->stopped()) {
            break;
        }
        if (!drained) {
            co_return TransferOutcome::failed(TransferFailure::ackTimeout);
        }
        PeerPacket complete = FileCompletePacket{id};
        const bool written = co_await m_context.link.send(peerId, std::move(complete));
        if (!alive || !current()) {
            co_return TransferOutcome::stopped();
        }
        if (!written) {
            co_return TransferOutcome::failed(TransferFailure::completeSendFailed);
        }
        if (record->cancelled) {
            co_return stoppedOutcome(*record);
        }
        co_await finishCompleted(record);
        co_return TransferOutcome::completed();
    }
    co_return stoppedOutcome(*record);
}

QCoro::Task<> ChunkedFileSender::finishCompleted(std::shared_ptr<OutgoingChunkedTransfer> record) {
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    if (find(id) == record) {
        m_records.erase(id);
    }
    Conversations& conversations = m_context.conversations;
    conversations.updateMessageStatus(peerId, id, TransferStatus::sent, record->file.bytes);
    if (const std::optional<TransferMessage> message = conversations.messageFor(peerId, id)) {
        co_await m_queue.finalizeOutgoingMediaAfterSend(*message, record->file, std::nullopt);
    } else {
        m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(record->file));
    }
}

QCoro::Task<std::optional<TransferFailure>> ChunkedFileSender::sendRange(std::shared_ptr<OutgoingChunkedTransfer> record,
                                                                        std::uint64_t generation) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    QFile file(QString::fromStdString(record->file.path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(record->chunks.sentBytes)) {
        co_return TransferFailure::fileUnreadable;
    }
    const ChunkAckWindow::Scope scope = scopeFor(record, generation);
    // One chunk at a time: memory does not grow with the file.
    std::vector<char> buffer(static_cast<std::size_t>(kChunkSize));
    while (record->chunks.sentBytes < record->file.bytes) {
        if (record->stopped() || record->generation != generation) {
            co_return std::nullopt;
        }
        const std::int64_t wanted = std::min(kChunkSize, record->file.bytes - record->chunks.sentBytes);
        const std::int64_t got = file.read(buffer.data(), wanted);
        if (got < 0) {
            co_return TransferFailure::fileUnreadable;
        }
        if (got == 0) {
            co_return TransferFailure::sizeChanged;
        }
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                                  static_cast<std::size_t>(got));
        switch (co_await m_pump.send(record->chunks, scope, {record->file.bytes, record->file.name}, bytes)) {
        case ChunkPump::Step::sent:
            break;
        case ChunkPump::Step::stopped:
            co_return std::nullopt;
        case ChunkPump::Step::writeFailed:
            co_return TransferFailure::chunkSendFailed;
        case ChunkPump::Step::ackTimeout:
            co_return TransferFailure::ackTimeout;
        }
        if (!alive) {
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

void ChunkedFileSender::failTransfer(const OutgoingChunkedTransfer& record) {
    m_context.conversations.updateMessageStatus(record.peerId, record.id, TransferStatus::failed, record.chunks.sentBytes);
    // The receiver stops too, and a dead socket is noticed.
    m_lifetime.start(
        m_context.link.send(record.peerId, MessageDecisionPacket{record.id, false, std::string("receiveFailed")}));
    m_lifetime.start(m_context.connections.markDisconnectedIfSocketDead(record.peerId));
}

bool ChunkedFileSender::acknowledge(const std::string& peerId, const FileTransferEvent& event) {
    const std::shared_ptr<OutgoingChunkedTransfer> record = event.chunkIndex ? find(event.id) : nullptr;
    return record && record->peerId == peerId && record->chunks.acks.acknowledge(*event.chunkIndex);
}

void ChunkedFileSender::stopRefusedByPeer(const std::string& peerId, const std::string& transferId) {
    const std::shared_ptr<OutgoingChunkedTransfer> record = find(transferId);
    if (!record || record->peerId != peerId) {
        return;
    }
    record->cancelled = true;
    record->refused = true;
    record->chunks.acks.release();
}

int ChunkedFileSender::markPeerInterrupted(const std::string& peerId) {
    int count = 0;
    for (const auto& [id, record] : m_records) {
        // Cancelled, refused and finished transfers keep their state: only unfinished ones wait for a resume.
        const TransferMessage* message = m_context.conversations.findMessage(peerId, id);
        if (record->peerId != peerId || record->cancelled || message == nullptr || !isUnfinishedTransfer(message->status)) {
            continue;
        }
        ++count;
        record->paused = true;
        // A new loop may start at once; the old one is no longer current when it wakes.
        record->running = false;
        if (!record->resumeWaiter) {
            record->resumeWaiter = SharedResult<std::int64_t>();
        }
        record->chunks.acks.release();
        m_context.conversations.updateMessageStatus(peerId, id, TransferStatus::failed, record->chunks.sentBytes);
    }
    return count;
}

} // namespace vantrel
