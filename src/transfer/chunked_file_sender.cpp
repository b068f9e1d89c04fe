#include "transfer/chunked_file_sender.h"

#include <span>
#include <utility>
#include <vector>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "storage/media_previews.h"
#include "transfer/announced_file_reader.h"
#include "transfer/chunk_rules.h"
#include "transfer/outgoing_queue.h"
#include "transfer/transfer_context.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcChunkedSender, "vantrel.transfer.chunked.send")

namespace vantrel {

// ---- Sender

ChunkedFileSender::ChunkedFileSender(TransferContext& context, OutgoingTransfers& jobs, OutgoingQueue& queue,
                                     ChunkPump& pump, ChunkedTransferTimings timings)
    : m_context(context), m_jobs(jobs), m_queue(queue), m_pump(pump), m_timings(timings) {}

ChunkedFileSender::~ChunkedFileSender() {
    m_lifetime.end();
    // Loops waiting on a window wake, find the sender gone and end.
    for (const std::shared_ptr<OutgoingTransfer>& job : m_jobs.all()) {
        if (job->kind() == OutgoingTransfer::Kind::file) {
            job->abandon();
        }
    }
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

    std::shared_ptr<OutgoingTransfer> job =
        OutgoingTransfer::forFile(peerId, messageId, file, kind, message->timestamp);
    m_jobs.add(job);
    co_return co_await sendChunkedFileTransfer(std::move(job));
}

ChunkAckWindow::Scope ChunkedFileSender::scopeFor(const std::shared_ptr<OutgoingTransfer>& job,
                                                  std::uint64_t generation) const {
    ConnectionManager& connections = m_context.connections;
    const std::string peerId = job->peerId();
    return ChunkAckWindow::Scope{
        m_context.services.clock,
        m_context.services.transferLog,
        m_timings,
        job->peerId(),
        job->id(),
        [&connections, peerId] { return connections.isSlowTransferPeer(peerId); },
        [job, generation] { return job->isStopped() || !job->isCurrent(generation); },
        [job, generation] { return !job->isCurrent(generation); }};
}

QCoro::Task<bool> ChunkedFileSender::sendStartWithReconnect(std::shared_ptr<OutgoingTransfer> job) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    PeerLink& link = m_context.link;
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    const std::string name = job->file().name;
    const std::int64_t bytes = job->file().bytes;
    const DateTime timestamp = job->timestamp();
    const TransferKind kind = job->messageKind();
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

QCoro::Task<TransferOutcome> ChunkedFileSender::sendChunkedFileTransfer(std::shared_ptr<OutgoingTransfer> job,
                                                                        bool skipStart) {
    const std::optional<std::uint64_t> generation = job->beginLoop();
    if (!generation) {
        co_return TransferOutcome::stopped();
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const TransferOutcome outcome = co_await runSendLoop(job, *generation, skipStart);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    // Only the current loop owns the job; a superseded one leaves quietly.
    if (!job->endLoop(*generation)) {
        co_return TransferOutcome::stopped();
    }
    if (outcome.isFailed()) {
        qCWarning(lcChunkedSender) << "Chunked send failed:" << QString::fromStdString(job->id())
                                   << failureName(*outcome.failure).data();
        m_context.services.transferLog.tx("chunked_fail", job->peerId(), job->id(),
                                          {{"reason", failureName(*outcome.failure)},
                                           {"sent", job->sentBytes()},
                                           {"total", job->totalBytes()}});
        if (outcome.failure == TransferFailure::notConnected || outcome.failure == TransferFailure::announceFailed) {
            // Nothing was announced: the peer has nothing to stop.
            job->recordStatus(m_context.conversations, TransferStatus::failed);
        } else {
            failTransfer(*job, *outcome.failure);
        }
    }
    co_return outcome;
}

QCoro::Task<TransferOutcome> ChunkedFileSender::runSendLoop(std::shared_ptr<OutgoingTransfer> job,
                                                            std::uint64_t generation, bool skipStart) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    const auto current = [&job, generation] { return job->isCurrent(generation); };

    if (!skipStart) {
        const bool connected = co_await m_context.connections.ensureConnected(peerId);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (!connected) {
            co_return TransferOutcome::failed(TransferFailure::notConnected);
        }
        const bool announced = co_await sendStartWithReconnect(job);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (!announced) {
            co_return TransferOutcome::failed(TransferFailure::announceFailed);
        }
    }

    while (current() && !job->isStopped()) {
        if (job->sentBytes() < job->totalBytes()) {
            const std::optional<TransferFailure> failure = co_await sendRange(job, generation);
            if (!alive) {
                co_return TransferOutcome::stopped();
            }
            if (failure && current() && !job->isStopped()) {
                co_return TransferOutcome::failed(*failure);
            }
            continue;
        }
        co_await m_context.link.flush(peerId);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        const ChunkAckWindow::Scope scope = scopeFor(job, generation);
        const bool drained = co_await job->drainAcks(scope);
        if (!alive || !current()) {
            co_return TransferOutcome::stopped();
        }
        if (job->isStopped()) {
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
        if (!job->complete()) {
            co_return job->stoppedOutcome();
        }
        co_await finishCompleted(job);
        co_return TransferOutcome::completed();
    }
    co_return job->stoppedOutcome();
}

QCoro::Task<> ChunkedFileSender::finishCompleted(std::shared_ptr<OutgoingTransfer> job) {
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    m_jobs.remove(job);
    Conversations& conversations = m_context.conversations;
    job->recordStatus(conversations, TransferStatus::sent);
    if (const std::optional<TransferMessage> message = conversations.messageFor(peerId, id)) {
        co_await m_queue.finalizeOutgoingMediaAfterSend(*message, job->file(), std::nullopt);
    } else {
        m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(job->file()));
    }
}

QCoro::Task<std::optional<TransferFailure>> ChunkedFileSender::sendRange(std::shared_ptr<OutgoingTransfer> job,
                                                                        std::uint64_t generation) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    AnnouncedFileReader reader(job->file().path, job->totalBytes());
    if (const std::optional<TransferFailure> failure = reader.open(job->sentBytes())) {
        co_return failure;
    }
    const ChunkAckWindow::Scope scope = scopeFor(job, generation);
    // One chunk at a time: memory does not grow with the file.
    std::vector<std::uint8_t> chunk;
    while (job->sentBytes() < job->totalBytes()) {
        if (job->isStopped() || !job->isCurrent(generation)) {
            co_return std::nullopt;
        }
        if (const std::optional<TransferFailure> failure = reader.readChunk(chunk)) {
            qCWarning(lcChunkedSender) << "Chunked send stopped reading:" << failureName(*failure).data()
                                       << reader.errorString();
            co_return failure;
        }
        const std::span<const std::uint8_t> bytes(chunk.data(), chunk.size());
        switch (co_await job->sendChunk(m_pump, scope, bytes)) {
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

void ChunkedFileSender::failTransfer(const OutgoingTransfer& job, TransferFailure failure) {
    job.recordStatus(m_context.conversations, TransferStatus::failed, shownFailureReason(failure));
    // The receiver stops too, and a dead socket is noticed.
    m_lifetime.start(
        m_context.link.send(job.peerId(), MessageDecisionPacket{job.id(), false, std::string("receiveFailed")}));
    m_lifetime.start(m_context.connections.markDisconnectedIfSocketDead(job.peerId()));
}

} // namespace vantrel
