/*
 * Pauses and resumes chunked file transfers, whether the user or the peer asks for it. Each
 * operation looks up the live job in the outgoing or incoming table, changes its state, records
 * the status in the conversation and, where the other side must know, sends a pause or resume
 * packet. For a resume the receiver's byte count decides where the file continues, so an outgoing
 * resume sends its offset and then waits for the peer's answer. Conversations and jobs can change
 * during any co_await, which is why messages and jobs are looked up or checked again after one.
 */
#include "transfer/transfer_pause_resume.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "transfer/chunked_file_receiver.h"
#include "transfer/chunk_rules.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/incoming_transfer.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_context.h"
#include "utils/clock.h"

namespace vantrel {

namespace {

// An empty string counts as no payload, the same as an absent one.
bool hasPayload(const std::optional<std::string>& payload) {
    return payload && !payload->empty();
}

} // namespace

// The tables, sender and receiver are kept as references, so they must outlive this object.
TransferPauseResume::TransferPauseResume(Parts parts, OutgoingTransfers& outgoing,
                                         IncomingTransfers& incoming, ChunkedFileSender& sender,
                                         ChunkedFileReceiver& receiver)
    : m_parts(std::move(parts)), m_outgoing(outgoing), m_incoming(incoming), m_sender(sender), m_receiver(receiver) {}

TransferPauseResume::~TransferPauseResume() {
    // Stops the sends started by resumeOutgoingChunkedTransfer and other bound coroutines before
    // the members they use are destroyed.
    m_lifetime.end();
}

bool TransferPauseResume::isChunkedTransferMessage(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard ||
        message.kind == TransferKind::folderZip) {
        return false;
    }
    // A missing size counts as 0 and so fails the test, as does a size of exactly kInlineLimit;
    // one byte more passes. The last condition asks for a trace of a file on this side: a path, or
    // a count of bytes moved, where a count of 0 is enough.
    return message.attachments.empty() && !hasPayload(message.payloadBase64) &&
           message.bytes.value_or(0) > SendOperations::kInlineLimit &&
           (message.localPath.has_value() || message.transferredBytes.has_value());
}

bool TransferPauseResume::canPauseTransfer(const TransferMessage& message) {
    return (message.status == TransferStatus::sending || message.status == TransferStatus::receiving) &&
           isChunkedTransferMessage(message);
}

// Failed transfers qualify as well as paused ones, so a resume that ends in failed can be tried
// again.
bool TransferPauseResume::canResumeTransfer(const TransferMessage& message) {
    return (message.status == TransferStatus::paused || message.status == TransferStatus::failed) &&
           isChunkedTransferMessage(message);
}

bool TransferPauseResume::hasOutgoingChunked(const std::string& peerId, const std::string& transferId) const {
    return m_outgoing.findFile(peerId, transferId) != nullptr;
}

// Polls until the job's current run has ended or the time limit is reached. The job is held by
// value, so it stays alive through the waits even if it leaves the table. With a limit of 100 ms
// and a step of 30 ms, the checks would fall at about 0, 30, 60, 90 and 120 ms, so the wait can
// overrun by about one step.
OwnedTask<bool> TransferPauseResume::waitForOutgoingIdle(std::shared_ptr<OutgoingTransfer> job) {
    Clock& clock = m_parts.clock;
    const ChunkedTransferTimings timings = m_sender.timings();
    const std::int64_t deadline = clock.monotonicMilliseconds() + timings.idleWaitLimit.count();
    while (job->isRunning() && clock.monotonicMilliseconds() < deadline) {
        co_await clock.delay(timings.idlePollStep);
    }
    // Asked once more after the loop, so a run that ended during the last delay still counts as
    // idle.
    co_return !job->isRunning();
}

OwnedTask<> TransferPauseResume::storeStatus(TransferMessage fallback, TransferStatus status,
                                             std::int64_t transferredBytes) {
    Conversations& conversations = m_parts.records.conversations;
    // The caller's copy may be older than the conversation, so the stored message is taken as the
    // base and just the status and byte count are replaced. The caller's copy serves when no
    // stored message is found.
    const TransferMessage current = conversations.messageFor(fallback.contactId, fallback.id).value_or(fallback);
    conversations.replaceMessage(fallback.contactId, fallback.id,
                                 current.copyWith({.status = status, .transferredBytes = transferredBytes}));
    // The new status is already in the conversation when this suspends, so others see it during
    // the save; listeners are told after it.
    co_await m_parts.records.store.save();
    m_parts.records.notify();
}

// Waiting for a run to end takes time, in which the job may have been resumed, cancelled or
// finished. Writing paused without looking at its state would overwrite that newer result.
void TransferPauseResume::recordPausedUnlessMovedOn(const OutgoingTransfer& job) {
    if (job.state() == OutgoingTransfer::State::paused) {
        job.recordStatus(m_parts.records.conversations, TransferStatus::paused);
    }
}

// ---- The user's pause and resume

OwnedTask<bool> TransferPauseResume::pauseTransfer(TransferMessage message) {
    if (!canPauseTransfer(message)) {
        co_return false;
    }
    const std::string peerId = message.contactId;
    const std::string id = message.id;
    if (message.direction == TransferDirection::outgoing) {
        const std::shared_ptr<OutgoingTransfer> job = m_outgoing.findFile(peerId, id);
        if (!job) {
            // Still waiting for its turn behind the peer's other sends, or for the connection (it shows
            // "sending" then): it is held paused, its turn sends nothing, and the user's resume starts
            // it. The peer has not heard of it, so nothing is sent to it, and the message keeps no
            // count of bytes moved, which tells its resume so.
            m_parts.records.conversations.updateMessageStatus(peerId, id, TransferStatus::paused);
            co_await m_parts.records.store.save();
            m_parts.records.notify();
            co_return true;
        }
        // Paused before the packet is sent, so the send loop is told to stop without waiting for
        // the link. The result of the send is not looked at: the pause holds here even if the peer
        // could not be told.
        job->pause();
        PeerPacket pause = FilePausePacket{id};
        co_await m_parts.link.send(peerId, std::move(pause));
        co_await waitForOutgoingIdle(job);
        recordPausedUnlessMovedOn(*job);
        co_return true;
    }
    const std::shared_ptr<IncomingTransfer> job =
        m_incoming.find(transferKey(peerId, id), IncomingTransfer::Kind::file);
    // Unlike an outgoing message, an incoming one without a live job cannot be paused here, and
    // its status is left alone.
    if (!job) {
        co_return false;
    }
    // Held here: chunks in flight are still written and acknowledged, and the transfer stays paused.
    job->holdHere();
    PeerPacket pause = FilePausePacket{id};
    co_await m_parts.link.send(peerId, std::move(pause));
    // Compares the job itself and not just its presence, so a new job under the same key does not
    // pass for the one that was held.
    if (m_incoming.find(transferKey(peerId, id), IncomingTransfer::Kind::file) != job) {
        co_return false; // it ended meanwhile (completed, failed or cancelled): nothing is left to hold
    }
    // The byte count is read after the packet was sent, so chunks written in the meantime are
    // included in the stored number.
    co_await storeStatus(message, TransferStatus::paused, job->receivedBytes());
    co_return true;
}

OwnedTask<bool> TransferPauseResume::resumeTransfer(TransferMessage message) {
    if (!canResumeTransfer(message)) {
        co_return false;
    }
    const std::string peerId = message.contactId;
    // Checked before anything is changed: without a connection the message keeps its paused or
    // failed status.
    const bool connected = co_await m_parts.connections.ensureConnected(peerId);
    if (!connected) {
        co_return false;
    }
    // The user may have deleted, cancelled or resumed it while the connection was checked: only a
    // message that is still there and resumable goes on, as it is now.
    std::optional<TransferMessage> current = m_parts.records.conversations.messageFor(peerId, message.id);
    if (!current || !canResumeTransfer(*current)) {
        co_return false;
    }
    if (current->direction == TransferDirection::incoming) {
        co_return co_await resumeIncoming(std::move(*current));
    }
    co_return co_await resumeOutgoing(std::move(*current));
}

OwnedTask<bool> TransferPauseResume::resumeIncoming(TransferMessage message) {
    const std::string peerId = message.contactId;
    const std::string id = message.id;
    std::shared_ptr<IncomingTransfer> job = m_incoming.find(transferKey(peerId, id), IncomingTransfer::Kind::file);
    if (!job) {
        // Without a live job the partial file is the starting point, so a message that names no
        // path cannot be resumed.
        if (!message.localPath || message.localPath->empty()) {
            co_return false;
        }
        job = m_receiver.reopenOrCreate(message);
        if (!job) {
            co_return false;
        }
    }
    // The job is receiving again before the peer is told, so it is ready when the first chunks
    // come in answer.
    job->resume();
    job->recordStatus(m_parts.records.conversations, TransferStatus::receiving);
    // Carries the bytes this side holds: with 3,000,000 received, the peer is asked to continue at
    // offset 3,000,000.
    PeerPacket resume = FileResumePacket{id, job->receivedBytes()};
    co_await m_parts.link.send(peerId, std::move(resume));
    co_return true;
}

// Restarts a transfer of which nothing was sent, or asks the peer to continue one that was under
// way. The meaning of true differs: after a restart the file was completed, after a continued one
// the peer answered and the job was not cancelled, while the sending itself may still be going on.
OwnedTask<bool> TransferPauseResume::resumeOutgoing(TransferMessage message) {
    const std::string peerId = message.contactId;
    const std::string id = message.id;
    std::shared_ptr<OutgoingTransfer> job = m_outgoing.findFile(peerId, id);
    // Noted before the job is replaced below, because afterwards a rebuilt job looks like one that
    // was live all along.
    const bool rebuilt = !job;
    if (!job) {
        // After a restart, or paused before its turn: rebuilt from the stored message.
        if (!message.localPath || !message.fileName || !message.bytes) {
            co_return false;
        }
        job = OutgoingTransfer::forFile(peerId, id,
                                        SelectedTransferFile{*message.localPath, *message.fileName, *message.bytes,
                                                             false, {}, {}},
                                        message.kind, message.timestamp);
        // The job must be in the table before the peer is contacted, since
        // resumeOutgoingChunkedTransfer finds it there by peer and id.
        m_outgoing.add(job);
    }
    // The stored count takes precedence over the job's own, which is used when the message has
    // none.
    if (!job->resumeFrom(message.transferredBytes.value_or(job->sentBytes()))) {
        co_return false;
    }

    // Nothing was sent: it starts from scratch, announced again. Paused before its turn, the peer never
    // heard of it and could not answer a "fileResume". A transfer that was under way keeps its count of
    // bytes moved (0 included) and is resumed, so the peer continues into the file it holds.
    const bool neverStarted = rebuilt && message.status == TransferStatus::paused && !message.transferredBytes;
    // Examples, with the job at 0 bytes: a failed message restarts, and so does a rebuilt paused
    // one without a stored count. A paused one with a stored count of 0 goes on to the resume
    // request below. A failed one at 500,000 bytes does so too.
    if ((message.status == TransferStatus::failed || neverStarted) && job->sentBytes() < 1) {
        co_await storeStatus(message, TransferStatus::sending, 0);
        if (m_parts.records.isWithdrawn(peerId, id)) {
            co_return false; // cancelled or deleted while the status was saved
        }
        const TransferOutcome outcome = co_await m_sender.sendChunkedFileTransfer(job);
        co_return outcome.isCompleted();
    }

    // Taken before the first wait below, so an answer that arrives while the status is saved or
    // the packet is sent finds the waiter in place.
    SharedResult<std::int64_t> waiter = job->resumeAnswer();
    const std::int64_t offset = job->sentBytes();
    co_await storeStatus(message, TransferStatus::sending, offset);
    if (m_parts.records.isWithdrawn(peerId, id)) {
        job->abandonResumeAnswer("resume withdrawn");
        co_return false; // cancelled or deleted while the status was saved
    }
    PeerPacket resume = FileResumePacket{id, offset};
    const bool notified = co_await m_parts.link.send(peerId, std::move(resume));
    Conversations& conversations = m_parts.records.conversations;
    if (!notified) {
        // No answer can be expected to a request that was not sent, so the wait is given up at
        // once and the message becomes failed, from which the user can try again.
        job->abandonResumeAnswer("resume notify failed");
        job->recordStatus(conversations, TransferStatus::failed);
        co_return false;
    }
    const std::chrono::milliseconds limit = m_sender.timings().resumeAnswerTimeout;
    const bool answered = co_await settledWithin(m_parts.clock, limit, waiter);
    // A settled wait alone does not mean success, so a job cancelled in the meantime still reports
    // false.
    if (answered) {
        co_return !job->isCancelled();
    }
    // Settled here so the time-out's watcher ends; a late answer still resumes the send.
    job->abandonResumeAnswer("resume answer timed out");
    // A cancelled job keeps the status its cancellation gave it instead of being shown as failed.
    if (!job->isCancelled()) {
        job->recordStatus(conversations, TransferStatus::failed);
    }
    co_return false;
}

// ---- The peer's pause and resume

OwnedTask<> TransferPauseResume::pauseOutgoingTransferFromPeer(std::string peerId, FileTransferEvent event) {
    const std::string id = event.id;
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
    // A pause for an unknown, incoming or already ended message is ignored, so a late packet
    // cannot bring a finished transfer back to paused.
    if (!message || message->direction != TransferDirection::outgoing || !isUnfinishedTransfer(message->status)) {
        co_return;
    }
    const std::shared_ptr<OutgoingTransfer> job = m_outgoing.findFile(peerId, id);
    if (!job) {
        conversations.updateMessageStatus(peerId, id, TransferStatus::paused);
        co_return;
    }
    job->pause();
    // No packet goes back, as the peer asked for the pause itself. The status is written once the
    // run has ended or the wait has run out, and only if the job is still paused.
    co_await waitForOutgoingIdle(job);
    recordPausedUnlessMovedOn(*job);
}

OwnedTask<bool> TransferPauseResume::resumeOutgoingChunkedTransfer(std::string peerId, std::string transferId,
                                                                   std::int64_t offset) {
    const std::shared_ptr<OutgoingTransfer> job = m_outgoing.findFile(peerId, transferId);
    // Needs a live job: a transfer is rebuilt from its message in resumeOutgoing, not here.
    if (!job) {
        co_return false;
    }
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, transferId);
    if (!message || !isUnfinishedTransfer(message->status)) {
        co_return false;
    }
    // A run still in progress has to end before another is started on the same job, or two loops
    // would send from it at once. If it does not become idle in time, the request is refused.
    if (job->isRunning()) {
        job->pause();
        const bool idle = co_await waitForOutgoingIdle(job);
        if (!idle) {
            co_return false;
        }
    }
    // The job judges the peer's offset, and a refused one leaves the stored message untouched.
    if (!job->acceptResumeOffset(offset)) {
        co_return false;
    }
    // Read again because the wait above may have let the message change; the earlier copy served
    // just for the check.
    const std::optional<TransferMessage> stored = conversations.messageFor(peerId, transferId);
    if (stored) {
        conversations.replaceMessage(peerId, transferId,
                                     stored->copyWith({.status = TransferStatus::sending,
                                                       .transferredBytes = job->sentBytes()}));
    }
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    // Started and not awaited, so true means that sending was resumed, not that the file arrived.
    // The lifetime keeps the task and ends it with this object.
    m_lifetime.start(m_sender.sendChunkedFileTransfer(job, true));
    co_return true;
}

OwnedTask<> TransferPauseResume::pauseIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    const std::string id = event.id;
    Conversations& conversations = m_parts.records.conversations;
    if (const std::shared_ptr<IncomingTransfer> job =
            m_incoming.find(transferKey(peerId, id), IncomingTransfer::Kind::file)) {
        // Uses pause where the user's own pause uses holdHere: here it is the sender that stops.
        job->pause();
        job->recordStatus(conversations, TransferStatus::paused);
        co_return;
    }
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
    // Without a live job just the status is set, and a message that has failed or ended keeps the
    // status it has.
    if (message && message->direction == TransferDirection::incoming &&
        (message->status == TransferStatus::receiving || message->status == TransferStatus::paused)) {
        conversations.updateMessageStatus(peerId, id, TransferStatus::paused);
    }
}

OwnedTask<> TransferPauseResume::answerIncomingResumeRequest(std::string peerId, FileTransferEvent event) {
    const std::string id = event.id;
    Conversations& conversations = m_parts.records.conversations;
    std::shared_ptr<IncomingTransfer> job = m_incoming.find(transferKey(peerId, id), IncomingTransfer::Kind::file);
    if (!job) {
        const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
        if (!message || message->direction != TransferDirection::incoming || !isUnfinishedTransfer(message->status)) {
            co_return;
        }
        // The job can be gone, for instance after a restart, while the message is still
        // unfinished; it is then set up again from the message. If that fails, the peer gets no
        // answer.
        job = m_receiver.reopenOrCreate(*message);
        if (!job) {
            co_return;
        }
    }
    job->resume();
    // The peer's offset is not used: what this side really has decides.
    job->recordStatus(conversations, TransferStatus::receiving);
    // If the peer names offset 4096 while 3072 bytes are held here, the answer is 3072 and the
    // peer has to send from there.
    PeerPacket resume = FileResumePacket{id, job->receivedBytes()};
    co_await m_parts.link.send(peerId, std::move(resume));
}

} // namespace vantrel
