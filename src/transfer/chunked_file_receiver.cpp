/*
 * Takes a peer's file from its start event to a finished message: the start opens a file and
 * registers a job, chunks go to the chunk handler, and completion compares sizes before the
 * message becomes received or pending. The job table is the shared state, and a job is out of it
 * before its ending is processed, so later packets no longer find that attempt. Failures delete
 * the partial file, while interruptions keep it so that reopenOrCreate can continue from its
 * length. Saves run under the guard of m_lifetime, and refusals to the peer are started on it
 * without being awaited.
 */
#include "transfer/chunked_file_receiver.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "state/incoming_files.h"
#include "storage/file_utilities.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "transfer/incoming_chunk_handler.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_context.h"
#include "models/media_format_utils.h"
#include "utils/text_and_path.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcChunkedReceiver, "vantrel.transfer.chunked.receive")

namespace vantrel {

namespace {

// A new unique file for `name` in `folder`, opened for writing (created empty); nothing on any error.
std::optional<std::pair<std::string, std::unique_ptr<QFile>>> openUniqueFile(const std::string& folder,
                                                                            const std::string& name) {
    const std::optional<std::string> path = reservePeerNamedFile(folder, name);
    if (!path) {
        return std::nullopt;
    }
    auto sink = std::make_unique<QFile>(toQString(*path));
    // The reserved file is empty: it is opened without truncation, since a truncated file makes the
    // file system write all of it out when it is closed, keeping the event loop waiting for that long.
    if (!sink->open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The reservation already created the file, so a failed open removes it; otherwise an
        // empty file would stay behind under that name.
        QFile::remove(toQString(*path));
        return std::nullopt;
    }
    return std::make_pair(*path, std::move(sink));
}

} // namespace

ChunkedFileReceiver::ChunkedFileReceiver(Parts parts, IncomingTransfers& jobs, IncomingDispatch& dispatch,
                                         IncomingChunkHandler& chunks)
    : m_parts(std::move(parts)), m_jobs(jobs), m_dispatch(dispatch), m_chunks(chunks) {
    // The handler captures this, so the job table must outlive the receiver, whose destructor
    // takes the handler out again.
    m_jobs.setLetGoHandler(IncomingTransfer::Kind::file,
                           [this](std::shared_ptr<IncomingTransfer> job, IncomingTransfers::LetGo why) {
                               letGo(std::move(job), why);
                           });
}

ChunkedFileReceiver::~ChunkedFileReceiver() {
    // The handler goes first so that the table cannot call into an object being destroyed. The
    // lifetime ends next, which stops the coroutines tied to it, and the remaining files are
    // closed last.
    m_jobs.setLetGoHandler(IncomingTransfer::Kind::file, nullptr);
    m_lifetime.end();
    closeAll();
}

// ---- Start

OwnedTask<> ChunkedFileReceiver::startIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    // The fields are dereferenced below without another check. An event lacking one of them is
    // dropped without an answer to the peer.
    if (!event.kind || !event.fileName || !event.bytes || !event.timestamp) {
        co_return;
    }
    const std::string id = event.id;
    Conversations& conversations = m_parts.records.conversations;
    // Every later packet names the transfer by id: an id of one of our own outgoing messages, or a
    // negative size, is refused and leaves nothing behind.
    const std::optional<TransferMessage> existing = conversations.messageFor(peerId, id);
    if (existing && existing->direction == TransferDirection::outgoing) {
        refuseStart(peerId, id, "outgoing_id");
        co_return;
    }
    if (*event.bytes < 0) {
        refuseStart(peerId, id, "negative_size");
        co_return;
    }
    // Checked before anything is made or discarded: a refused start costs no file and no message.
    if (const std::optional<std::string_view> full =
            m_jobs.refusalOfNewJob(peerId, id, IncomingTransfer::Kind::file)) {
        refuseStart(peerId, id, *full);
        co_return;
    }
    const TransferKind kind = resolveOutgoingTransferKind(*event.kind, *event.fileName, false);
    const std::string key = transferKey(peerId, id);
    // A repeated start replaces an unfinished attempt: its job and partial file go before the new
    // file is opened, so one key never stands for two jobs.
    discardIncomingChunkedTransfer(key);

    const std::string folder = m_dispatch.incomingDirectoryFor(kind);
    // Carries the cause out of the try block, because C++ forbids co_await inside a catch handler
    // and the failure path has to await. Still empty after the block, it means the start
    // succeeded.
    std::optional<TransferFailureReason> failure;
    try {
        auto opened = openUniqueFile(folder, *event.fileName);
        if (!opened) {
            // Set before the throw, so the catch block keeps this more precise reason instead of
            // falling back to fileNotWritten.
            failure = receiveWriteFailureReason(folder, *event.bytes);
            throw std::runtime_error("Cannot open the receive file");
        }
        const std::shared_ptr<IncomingTransfer> job =
            IncomingTransfer::forFile(peerId, id, kind, *event.fileName, *event.bytes, opened->first,
                                      std::move(opened->second), *event.timestamp);
        // Registered before the save below suspends, so chunks arriving meanwhile already find
        // their job.
        m_jobs.add(job);

        // A record left by an earlier incoming attempt would otherwise stand beside the new one
        // under the same id.
        conversations.removeMessageRecord(peerId, id);
        const TransferMessage receiving = job->message(TransferStatus::receiving);
        conversations.appendMessage(receiving);
        m_parts.records.analytics.reportStarted(receiving);
        conversations.addConversationContact(peerId);
        conversations.countIncomingMessage(peerId);
        co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    } catch (const std::exception& error) {
        qCWarning(lcChunkedReceiver) << "Incoming chunked start failed:" << error.what();
        failure = failure.value_or(TransferFailureReason::fileNotWritten);
    }
    if (!failure) {
        co_return;
    }
    // After a repeated start whose file could not be opened, the earlier record is still there; no
    // second one is added, and the call at the end marks the existing one failed.
    if (!conversations.messageFor(peerId, id)) {
        // Nothing was recorded yet: the user still sees the file that could not be received, and why.
        TransferMessage message;
        message.id = id;
        message.contactId = peerId;
        message.kind = kind;
        message.direction = TransferDirection::incoming;
        message.timestamp = *event.timestamp;
        message.status = TransferStatus::failed;
        message.fileName = *event.fileName;
        message.bytes = *event.bytes;
        message.transferredBytes = 0;
        conversations.appendMessage(message);
        conversations.addConversationContact(peerId);
        conversations.countIncomingMessage(peerId);
    }
    // If the job was already added, this takes it out again and deletes its file; otherwise only
    // the message changes.
    co_await failIncomingChunkedTransfer(peerId, id, *failure);
}

// Leaves an existing job or message with this id as it is. The notice to the peer is started
// rather than awaited, so the caller can return at once.
void ChunkedFileReceiver::refuseStart(const std::string& peerId, const std::string& transferId,
                                      std::string_view reason) {
    m_parts.log.rx("file_start_refused", {{"reason", reason}}, peerId, transferId);
    qCWarning(lcChunkedReceiver) << "Refused fileStart:" << toQString(transferId) << toQString(reason);
    m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(peerId, transferId));
}

// ---- Chunk

OwnedTask<> ChunkedFileReceiver::appendIncomingChunkedTransfer(std::string peerId, FileTransferEvent event) {
    // Copied first, because the event is moved into the chunk handler and the failure path still
    // needs the id.
    const std::string id = event.id;
    const std::optional<IncomingChunkHandler::Failure> failure =
        co_await m_chunks.receive(peerId, std::move(event), IncomingTransfer::Kind::file);
    if (failure) {
        co_await failIncomingChunkedTransfer(peerId, id, failure->shown);
    }
}

// ---- Completion

OwnedTask<> ChunkedFileReceiver::completeIncomingChunkedTransfer(std::string peerId,
                                                                 FileTransferEvent event) {
    const std::string id = event.id;
    const std::string key = transferKey(peerId, id);
    const std::shared_ptr<IncomingTransfer> job = m_jobs.find(key, IncomingTransfer::Kind::file);
    if (!job) {
        m_chunks.answerOrphan(peerId, id, IncomingTransfer::Kind::file);
        co_return;
    }
    if (job->isPaused()) {
        // The sender paused: the job waits for a chunk or a resume.
        co_return;
    }
    // Taken before anything suspends, so a second end event for the same id cannot finish the file
    // twice. Closing writes out buffered bytes, without which the size read below could be too
    // small.
    m_jobs.take(key, IncomingTransfer::Kind::file);
    closeEnded(*job);
    const QFileInfo info(toQString(job->path()));
    // The value -1 keeps a missing file apart from an empty one: a transfer of 0 bytes whose file
    // is gone fails, since -1 differs from 0.
    const std::int64_t length = info.exists() ? info.size() : -1;
    // All three counts must agree. With 1000 bytes announced and 1000 received but only 900 on
    // disk, the transfer fails and its file is removed.
    if (length != job->totalBytes() || job->totalBytes() != job->receivedBytes()) {
        co_await markFailed(job, TransferFailureReason::arrivedIncomplete, true);
        co_return;
    }
    const bool pending = m_dispatch.requiresConfirmation(peerId);
    const TransferStatus status = pending ? TransferStatus::pending : TransferStatus::received;
    const TransferMessage finished = job->message(status);
    // The preview is awaited before the record is replaced, so the message does not show as
    // received until that step is over. A file still to be confirmed gets no preview here.
    if (!pending && (job->messageKind() == TransferKind::image || job->messageKind() == TransferKind::video)) {
        const std::string path = job->path();
        co_await m_parts.previews.ensureMediaPreviewCached(finished, path);
    }
    m_parts.records.conversations.replaceMessage(peerId, id, finished);
    // The peer hears the result only after this save step has finished.
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    m_dispatch.notifyPeerForIncomingResult(peerId, id, status);
}

// ---- Ends

OwnedTask<> ChunkedFileReceiver::failIncomingChunkedTransfer(std::string peerId, std::string transferId,
                                                             TransferFailureReason reason, bool notifyPeer) {
    // Taking the job decides who handles the failure: with a job, markFailed does all of it,
    // including the notice; without one, only the stored message is left to correct.
    if (std::shared_ptr<IncomingTransfer> job = m_jobs.take(transferKey(peerId, transferId), IncomingTransfer::Kind::file)) {
        co_await markFailed(std::move(job), reason, notifyPeer);
        co_return;
    }
    const std::optional<TransferMessage> message = m_parts.records.conversations.messageFor(peerId, transferId);
    // The direction check keeps an outgoing message with the same id from being marked failed.
    if (message && message->direction == TransferDirection::incoming) {
        m_parts.records.conversations.updateMessageStatus(peerId, transferId, TransferStatus::failed, std::nullopt, reason);
        m_parts.records.startSave();
    }
    if (notifyPeer) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(peerId, transferId));
    }
}

// Expects a job that is already out of the table. The partial file is deleted and the message
// loses its path, so a later reopenOrCreate has to begin with a new file at byte 0.
OwnedTask<> ChunkedFileReceiver::markFailed(std::shared_ptr<IncomingTransfer> job,
                                            TransferFailureReason reason, bool notifyPeer) {
    // Closed before removal, since some systems refuse to delete an open file.
    closeEnded(*job);
    QFile::remove(toQString(job->path()));
    TransferMessage failed = job->message(TransferStatus::failed);
    failed.localPath.reset();
    failed.failureReason = reason;
    m_parts.records.conversations.replaceMessage(job->peerId(), job->transferId(), failed);
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    // A refusal of the attempt that ended would stop the one that took its place meanwhile.
    if (notifyPeer && !m_jobs.isReopened(*job)) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(job->peerId(), job->transferId()));
    }
}

// Changes no message and tells the peer nothing; the start that calls it writes the new record
// itself. Without a job for the key it does nothing.
void ChunkedFileReceiver::discardIncomingChunkedTransfer(const std::string& key) {
    if (const std::shared_ptr<IncomingTransfer> job = m_jobs.take(key, IncomingTransfer::Kind::file)) {
        closeEnded(*job);
        QFile::remove(toQString(job->path()));
    }
}

// Callers rely on the file being closed when this returns, because they go on to measure it,
// delete it or leave it for a resume.
void ChunkedFileReceiver::closeEnded(IncomingTransfer& job) {
    job.closeFile();
    m_parts.log.clear(job.transferId());
}

int ChunkedFileReceiver::markPeerInterrupted(const std::string& peerId) {
    const std::vector<std::shared_ptr<IncomingTransfer>> interrupted = m_jobs.of(peerId, IncomingTransfer::Kind::file);
    for (const std::shared_ptr<IncomingTransfer>& job : interrupted) {
        // The loop runs over its own list, so taking jobs out of the table does not disturb it.
        // Each job leaves before its save starts, which frees the key for a resume while that save
        // is still running.
        m_jobs.take(transferKey(peerId, job->transferId()), IncomingTransfer::Kind::file);
        m_lifetime.start(markInterrupted(job, TransferFailureReason::connectionLost));
    }
    return static_cast<int>(interrupted.size());
}

// Called by the job table when it gives up a job itself. Eviction and stalling differ only in the
// log line; the user sees arrivedIncomplete for both, and the partial file stays.
void ChunkedFileReceiver::letGo(std::shared_ptr<IncomingTransfer> job, IncomingTransfers::LetGo why) {
    m_parts.log.rx("file_fail",
                   {{"reason", why == IncomingTransfers::LetGo::evicted ? "job_evicted" : "job_stalled"},
                    {"received", job->receivedBytes()},
                    {"total", job->totalBytes()}},
                   job->peerId(), job->transferId());
    // The job is moved only here, after the log line has read its counts and ids.
    m_lifetime.start(markInterrupted(std::move(job), TransferFailureReason::arrivedIncomplete));
}

OwnedTask<> ChunkedFileReceiver::markInterrupted(std::shared_ptr<IncomingTransfer> job,
                                                 TransferFailureReason reason) {
    closeEnded(*job);
    // The partial file and the path to it stay, so the transfer can be resumed from its length. A
    // paused transfer stays paused (the pause holds until a resume or a cancel), and the sender keeps
    // its own paused record.
    const TransferMessage* stored =
        m_parts.records.conversations.findMessage(job->peerId(), job->transferId());
    // Reduced to a bool before the record is replaced and the save suspends, as the pointer into
    // the store may not survive either. A missing record counts as not paused.
    const bool paused = stored != nullptr && stored->status == TransferStatus::paused;
    TransferMessage interrupted = job->message(paused ? TransferStatus::paused : TransferStatus::failed);
    if (!paused) {
        interrupted.failureReason = reason;
    }
    m_parts.records.conversations.replaceMessage(job->peerId(), job->transferId(), interrupted);
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    // The sender may have come back and resumed while the save ran: a refusal of the attempt that
    // ended would stop the resumed one.
    if (!paused && !m_jobs.isReopened(*job)) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(job->peerId(), job->transferId()));
    }
}

// Closes files only: partial files and message records stay as they are, and nothing is awaited,
// so it can run in the destructor after the lifetime has ended.
void ChunkedFileReceiver::closeAll() {
    for (const std::shared_ptr<IncomingTransfer>& job : m_jobs.takeAll(IncomingTransfer::Kind::file)) {
        job->closeFile();
    }
}

// ---- Reopening

std::shared_ptr<IncomingTransfer> ChunkedFileReceiver::reopenOrCreate(const TransferMessage& message) {
    // A resumed transfer has to pass the same admission check as a new one, before a file is
    // opened or created. Callers must expect null, here and from the other early returns below.
    if (const std::optional<std::string_view> full =
            m_jobs.refusalOfNewJob(message.contactId, message.id, IncomingTransfer::Kind::file)) {
        m_parts.log.rx("resume_refused", {{"reason", *full}}, message.contactId, message.id);
        return nullptr;
    }
    std::shared_ptr<IncomingTransfer> job;
    if (message.localPath && !message.localPath->empty()) {
        // Continue from what is really on disk, not from the stored count.
        const QFileInfo info(toQString(*message.localPath));
        // A stored count of 786432 with 524288 bytes on disk gives the job 524288 as its starting
        // length. A missing file counts as 0, and the open below creates it anew.
        const std::int64_t length = info.exists() ? info.size() : 0;
        auto sink = std::make_unique<QFile>(toQString(*message.localPath));
        // Append matters here: WriteOnly alone would truncate the file and lose the bytes to be
        // continued.
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Append)) {
            return nullptr;
        }
        // Without a stored size, the length on disk also serves as the total.
        job = IncomingTransfer::forFile(message.contactId, message.id, message.kind,
                                        message.fileName.value_or(m_parts.texts("unnamed")),
                                        message.bytes.value_or(length), *message.localPath, std::move(sink),
                                        message.timestamp, length);
    } else {
        // With no path the file starts again from nothing, which needs a name and a positive size.
        // A missing size counts as 0 and is turned down too.
        if (message.bytes.value_or(0) <= 0 || message.fileName.value_or("").empty()) {
            return nullptr;
        }
        auto opened = openUniqueFile(m_dispatch.incomingDirectoryFor(message.kind), *message.fileName);
        if (!opened) {
            return nullptr;
        }
        job = IncomingTransfer::forFile(message.contactId, message.id, message.kind, *message.fileName,
                                        *message.bytes, opened->first, std::move(opened->second), message.timestamp);
        // The new file is empty, so the record gets its path and a count of 0 in place of the old
        // progress. The branch above leaves the record unchanged.
        m_parts.records.conversations.replaceMessage(
            message.contactId, message.id,
            message.copyWith({.status = TransferStatus::receiving, .localPath = job->path(), .transferredBytes = 0}));
    }
    // Added only once its file is open, so none of the early returns leaves a job behind.
    m_jobs.add(job);
    return job;
}

} // namespace vantrel
