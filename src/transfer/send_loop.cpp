#include "transfer/send_loop.h"

#include <optional>
#include <string>
#include <utility>

#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "state/connection_manager.h"
#include "transfer/chunk_pump.h"
#include "transfer/chunk_source.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/peer_notices.h"

Q_LOGGING_CATEGORY(lcSendLoop, "vantrel.transfer.send.loop")

namespace vantrel {

namespace {

// How a run whose step failed ends: a job that stopped meanwhile (cancelled, refused, paused) ends as
// the stop says, and its message keeps the status the stop gave it.
TransferOutcome failedUnlessStopped(const OutgoingTransfer& job, const ChunkAckWindow::Scope& scope,
                                    TransferFailure failure) {
    return scope.stopped() ? job.stoppedOutcome() : TransferOutcome::failed(failure);
}

} // namespace

OwnedTask<TransferOutcome> SendLoop::run(std::shared_ptr<OutgoingTransfer> job, Run run) {
    const std::optional<std::uint64_t> generation = job->beginLoop();
    if (!generation) {
        co_return TransferOutcome::stopped();
    }
    bool announced = !run.announce;
    const TransferOutcome outcome = co_await sendAll(job, *generation, run, announced);
    if (!job->endLoop(*generation)) {
        co_return TransferOutcome::stopped();
    }
    if (outcome.isFailed()) {
        fail(*job, *outcome.failure, announced);
    }
    co_return outcome;
}

OwnedTask<bool> SendLoop::announceWithRetries(std::string peerId, PeerPacket start,
                                              FirstFailure firstFailure, std::function<bool()> stopped) {
    PeerLink& link = m_parts.link;
    ConnectionManager& connections = m_parts.connections;
    PeerPacket first = start;
    if (co_await link.send(peerId, std::move(first))) {
        co_return true;
    }
    if (firstFailure == FirstFailure::markLinkDown) {
        // The announcement did not go out: the link counts as down until a reconnect succeeds.
        connections.markPeerDisconnected(peerId);
    }
    for (const bool force : {false, true}) {
        // A job stopped between two attempts announces nothing more: a start written now would give
        // the peer a transfer that never comes.
        if (stopped()) {
            co_return false;
        }
        qCWarning(lcSendLoop).noquote() << (force ? "Transfer start failed, force reconnect:"
                                                  : "Transfer start failed, verifying then retry:")
                                        << QString::fromStdString(peerId);
        const bool connected = co_await connections.ensureConnected(peerId, force);
        if (stopped()) {
            co_return false;
        }
        if (!connected) {
            continue;
        }
        PeerPacket retry = start;
        if (co_await link.send(peerId, std::move(retry))) {
            co_return true;
        }
    }
    co_return false;
}

ChunkAckWindow::Scope SendLoop::scopeFor(const std::shared_ptr<OutgoingTransfer>& job, std::uint64_t generation) const {
    ConnectionManager& connections = m_parts.connections;
    const std::string peerId = job->peerId();
    return ChunkAckWindow::Scope{
        m_parts.clock,
        m_parts.log,
        m_parts.timings,
        job->peerId(),
        job->id(),
        [&connections, peerId] { return connections.isSlowTransferPeer(peerId); },
        [job, generation] { return job->isStopped() || !job->isCurrent(generation); },
        [job, generation] { return !job->isCurrent(generation); },
        m_lifetime.guard()};
}

OwnedTask<TransferOutcome> SendLoop::sendAll(std::shared_ptr<OutgoingTransfer> job, std::uint64_t generation,
                                             Run& run, bool& announced) {
    const ChunkAckWindow::Scope scope = scopeFor(job, generation);
    if (run.announce) {
        // The job is asked again after each wait: a cancel or a refusal before or during the
        // connection check or the announcement holds, whatever the link answered, and nothing more is
        // announced. A pause does not hold the announcement back: the peer needs the transfer's start
        // to take its resume later, and the chunks then find the job paused.
        const std::function<bool()> ended = [job, generation] {
            return job->isCancelled() || !job->isCurrent(generation);
        };
        if (ended()) {
            co_return job->stoppedOutcome();
        }
        const bool connected = co_await m_parts.connections.ensureConnected(job->peerId());
        if (!connected) {
            co_return failedUnlessStopped(*job, scope, TransferFailure::notConnected);
        }
        if (ended()) {
            co_return job->stoppedOutcome();
        }
        const bool written = co_await run.announce(ended);
        if (!written) {
            co_return failedUnlessStopped(*job, scope, TransferFailure::announceFailed);
        }
        announced = true;
    }
    const std::optional<TransferFailure> failure =
        co_await job->sendChunks(m_parts.pump, scope, run.source, m_lifetime.guard());
    // A failure of a job that stopped meanwhile is its stop.
    if (scope.stopped()) {
        co_return job->stoppedOutcome();
    }
    if (failure) {
        co_return TransferOutcome::failed(*failure);
    }
    co_return co_await finish(job, generation, scope, std::move(run.completion));
}

OwnedTask<TransferOutcome> SendLoop::finish(std::shared_ptr<OutgoingTransfer> job, std::uint64_t generation,
                                            const ChunkAckWindow::Scope& scope, PeerPacket completion) {
    const std::string peerId = job->peerId();
    co_await m_parts.link.flush(peerId);
    const bool drained = co_await job->drainAcks(scope);
    if (scope.stopped()) {
        co_return job->stoppedOutcome();
    }
    if (!drained) {
        co_return TransferOutcome::failed(TransferFailure::ackTimeout);
    }
    const bool written = co_await m_parts.link.send(peerId, std::move(completion));
    if (!job->isCurrent(generation)) {
        co_return job->stoppedOutcome();
    }
    if (!written) {
        co_return failedUnlessStopped(*job, scope, TransferFailure::completeSendFailed);
    }
    // The peer took the whole transfer: the link is known to work.
    m_parts.connections.markPeerConnected(peerId);
    if (!job->complete()) {
        co_return job->stoppedOutcome();
    }
    job->recordStatus(m_parts.conversations, TransferStatus::sent);
    co_return TransferOutcome::completed();
}

void SendLoop::fail(const OutgoingTransfer& job, TransferFailure failure, bool announced) {
    if (!announced) {
        // Nothing reached the peer: it has nothing to stop.
        job.recordStatus(m_parts.conversations, TransferStatus::failed);
        return;
    }
    job.recordStatus(m_parts.conversations, TransferStatus::failed, shownFailureReason(failure));
    // The receiver stops too, and a dead socket is noticed.
    m_lifetime.start(sendReceiveFailed(m_parts.link, job.peerId(), job.id()));
    m_lifetime.start(m_parts.connections.markDisconnectedIfSocketDead(job.peerId()));
}

} // namespace vantrel
