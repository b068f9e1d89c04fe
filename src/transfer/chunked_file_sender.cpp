/*
 * Sends one file to a peer by preparing a run of the shared send loop and tidying up after it. A
 * first send measures the file on disk, brings the stored message up to date, adds a job to the
 * outgoing table and hands the loop a source, a start packet and a completion packet. The loop's
 * outcome decides what follows: a completed job leaves the table and its message is finalized,
 * while after another outcome this code leaves the job where it is.
 */
#include "transfer/chunked_file_sender.h"

#include <utility>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link_packets.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/media_previews.h"
#include "transfer/chunk_source.h"
#include "transfer/outgoing_queue.h"
#include "transfer/send_loop.h"
#include "transfer/transfer_context.h"

Q_LOGGING_CATEGORY(lcChunkedSender, "vantrel.transfer.chunked.send")

namespace vantrel {

// ---- Sender

ChunkedFileSender::ChunkedFileSender(Parts parts, OutgoingTransfers& jobs, OutgoingQueue& queue,
                                     SendLoop& loop)
    : m_parts(std::move(parts)), m_jobs(jobs), m_queue(queue), m_loop(loop) {}

const ChunkedTransferTimings& ChunkedFileSender::timings() const {
    return m_loop.timings();
}

ChunkedFileSender::~ChunkedFileSender() {
    // Must come before abandon() below: a loop it wakes has to find the lifetime already over.
    m_lifetime.end();
    // Loops waiting on a window wake, find the sender gone and end.
    for (const std::shared_ptr<OutgoingTransfer>& job : m_jobs.all()) {
        // The table can hold jobs of other kinds, and those are not this sender's to abandon.
        if (job->kind() == OutgoingTransfer::Kind::file) {
            job->abandon();
        }
    }
}

// The early returns all come before the job is added, so a send that ends there leaves nothing in
// the table to resume.
OwnedTask<TransferOutcome> ChunkedFileSender::sendFileInChunks(std::string peerId, SelectedTransferFile file,
                                                               TransferKind kind, std::string messageId) {
    // The real length wins over the selection's: exactly that much is announced and read.
    const QFileInfo info(QString::fromStdString(file.path));
    // A missing path and a directory count as 0, like an empty file, so all three end in the
    // failure below.
    const std::int64_t length = info.exists() && info.isFile() ? info.size() : 0;
    if (length < 1) {
        m_queue.addFailedFileMessage(peerId, file, kind, messageId);
        co_return TransferOutcome::failed(TransferFailure::fileUnreadable);
    }
    // The start packet takes its size from this field. A file selected at 5,000 bytes that has
    // since grown to 6,000 is announced as 6,000.
    file.bytes = length;
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> message = conversations.messageFor(peerId, messageId);
    if (!message) {
        // Deleted while it waited on the send chain: nothing is sent, the file is recorded as failed.
        m_queue.addFailedFileMessage(peerId, file, kind, messageId);
        co_return TransferOutcome::cancelled();
    }
    if (message->status != TransferStatus::sending || m_jobs.findFile(peerId, messageId)) {
        // Paused while it waited on the send chain (the user's resume starts it), or already started
        // by such a resume: this turn sends nothing.
        co_return TransferOutcome::stopped();
    }
    TransferMessage::Changes changes;
    changes.status = TransferStatus::sending;
    changes.bytes = length;
    changes.localPath = readableOutgoingLocalPath(file);
    changes.sourcePath = persistedSourcePath(file);
    changes.sourceBookmark = persistedSourceBookmark(file);
    const TransferMessage sending = message->copyWith(changes);
    conversations.replaceMessage(peerId, messageId, sending);
    m_parts.records.startSave();
    m_parts.records.notify();
    if (kind == TransferKind::image || kind == TransferKind::video) {
        // Started but not awaited, so making the preview does not hold back the first packet.
        m_lifetime.start(m_parts.previews.ensureMediaPreviewCached(sending, file.path));
    }

    std::shared_ptr<OutgoingTransfer> job =
        OutgoingTransfer::forFile(peerId, messageId, file, kind, message->timestamp);
    // There is no co_await between the findFile() check and this line; one added there would let a
    // resume start a second job for the same message.
    m_jobs.add(job);
    co_return co_await sendChunkedFileTransfer(std::move(job));
}

OwnedTask<TransferOutcome> ChunkedFileSender::sendChunkedFileTransfer(std::shared_ptr<OutgoingTransfer> job,
                                                                      bool skipStart) {
    // Lives in this coroutine's frame, which lasts until the awaited run below is over.
    SingleFileSource source(job->file().path, job->totalBytes());
    SendLoop::Run run{source, nullptr, FileCompletePacket{job->id()}};
    // With skipStart the run gets no announce step, for a peer that already knows the transfer.
    if (!skipStart) {
        run.announce = [this, job](std::function<bool()> stopped) {
            const SelectedTransferFile& file = job->file();
            PeerPacket start = FileStartPacket{job->id(), job->messageKind(), file.name, file.bytes, job->timestamp()};
            return m_loop.announceWithRetries(job->peerId(), std::move(start),
                                              SendLoop::FirstFailure::markLinkDown, std::move(stopped));
        };
    }
    const TransferOutcome outcome = co_await m_loop.run(job, std::move(run));
    if (outcome.isFailed()) {
        // Not a transfer-log line: the chunked sender logs only its acknowledgement events.
        qCWarning(lcChunkedSender) << "Chunked send failed:" << QString::fromStdString(job->id())
                                   << failureName(*outcome.failure).data();
    } else if (outcome.isCompleted()) {
        co_await finishCompleted(job);
    }
    co_return outcome;
}

OwnedTask<> ChunkedFileSender::finishCompleted(std::shared_ptr<OutgoingTransfer> job) {
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    // Removed before anything is awaited, so a finished transfer cannot be found in the table
    // while its files are being tidied up.
    m_jobs.remove(job);
    if (const std::optional<TransferMessage> message = m_parts.records.conversations.messageFor(peerId, id)) {
        co_await m_queue.finalizeOutgoingMediaAfterSend(*message, job->file(), std::nullopt);
    } else {
        // The message was deleted meanwhile, so there is no record to finalize and just the
        // working copy is left to clean up.
        m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(job->file()));
    }
}

} // namespace vantrel
