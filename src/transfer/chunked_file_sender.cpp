#include "transfer/chunked_file_sender.h"

#include <algorithm>
#include <exception>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/orvane_connection_service.h"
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

QCoro::Task<bool> ChunkedFileSender::sendFileInChunks(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                                      std::string messageId) {
    // The real length wins over the selection's: exactly that much is announced and read.
    const QFileInfo info(QString::fromStdString(file.path));
    const std::int64_t length = info.exists() && info.isFile() ? info.size() : 0;
    if (length < 1) {
        co_return m_queue.addFailedFileMessage(peerId, file, kind, messageId);
    }
    file.bytes = length;
    Conversations& conversations = m_context.conversations;
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, messageId);
    if (!message) {
        co_return m_queue.addFailedFileMessage(peerId, file, kind, messageId);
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
    OrvaneConnectionService& link = m_context.link;
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    const std::string name = record->file.name;
    const std::int64_t bytes = record->file.bytes;
    const DateTime timestamp = record->timestamp;
    const TransferKind kind = record->kind;
    // The announcement, then once more after a reconnect, then after a forced reconnect.
    for (const bool forceReconnect : {false, true}) {
        if (co_await link.sendFileTransferStart(peerId, id, kind, name, bytes, timestamp)) {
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
    co_return co_await link.sendFileTransferStart(peerId, id, kind, name, bytes, timestamp);
}

QCoro::Task<bool> ChunkedFileSender::sendChunkedFileTransfer(std::shared_ptr<OutgoingChunkedTransfer> record,
                                                             bool skipStart) {
    if (record->running) {
        co_return false;
    }
    record->running = true;
    const std::uint64_t generation = ++record->generation;
    // Waits left by an earlier loop (a failed write, a lost peer) would block the new window.
    record->chunks.acks.release();
    record->chunks.sinceFlush = 0;
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    Conversations& conversations = m_context.conversations;
    // Only the current loop owns `running`; a superseded one leaves quietly.
    const auto current = [record, generation] { return record->generation == generation; };
    const auto endLoop = [record, generation] {
        if (record->generation == generation) {
            record->running = false;
        }
    };

    if (!skipStart) {
        bool announced = co_await m_context.connections.ensureConnected(peerId);
        if (!alive) {
            co_return false;
        }
        if (announced) {
            announced = co_await sendStartWithReconnect(record);
            if (!alive) {
                co_return false;
            }
        }
        if (!announced) {
            endLoop();
            conversations.updateMessageStatus(peerId, id, TransferStatus::failed, record->chunks.sentBytes);
            co_return false;
        }
    }

    try {
        while (current()) {
            if (record->chunks.sentBytes >= record->file.bytes) {
                if (record->cancelled) {
                    break;
                }
                co_await m_context.link.flushPeerSocket(peerId);
                if (!alive) {
                    co_return false;
                }
                const ChunkAckWindow::Scope scope = scopeFor(record, generation);
                co_await record->chunks.acks.drain(scope);
                if (!alive || !current()) {
                    co_return false;
                }
                if (record->stopped()) {
                    break;
                }
                const bool written = co_await m_context.link.sendFileTransferComplete(peerId, id);
                if (!alive) {
                    co_return false;
                }
                endLoop();
                if (!written) {
                    failTransfer(*record);
                    co_return false;
                }
                if (record->cancelled) {
                    co_return false;
                }
                if (find(id) == record) {
                    m_records.erase(id);
                }
                conversations.updateMessageStatus(peerId, id, TransferStatus::sent, record->file.bytes);
                const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
                if (message) {
                    const SelectedTransferFile file = record->file;
                    const std::optional<std::string> noAttachment;
                    co_await m_queue.finalizeOutgoingMediaAfterSend(*message, file, noAttachment);
                } else {
                    m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(record->file));
                }
                co_return true;
            }
            if (record->stopped()) {
                break;
            }
            co_await sendRange(record, generation);
            if (!alive) {
                co_return false;
            }
            if (current() && !record->stopped() && record->chunks.sentBytes < record->file.bytes) {
                throw std::runtime_error("File ended before its size");
            }
        }
    } catch (const std::exception& error) {
        if (!alive) {
            co_return false;
        }
        qCWarning(lcChunkedSender) << "Chunked send failed:" << QString::fromStdString(id) << error.what();
        const bool mine = current();
        endLoop();
        if (mine && !record->stopped()) {
            failTransfer(*record);
        }
        co_return false;
    }
    endLoop();
    co_return false;
}

QCoro::Task<> ChunkedFileSender::sendRange(std::shared_ptr<OutgoingChunkedTransfer> record, std::uint64_t generation) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    QFile file(QString::fromStdString(record->file.path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(record->chunks.sentBytes)) {
        throw std::runtime_error("Cannot read the file");
    }
    const ChunkAckWindow::Scope scope = scopeFor(record, generation);
    // One chunk at a time: memory does not grow with the file.
    std::vector<char> buffer(static_cast<std::size_t>(kChunkSize));
    while (record->chunks.sentBytes < record->file.bytes) {
        if (record->stopped() || record->generation != generation) {
            co_return;
        }
        const std::int64_t wanted = std::min(kChunkSize, record->file.bytes - record->chunks.sentBytes);
        const std::int64_t got = file.read(buffer.data(), wanted);
        if (got < 0) {
            throw std::runtime_error("File read failed");
        }
        if (got == 0) {
            co_return; // the file ended before its size: the loop fails the transfer
        }
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                                  static_cast<std::size_t>(got));
        const ChunkPump::Step step =
            co_await m_pump.send(record->chunks, scope, {record->file.bytes, record->file.name}, bytes);
        if (!alive || step == ChunkPump::Step::stopped) {
            co_return;
        }
        if (step == ChunkPump::Step::writeFailed) {
            m_lifetime.start(m_context.connections.markDisconnectedIfSocketDead(record->peerId));
            throw std::runtime_error("Chunk send failed");
        }
    }
}

void ChunkedFileSender::failTransfer(const OutgoingChunkedTransfer& record) {
    m_context.conversations.updateMessageStatus(record.peerId, record.id, TransferStatus::failed, record.chunks.sentBytes);
    // The receiver stops too, and a dead socket is noticed.
    m_lifetime.start(m_context.link.sendMessageDecision(record.peerId, record.id, false, std::string("receiveFailed")));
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
