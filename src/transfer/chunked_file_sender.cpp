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
#include "transfer/send_operations.h"
#include "transfer/transfer_context.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcChunkedSender, "vantrel.transfer.chunked.send")

namespace vantrel {

namespace {

constexpr int kFlushEvery = 4; // chunk packets per forced flush in acknowledged mode

} // namespace

// ---- Acknowledgement window

SharedResult<> ChunkAckWindow::arm(std::int64_t chunkIndex) {
    SharedResult<> waiter;
    if (const auto earlier = m_pending.find(chunkIndex); earlier != m_pending.end()) {
        earlier->second.setValue();
    }
    m_pending[chunkIndex] = waiter;
    return waiter;
}

bool ChunkAckWindow::acknowledge(std::int64_t chunkIndex) {
    const auto found = m_pending.find(chunkIndex);
    if (found == m_pending.end()) {
        return false;
    }
    SharedResult<> waiter = found->second;
    m_pending.erase(found);
    m_ackMode = true;
    waiter.setValue();
    return true;
}

void ChunkAckWindow::release() {
    // Taken first: a resumed waiter may arm new chunks.
    const auto waiters = std::exchange(m_pending, {});
    for (const auto& [chunkIndex, waiter] : waiters) {
        SharedResult<> released = waiter;
        released.setValue();
    }
}

QCoro::Task<> ChunkAckWindow::waitForCapacity(const Scope& scope, std::size_t window) {
    while (m_pending.size() >= window && !scope.stopped()) {
        const auto oldest = m_pending.begin();
        const std::int64_t chunkIndex = oldest->first;
        std::optional<SharedResult<>> waiter = oldest->second;
        co_await awaitArmedOrPace(scope, std::move(waiter), chunkIndex);
    }
}

QCoro::Task<> ChunkAckWindow::awaitArmedOrPace(const Scope& scope, std::optional<SharedResult<>> waiter,
                                               std::int64_t chunkIndex) {
    const bool slow = scope.slowPeer();
    const ChunkedTransferTimings timings = scope.timings;
    if (!waiter) {
        co_await scope.clock.delay(slow ? timings.slowPeerPace : timings.pace);
        co_return;
    }
    const bool ackKnown = m_ackMode == true;
    const std::chrono::milliseconds timeout = slow || ackKnown ? timings.ackTimeout : timings.probeAckTimeout;
    SharedResult<> armed = *waiter;
    const bool acknowledged = co_await settledWithin(scope.clock, timeout, armed);
    m_pending.erase(chunkIndex);
    if (acknowledged) {
        m_ackMode = true;
        m_probeMisses = 0;
        scope.log.ackSupportedOnce(chunkIndex, scope.peerId, scope.transferId);
        co_return;
    }
    // Settled here so the time-out's watcher ends.
    armed.setValue();
    const std::int64_t timeoutMs = timeout.count();
    if (ackKnown || slow) {
        scope.log.tx("ack_timeout", scope.peerId, scope.transferId,
                     {{"chunk", chunkIndex}, {"timeoutMs", timeoutMs}, {"slowPeer", slow}, {"ackKnown", ackKnown}});
        throw std::runtime_error("Chunk ack timeout");
    }
    ++m_probeMisses;
    scope.log.tx("ack_probe_miss", scope.peerId, scope.transferId,
                 {{"chunk", chunkIndex},
                  {"misses", m_probeMisses},
                  {"limit", kProbeMissLimit},
                  {"timeoutMs", timeoutMs}});
    if (m_probeMisses >= kProbeMissLimit) {
        scope.log.tx("ack_degrade_no_ack", scope.peerId, scope.transferId,
                     {{"chunk", chunkIndex},
                      {"misses", m_probeMisses},
                      {"paceMs", static_cast<std::int64_t>(timings.degradePause.count())}});
        m_ackMode = false;
        co_await scope.clock.delay(timings.degradePause);
        co_return;
    }
    co_await scope.clock.delay(slow ? timings.slowPeerPace : timings.pace);
}

QCoro::Task<> ChunkAckWindow::drain(const Scope& scope) {
    while (!m_pending.empty()) {
        if (scope.stopped()) {
            release();
            co_return;
        }
        const auto oldest = m_pending.begin();
        const std::int64_t chunkIndex = oldest->first;
        std::optional<SharedResult<>> waiter = oldest->second;
        co_await awaitArmedOrPace(scope, std::move(waiter), chunkIndex);
    }
}

// ---- Sender

ChunkedFileSender::ChunkedFileSender(TransferContext& context, SendOperations& sending, OutgoingQueue& queue,
                                     ChunkedTransferTimings timings)
    : m_context(context), m_sending(sending), m_queue(queue), m_timings(timings) {}

ChunkedFileSender::~ChunkedFileSender() {
    *m_alive = false;
    for (const auto& [id, record] : m_records) {
        record->cancelled = true;
        record->acks.release();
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
        static_cast<void>(m_context.previews.ensureMediaPreviewCached(sending, file.path));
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
        [record, generation] { return record->stopped() || record->generation != generation; }};
}

QCoro::Task<bool> ChunkedFileSender::sendStartWithReconnect(std::shared_ptr<OutgoingChunkedTransfer> record) {
    const std::weak_ptr<bool> alive = m_alive;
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
        if (alive.expired()) {
            co_return false;
        }
        if (!forceReconnect) {
            // The announcement did not go out: the link counts as down until a reconnect succeeds.
            m_context.connections.markPeerDisconnected(peerId);
        }
        const bool connected = co_await m_context.connections.ensureConnected(peerId, forceReconnect);
        if (alive.expired() || !connected) {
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
    record->acks.release();
    record->chunksSinceFlush = 0;
    const std::weak_ptr<bool> alive = m_alive;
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
        if (alive.expired()) {
            co_return false;
        }
        if (announced) {
            announced = co_await sendStartWithReconnect(record);
            if (alive.expired()) {
                co_return false;
            }
        }
        if (!announced) {
            endLoop();
            conversations.updateMessageStatus(peerId, id, TransferStatus::failed, record->sentBytes);
            co_return false;
        }
    }

    try {
        while (current()) {
            if (record->sentBytes >= record->file.bytes) {
                if (record->cancelled) {
                    break;
                }
                co_await m_context.link.flushPeerSocket(peerId);
                if (alive.expired()) {
                    co_return false;
                }
                const ChunkAckWindow::Scope scope = scopeFor(record, generation);
                co_await record->acks.drain(scope);
                if (alive.expired() || !current()) {
                    co_return false;
                }
                if (record->stopped()) {
                    break;
                }
                const bool written = co_await m_context.link.sendFileTransferComplete(peerId, id);
                if (alive.expired()) {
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
                    co_await m_sending.finalizeOutgoingMediaAfterSend(*message, file, noAttachment);
                } else {
                    static_cast<void>(m_queue.cleanupOutgoingWorkingCopy(record->file));
                }
                co_return true;
            }
            if (record->stopped()) {
                break;
            }
            co_await sendRange(record, generation);
            if (alive.expired()) {
                co_return false;
            }
            if (current() && !record->stopped() && record->sentBytes < record->file.bytes) {
                throw std::runtime_error("File ended before its size");
            }
        }
    } catch (const std::exception& error) {
        if (alive.expired()) {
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
    const std::weak_ptr<bool> alive = m_alive;
    QFile file(QString::fromStdString(record->file.path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(record->sentBytes)) {
        throw std::runtime_error("Cannot read the file");
    }
    const ChunkAckWindow::Scope scope = scopeFor(record, generation);
    // One chunk at a time: memory does not grow with the file.
    std::vector<char> buffer(static_cast<std::size_t>(kChunkSize));
    while (record->sentBytes < record->file.bytes) {
        if (record->stopped() || record->generation != generation) {
            co_return;
        }
        const std::int64_t wanted = std::min(kChunkSize, record->file.bytes - record->sentBytes);
        const std::int64_t got = file.read(buffer.data(), wanted);
        if (got < 0) {
            throw std::runtime_error("File read failed");
        }
        if (got == 0) {
            co_return; // the file ended before its size: the loop fails the transfer
        }
        co_await sendChunk(record, generation, scope, buffer.data(), got);
        if (alive.expired()) {
            co_return;
        }
    }
}

QCoro::Task<> ChunkedFileSender::sendChunk(std::shared_ptr<OutgoingChunkedTransfer> record, std::uint64_t generation,
                                           const ChunkAckWindow::Scope& scope, const char* data, std::int64_t length) {
    if (length <= 0) {
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    ChunkAckWindow& acks = record->acks;
    const bool waitsForAcks = acks.waitsForAcks();
    if (waitsForAcks) {
        const std::size_t window = acks.ackMode() == true ? ChunkAckWindow::kAckedWindow : ChunkAckWindow::kProbeWindow;
        co_await acks.waitForCapacity(scope, window);
        if (alive.expired()) {
            co_return;
        }
    }
    if (record->stopped() || record->generation != generation) {
        co_return;
    }
    const std::string peerId = record->peerId;
    const std::string id = record->id;
    const std::int64_t chunkIndex = record->nextChunkIndex;
    const std::int64_t offset = record->sentBytes;
    std::optional<SharedResult<>> waiter;
    if (waitsForAcks) {
        waiter = acks.arm(chunkIndex);
    }
    const bool flush = acks.ackMode() != true || record->chunksSinceFlush + 1 >= kFlushEvery;
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(data),
                                                static_cast<std::size_t>(length));
    const bool written =
        co_await m_context.link.sendFileTransferChunkBytes(peerId, id, chunkIndex, offset, payload, flush);
    if (alive.expired() || record->generation != generation) {
        co_return;
    }
    record->chunksSinceFlush = flush ? 0 : record->chunksSinceFlush + 1;
    if (!written) {
        acks.disarm(chunkIndex);
        static_cast<void>(m_context.connections.markDisconnectedIfSocketDead(peerId));
        throw std::runtime_error("Chunk send failed");
    }
    record->nextChunkIndex += 1;
    record->sentBytes += length;
    m_context.services.transferLog.progress(chunkIndex, record->sentBytes, peerId, "TX", record->file.bytes, id,
                                            std::string_view(record->file.name));
    m_context.conversations.updateMessageProgress(peerId, id, record->sentBytes, TransferStatus::sending);
    if (acks.ackMode() != true) {
        co_await acks.awaitArmedOrPace(scope, std::move(waiter), chunkIndex);
    }
}

void ChunkedFileSender::failTransfer(const OutgoingChunkedTransfer& record) {
    m_context.conversations.updateMessageStatus(record.peerId, record.id, TransferStatus::failed, record.sentBytes);
    // The receiver stops too, and a dead socket is noticed.
    static_cast<void>(m_context.link.sendMessageDecision(record.peerId, record.id, false, std::string("receiveFailed")));
    static_cast<void>(m_context.connections.markDisconnectedIfSocketDead(record.peerId));
}

void ChunkedFileSender::handleOutgoingChunkAck(const std::string& peerId, const FileTransferEvent& event) {
    if (!event.chunkIndex) {
        return;
    }
    const std::shared_ptr<OutgoingChunkedTransfer> record = find(event.id);
    if (record && record->peerId == peerId && record->acks.acknowledge(*event.chunkIndex)) {
        return;
    }
    if (m_folderAcks) {
        m_folderAcks(peerId, event);
    }
}

void ChunkedFileSender::stopRefusedByPeer(const std::string& peerId, const std::string& transferId) {
    const std::shared_ptr<OutgoingChunkedTransfer> record = find(transferId);
    if (!record || record->peerId != peerId) {
        return;
    }
    record->cancelled = true;
    record->acks.release();
}

int ChunkedFileSender::markPeerInterrupted(const std::string& peerId) {
    int count = 0;
    for (const auto& [id, record] : m_records) {
        if (record->peerId != peerId) {
            continue;
        }
        ++count;
        record->paused = true;
        // A new loop may start at once; the old one is no longer current when it wakes.
        record->running = false;
        if (!record->resumeWaiter) {
            record->resumeWaiter = SharedResult<std::int64_t>();
        }
        record->acks.release();
        m_context.conversations.updateMessageStatus(peerId, id, TransferStatus::failed, record->sentBytes);
    }
    return count;
}

} // namespace vantrel
