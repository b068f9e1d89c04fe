#include "transfer/outgoing_transfer.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QLoggingCategory>

#include "state/conversations.h"
#include "transfer/announced_file_reader.h"
#include "transfer/chunk_source.h"
#include "transfer/transfer_context.h"

Q_LOGGING_CATEGORY(lcOutgoingTransfer, "vantrel.transfer.outgoing")

namespace vantrel {

std::shared_ptr<OutgoingTransfer> OutgoingTransfer::forFile(std::string peerId, std::string id,
                                                            SelectedTransferFile file, TransferKind messageKind,
                                                            DateTime timestamp) {
    std::shared_ptr<OutgoingTransfer> job(new OutgoingTransfer(Kind::file, std::move(peerId), std::move(id)));
    job->m_totalBytes = file.bytes;
    job->m_file = std::move(file);
    job->m_messageKind = messageKind;
    job->m_timestamp = timestamp;
    return job;
}

std::shared_ptr<OutgoingTransfer> OutgoingTransfer::forFolder(std::string peerId, std::string id,
                                                              std::int64_t totalBytes) {
    std::shared_ptr<OutgoingTransfer> job(new OutgoingTransfer(Kind::folder, std::move(peerId), std::move(id)));
    job->m_totalBytes = totalBytes;
    job->m_messageKind = TransferKind::folderZip;
    return job;
}

TransferOutcome OutgoingTransfer::stoppedOutcome() const {
    switch (m_state) {
    case State::refused:
        return TransferOutcome::refused();
    case State::cancelled:
        return TransferOutcome::cancelled();
    case State::sending:
    case State::paused:
    case State::completed:
        break;
    }
    return TransferOutcome::stopped();
}

// ---- Send loop

std::optional<std::uint64_t> OutgoingTransfer::beginLoop() {
    if (m_running) {
        return std::nullopt;
    }
    m_running = true;
    m_chunks.acks.release();
    m_chunks.sinceFlush = 0;
    return ++m_generation;
}

bool OutgoingTransfer::endLoop(std::uint64_t generation) {
    if (!isCurrent(generation)) {
        return false;
    }
    m_running = false;
    return true;
}

// ---- Chunks

OwnedTask<std::optional<TransferFailure>> OutgoingTransfer::sendChunks(ChunkPump& pump,
                                                                       const ChunkAckWindow::Scope& scope,
                                                                       ChunkSource& source,
                                                                       TaskLifetime::Guard) {
    // One chunk at a time: memory does not grow with the file.
    std::vector<std::uint8_t> chunk;
    std::int64_t entryEnd = 0;
    for (std::size_t index = 0; index < source.entryCount(); ++index) {
        const ChunkSource::Entry& entry = source.entry(index);
        const std::int64_t entryStart = std::exchange(entryEnd, entryEnd + entry.bytes);
        if (m_chunks.sentBytes > entryStart && m_chunks.sentBytes >= entryEnd) {
            continue; // sent before this run (a resume)
        }
        if (scope.stopped()) {
            co_return std::nullopt;
        }
        m_entryIndex = static_cast<std::int64_t>(index);
        if (const std::optional<TransferFailure> failure = co_await source.enterEntry(index)) {
            co_return failure;
        }
        AnnouncedFileReader reader(entry.path, entry.bytes);
        if (const std::optional<TransferFailure> failure = reader.open(m_chunks.sentBytes - entryStart)) {
            qCWarning(lcOutgoingTransfer) << "Send stopped opening" << QString::fromStdString(entry.path)
                                          << failureName(*failure).data() << reader.errorString();
            m_readError = reader.errorString().toStdString();
            co_return failure;
        }
        while (!reader.atEnd()) {
            if (scope.stopped()) {
                source.entryStopped(index);
                co_return std::nullopt;
            }
            if (const std::optional<TransferFailure> failure = reader.readChunk(chunk)) {
                qCWarning(lcOutgoingTransfer) << "Send stopped reading" << QString::fromStdString(entry.path)
                                              << failureName(*failure).data() << reader.errorString();
                m_readError = reader.errorString().toStdString();
                co_return failure;
            }
            const ChunkPump::Step step =
                co_await sendChunk(pump, scope, std::span<const std::uint8_t>(chunk));
            switch (step) {
            case ChunkPump::Step::sent:
                break;
            case ChunkPump::Step::stopped:
                source.entryStopped(index);
                co_return std::nullopt; // the caller sees the job's state
            case ChunkPump::Step::writeFailed:
                co_return TransferFailure::chunkSendFailed;
            case ChunkPump::Step::ackTimeout:
                co_return TransferFailure::ackTimeout;
            }
        }
        if (scope.stopped()) {
            co_return std::nullopt;
        }
        source.entrySent(index);
    }
    co_return std::nullopt;
}

OwnedTask<ChunkPump::Step> OutgoingTransfer::sendChunk(ChunkPump& pump, const ChunkAckWindow::Scope& scope,
                                                       std::span<const std::uint8_t> bytes) {
    ChunkPump::Progress progress{m_totalBytes, std::nullopt};
    if (m_kind == Kind::file) {
        progress.fileName = m_file.name;
    }
    return pump.send(m_chunks, scope, progress, bytes);
}

OwnedTask<bool> OutgoingTransfer::drainAcks(const ChunkAckWindow::Scope& scope) {
    return m_chunks.acks.drain(scope);
}

bool OutgoingTransfer::acknowledge(std::int64_t chunkIndex) {
    return m_chunks.acks.acknowledge(chunkIndex);
}

// ---- Transitions

void OutgoingTransfer::pause() {
    if (m_state == State::sending) {
        m_state = State::paused;
    }
    m_chunks.acks.release();
}

void OutgoingTransfer::cancel() {
    if (m_state == State::sending || m_state == State::paused) {
        m_state = State::cancelled;
    }
    if (m_resumeAnswer && !m_resumeAnswer->isReady()) {
        m_resumeAnswer->setValue(m_chunks.sentBytes);
    }
    m_chunks.acks.release();
}

void OutgoingTransfer::refuse() {
    if (m_state != State::completed) {
        m_state = State::refused;
    }
    m_chunks.acks.release();
}

bool OutgoingTransfer::interrupt() {
    if (m_state != State::sending && m_state != State::paused) {
        return false;
    }
    if (m_kind == Kind::folder) {
        m_state = State::cancelled;
    } else {
        m_state = State::paused;
        // A new loop may start at once; the old one is no longer current when it wakes.
        m_running = false;
    }
    m_chunks.acks.release();
    return true;
}

bool OutgoingTransfer::complete() {
    if (m_state != State::sending && m_state != State::paused) {
        return false;
    }
    m_state = State::completed;
    return true;
}

void OutgoingTransfer::abandon() {
    if (m_state == State::sending || m_state == State::paused) {
        m_state = State::cancelled;
    }
    m_chunks.acks.release();
}

// ---- Resume

void OutgoingTransfer::restartAt(std::int64_t offset) {
    m_chunks.restartAt(std::clamp<std::int64_t>(offset, 0, m_totalBytes));
}

bool OutgoingTransfer::resumeFrom(std::int64_t offset) {
    if (!canResume()) {
        return false;
    }
    m_state = State::sending;
    restartAt(offset);
    return true;
}

SharedResult<std::int64_t> OutgoingTransfer::resumeAnswer() {
    if (!m_resumeAnswer || m_resumeAnswer->isReady()) {
        m_resumeAnswer = SharedResult<std::int64_t>();
    }
    return *m_resumeAnswer;
}

void OutgoingTransfer::abandonResumeAnswer(const char* why) {
    if (std::optional<SharedResult<std::int64_t>> answer = std::exchange(m_resumeAnswer, std::nullopt);
        answer && !answer->isReady()) {
        answer->setException(std::make_exception_ptr(std::runtime_error(why)));
    }
}

bool OutgoingTransfer::acceptResumeOffset(std::int64_t offset) {
    if (!canResume()) {
        return false;
    }
    restartAt(offset);
    m_state = State::sending;
    if (std::optional<SharedResult<std::int64_t>> answer = std::exchange(m_resumeAnswer, std::nullopt);
        answer && !answer->isReady()) {
        answer->setValue(m_chunks.sentBytes);
    }
    return true;
}

// ---- Message record

void OutgoingTransfer::recordStatus(Conversations& conversations, TransferStatus status,
                                    std::optional<TransferFailureReason> failureReason) const {
    conversations.updateMessageStatus(m_peerId, m_id, status,
                                      status == TransferStatus::sent ? m_totalBytes : m_chunks.sentBytes,
                                      failureReason);
}

// ---- The table

std::shared_ptr<OutgoingTransfer> OutgoingTransfers::find(const std::string& peerId, const std::string& id) const {
    const auto found = m_jobs.find(transferKey(peerId, id));
    return found == m_jobs.end() ? nullptr : found->second;
}

std::shared_ptr<OutgoingTransfer> OutgoingTransfers::findFile(const std::string& peerId, const std::string& id) const {
    std::shared_ptr<OutgoingTransfer> job = find(peerId, id);
    return job && job->kind() == OutgoingTransfer::Kind::file ? job : nullptr;
}

void OutgoingTransfers::add(std::shared_ptr<OutgoingTransfer> job) {
    std::string key = transferKey(job->peerId(), job->id());
    m_jobs.insert_or_assign(std::move(key), std::move(job));
}

void OutgoingTransfers::remove(const std::shared_ptr<OutgoingTransfer>& job) {
    const auto found = m_jobs.find(transferKey(job->peerId(), job->id()));
    if (found != m_jobs.end() && found->second == job) {
        m_jobs.erase(found);
    }
}

std::vector<std::shared_ptr<OutgoingTransfer>> OutgoingTransfers::of(const std::string& peerId) const {
    std::vector<std::shared_ptr<OutgoingTransfer>> jobs;
    for (const auto& [key, job] : m_jobs) {
        if (job->peerId() == peerId) {
            jobs.push_back(job);
        }
    }
    return jobs;
}

std::vector<std::shared_ptr<OutgoingTransfer>> OutgoingTransfers::all() const {
    std::vector<std::shared_ptr<OutgoingTransfer>> jobs;
    jobs.reserve(m_jobs.size());
    for (const auto& [key, job] : m_jobs) {
        jobs.push_back(job);
    }
    return jobs;
}

} // namespace vantrel
