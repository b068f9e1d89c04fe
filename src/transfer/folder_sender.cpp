#include "transfer/folder_sender.h"

#include <exception>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include <QLoggingCategory>
#include <QString>

#include "models/enum_names.h"
#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state/storage_statistics.h"
#include "transfer/announced_file_reader.h"
#include "transfer/chunk_rules.h"
#include "transfer/outgoing_queue.h"
#include "transfer/transfer_context.h"
#include "utils/clock.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcFolderSender, "vantrel.transfer.folder.send")

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The path below the root as the wire carries it: "/"-separated, no leading separator.
std::string relativePathOf(const std::string& path, const std::string& rootPath) {
    std::string relative = path.size() > rootPath.size() ? path.substr(rootPath.size()) : std::string();
    const std::size_t start = relative.find_first_not_of("/\\");
    relative = start == std::string::npos ? std::string() : relative.substr(start);
    for (char& c : relative) {
        if (c == '\\') {
            c = '/';
        }
    }
    return relative;
}

void addEntry(const fs::directory_entry& entry, const std::string& rootPath, std::vector<FolderEntry>& entries) {
    const std::string path = entry.path().string();
    const std::string relative = relativePathOf(path, rootPath);
    std::error_code error;
    const std::uintmax_t length = entry.file_size(error);
    if (relative.empty() || error) {
        return;
    }
    entries.push_back({path, relative, static_cast<std::int64_t>(length)});
}

// Regular files only: links are skipped (never followed), folders are entered by the caller.
bool isPlainFile(const fs::directory_entry& entry) {
    std::error_code error;
    return !entry.is_symlink(error) && entry.is_regular_file(error) && !error;
}

void walkFolderEntries(const fs::path& folder, const std::string& rootPath, std::vector<FolderEntry>& entries) {
    std::error_code error;
    fs::directory_iterator children(folder, error);
    if (error) {
        return;
    }
    for (auto child = fs::begin(children); child != fs::end(children); child.increment(error)) {
        if (error) {
            return;
        }
        std::error_code kindError;
        if (child->is_symlink(kindError)) {
            continue;
        }
        if (child->is_directory(kindError)) {
            walkFolderEntries(child->path(), rootPath, entries);
        } else if (isPlainFile(*child)) {
            addEntry(*child, rootPath, entries);
        }
    }
}

QCoro::Task<TransferOutcome> stoppedAtOnce() {
    co_return TransferOutcome::stopped();
}

} // namespace

std::vector<FolderEntry> enumerateFolderEntries(const std::string& rootPath) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    if (!fs::is_directory(rootPath, error)) {
        return entries;
    }
    fs::recursive_directory_iterator listing(rootPath, fs::directory_options::none, error);
    for (; !error && listing != fs::recursive_directory_iterator(); listing.increment(error)) {
        if (isPlainFile(*listing)) {
            addEntry(*listing, rootPath, entries);
        }
    }
    if (error) {
        const bool denied = error == std::errc::permission_denied;
        qCWarning(lcFolderSender).noquote()
            << (denied ? "Folder list access denied, falling back to walk:" : "Folder list failed, falling back to walk:")
            << QString::fromStdString(error.message());
        entries.clear();
        walkFolderEntries(rootPath, rootPath, entries);
    }
    return entries;
}

bool isDirectoryPath(const std::optional<std::string>& path) {
    if (!path || path->empty() || LocalPath(*path).isLibraryReference()) {
        return false;
    }
    std::error_code error;
    return fs::is_directory(*path, error);
}

FolderSender::FolderSender(TransferContext& context, OutgoingTransfers& jobs, OutgoingQueue& queue,
                           SerialChain<std::string>& sendChains, ChunkPump& pump, ChunkedTransferTimings timings)
    : m_context(context), m_jobs(jobs), m_queue(queue), m_sendChains(sendChains), m_pump(pump), m_timings(timings) {}

ChunkAckWindow::Scope FolderSender::scopeFor(const std::shared_ptr<OutgoingTransfer>& job) const {
    ConnectionManager& connections = m_context.connections;
    const std::string peerId = job->peerId();
    return ChunkAckWindow::Scope{m_context.services.clock,
                                 m_context.services.transferLog,
                                 m_timings,
                                 job->peerId(),
                                 job->id(),
                                 [&connections, peerId] { return connections.isSlowTransferPeer(peerId); },
                                 [job] { return job->isStopped(); },
                                 {}};
}

FolderSender::~FolderSender() {
    m_lifetime.end();
}

// ---- Preparation

QCoro::Task<TransferOutcome> FolderSender::sendFolder(std::string peerId, SelectedTransferFile folder) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    Conversations& conversations = m_context.conversations;
    TransferMessage message;
    message.id = m_context.ids.next();
    message.contactId = peerId;
    message.kind = TransferKind::folderZip;
    message.direction = TransferDirection::outgoing;
    message.timestamp = m_context.services.clock.now();
    message.status = TransferStatus::sending;
    message.fileName = folder.name;
    message.bytes = folder.bytes;
    message.localPath = folder.originalPath.value_or(folder.path);
    message.sourcePath = persistedSourcePath(folder).value_or(folder.originalPath.value_or(folder.path));
    message.sourceBookmark = folder.bookmarkBase64;
    message.transferredBytes = 0;
    conversations.addConversationContact(peerId);
    conversations.appendMessage(message);
    m_context.startSave();
    m_context.notify();

    std::vector<FolderEntry> entries = enumerateFolderEntries(folder.path);
    if (entries.empty()) {
        if (!isDirectoryPath(folder.path)) {
            qCWarning(lcFolderSender) << "Folder path missing after pick:" << toQString(folder.path);
            conversations.updateMessageStatus(peerId, message.id, TransferStatus::failed);
            co_return TransferOutcome::failed(TransferFailure::fileUnreadable);
        }
        qCInfo(lcFolderSender) << "Folder enumerate returned 0 files for" << toQString(folder.path);
    }

    std::int64_t total = 0;
    std::vector<TransferFileRecord> files;
    files.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        total += entry.bytes;
        files.push_back({entry.relativePath, entry.bytes, TransferFileStatus::pending});
    }
    if (const std::optional<TransferMessage> stored = conversations.messageFor(peerId, message.id)) {
        conversations.replaceMessage(peerId, message.id, stored->copyWith({.bytes = total, .folderFiles = files}));
        m_context.notify();
        m_context.activity.noteChanged();
    }

    std::shared_ptr<OutgoingTransfer> job = OutgoingTransfer::forFolder(peerId, message.id, total);
    m_jobs.add(job);
    const DateTime timestamp = message.timestamp;
    std::function<QCoro::Task<TransferOutcome>()> task = [this, alive, folder, job, entries = std::move(entries),
                                                          timestamp]() mutable {
        return !alive ? stoppedAtOnce() : runSendTask(folder, job, std::move(entries), timestamp);
    };
    co_return co_await m_sendChains.enqueue<TransferOutcome>(peerId, std::move(task));
}

// ---- Send task

QCoro::Task<TransferOutcome> FolderSender::runSendTask(SelectedTransferFile folder,
                                                       std::shared_ptr<OutgoingTransfer> job,
                                                       std::vector<FolderEntry> entries, DateTime timestamp) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const TransferOutcome outcome = co_await sendAnnounced(folder, job, std::move(entries), timestamp);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    if (outcome.isFailed()) {
        failTask(*job, *outcome.failure);
    }
    m_jobs.remove(job);
    m_context.activity.noteChanged();
    co_return outcome;
}

QCoro::Task<bool> FolderSender::announceStart(const SelectedTransferFile& folder, const OutgoingTransfer& job,
                                              std::int64_t fileCount, DateTime timestamp) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string peerId = job.peerId();
    const std::string id = job.id();
    const std::string name = folder.name;
    const std::int64_t total = job.totalBytes();
    PeerLink& link = m_context.link;
    const auto announce = [&link, &peerId, start = FolderStartPacket{id, name, total, fileCount, timestamp}] {
        return link.send(peerId, start);
    };
    if (co_await announce()) {
        co_return true;
    }
    // Two more tries: after a verified connection, then after a forced reconnect.
    for (const bool force : {false, true}) {
        if (!alive) {
            co_return false;
        }
        qCWarning(lcFolderSender) << (force ? "Folder transfer start failed, force reconnect"
                                            : "Folder transfer start failed, verifying then retry");
        const bool reconnected = co_await m_context.connections.ensureConnected(peerId, force);
        if (!alive) {
            co_return false;
        }
        if (reconnected && co_await announce()) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<TransferOutcome> FolderSender::sendAnnounced(SelectedTransferFile folder,
                                                         std::shared_ptr<OutgoingTransfer> job,
                                                         std::vector<FolderEntry> entries, DateTime timestamp) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    TransferDebugLog& log = m_context.services.transferLog;
    Conversations& conversations = m_context.conversations;
    const std::int64_t fileCount = static_cast<std::int64_t>(entries.size());

    const bool connected = co_await m_context.connections.ensureConnected(peerId);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    if (!connected) {
        qCWarning(lcFolderSender) << "Folder ensureConnected failed for" << toQString(peerId);
        conversations.updateMessageStatus(peerId, id, TransferStatus::failed, 0);
        co_return TransferOutcome::failed(TransferFailure::notConnected);
    }
    if (job->isCancelled()) {
        co_return job->stoppedOutcome();
    }
    const bool started = co_await announceStart(folder, *job, fileCount, timestamp);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    if (!started) {
        log.tx("folder_start_failed", peerId, id);
        qCWarning(lcFolderSender) << "Folder transfer start failed for" << toQString(peerId);
        conversations.updateMessageStatus(peerId, id, TransferStatus::failed, 0);
        log.clear(id);
        co_return TransferOutcome::failed(TransferFailure::announceFailed);
    }
    log.tx("folder_start", peerId, id,
           {{"folder", folder.name},
            {"files", fileCount},
            {"bytes", job->totalBytes()},
            {"peerPlatform", peerPlatformName(peerId)},
            {"slowPeer", m_context.connections.isSlowTransferPeer(peerId)},
            {"chunkBytes", kChunkSize}});

    for (std::int64_t index = 0; index < fileCount; ++index) {
        if (job->isCancelled()) {
            co_return job->stoppedOutcome();
        }
        const FolderEntry& entry = entries[static_cast<std::size_t>(index)];
        job->enterFolderFile(index);
        setFileStatus(peerId, id, index, TransferFileStatus::transferring);
        const std::string relativePath = entry.relativePath;
        PeerPacket file = FolderFilePacket{id, relativePath, entry.bytes};
        const bool announced = co_await m_context.link.send(peerId, std::move(file));
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (!announced) {
            log.tx("folder_file_announce_failed", peerId, id,
                   {{"index", index}, {"file", entry.relativePath}, {"bytes", entry.bytes}, {"sent", job->sentBytes()}});
            setFileStatus(peerId, id, index, TransferFileStatus::failed);
            co_return TransferOutcome::failed(TransferFailure::announceFailed);
        }
        if (index == 0 || index == fileCount - 1 || index % kFileBeginLogEvery == 0) {
            log.tx("folder_file_begin", peerId, id,
                   {{"index", index},
                    {"of", fileCount},
                    {"file", entry.relativePath},
                    {"bytes", entry.bytes},
                    {"sent", job->sentBytes()}});
        }
        const std::optional<TransferFailure> failure = co_await sendEntryChunks(job, entry);
        if (!alive) {
            co_return TransferOutcome::stopped();
        }
        if (job->isCancelled()) {
            setFileStatus(peerId, id, index, TransferFileStatus::cancelled);
            co_return job->stoppedOutcome();
        }
        if (failure) {
            co_return TransferOutcome::failed(*failure);
        }
        setFileStatus(peerId, id, index, TransferFileStatus::completed);
    }

    if (job->isCancelled()) {
        co_return job->stoppedOutcome();
    }
    co_await m_context.link.flush(peerId);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    const ChunkAckWindow::Scope scope = scopeFor(job);
    const bool drained = co_await job->drainAcks(scope);
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    if (job->isCancelled()) {
        co_return job->stoppedOutcome();
    }
    if (!drained) {
        co_return TransferOutcome::failed(TransferFailure::ackTimeout);
    }
    PeerPacket complete = FolderCompletePacket{id};
    if (!co_await m_context.link.send(peerId, std::move(complete))) {
        co_return TransferOutcome::failed(TransferFailure::completeSendFailed);
    }
    if (!alive) {
        co_return TransferOutcome::stopped();
    }
    m_context.connections.markPeerConnected(peerId);
    if (!job->complete()) {
        co_return job->stoppedOutcome();
    }
    job->recordStatus(conversations, TransferStatus::sent);
    log.tx("folder_complete", peerId, id,
           {{"files", fileCount}, {"bytes", job->totalBytes()}, {"ackMode", job->ackMode()}});
    log.clear(id);
    m_context.activity.noteChanged();
    co_await finishCompleted(folder, peerId, id);
    co_return TransferOutcome::completed();
}

QCoro::Task<> FolderSender::finishCompleted(SelectedTransferFile folder, std::string peerId, std::string id) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(folder));
    Conversations& conversations = m_context.conversations;
    if (!folder.originalPath) {
        const std::optional<std::string> retained = co_await m_queue.retainOutgoingFolderSelection(folder.path, folder.name);
        if (!alive) {
            co_return;
        }
        if (!retained) {
            const bool removed = co_await m_queue.cleanupTemporarySelection(folder.path);
            if (!alive) {
                co_return;
            }
            const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
            if (removed && message) {
                conversations.replaceMessage(peerId, id, message->copyWith({.clearLocalPath = true}));
                co_await m_context.store.save();
                if (!alive) {
                    co_return;
                }
                m_context.notify();
            }
        } else if (const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
                   message && message->localPath != retained) {
            conversations.replaceMessage(peerId, id, message->copyWith({.localPath = *retained}));
            co_await m_context.store.save();
            if (!alive) {
                co_return;
            }
            m_context.notify();
        }
    }
    co_await m_context.storage.refreshStorageStats();
}

void FolderSender::failTask(const OutgoingTransfer& job, TransferFailure failure) {
    const std::string_view error = failureName(failure);
    TransferDebugLog& log = m_context.services.transferLog;
    log.tx("folder_fail", job.peerId(), job.id(),
           {{"error", error},
            {"sent", job.sentBytes()},
            {"total", job.totalBytes()},
            {"fileIndex", job.folderFileIndex()},
            {"chunk", job.nextChunkIndex()},
            {"ackMode", job.ackMode()},
            {"cancelled", job.isCancelled()}});
    log.clear(job.id());
    qCWarning(lcFolderSender) << "Folder transfer failed:" << error.data();
    if (!job.isCancelled()) {
        if (job.folderFileIndex() >= 0) {
            setFileStatus(job.peerId(), job.id(), job.folderFileIndex(), TransferFileStatus::failed);
        }
        job.recordStatus(m_context.conversations, TransferStatus::failed, shownFailureReason(failure));
        m_lifetime.start(notifyPeerSenderAborted(job.peerId(), job.id()));
    }
    m_lifetime.start(m_context.connections.markDisconnectedIfSocketDead(job.peerId()));
    m_context.activity.noteChanged();
}

// ---- One file and one chunk

QCoro::Task<std::optional<TransferFailure>> FolderSender::sendEntryChunks(std::shared_ptr<OutgoingTransfer> job,
                                                                         FolderEntry entry) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    // Exactly the announced bytes are read and sent, and the file must end there.
    AnnouncedFileReader reader(entry.path, entry.bytes);
    if (const std::optional<TransferFailure> failure = reader.open()) {
        qCWarning(lcFolderSender) << "Folder entry unreadable:" << failureName(*failure).data() << reader.errorString();
        co_return failure;
    }
    const ChunkAckWindow::Scope scope = scopeFor(job);
    std::vector<std::uint8_t> chunk;
    while (!reader.atEnd() && !job->isCancelled()) {
        if (const std::optional<TransferFailure> failure = reader.readChunk(chunk)) {
            qCWarning(lcFolderSender) << "Folder entry read failed:" << failureName(*failure).data()
                                      << reader.errorString();
            co_return failure;
        }
        const std::span<const std::uint8_t> bytes(chunk.data(), chunk.size());
        const ChunkPump::Step step = co_await job->sendChunk(m_pump, scope, bytes);
        if (!alive) {
            co_return std::nullopt;
        }
        switch (step) {
        case ChunkPump::Step::sent:
            break;
        case ChunkPump::Step::stopped:
            co_return std::nullopt; // stopped: the caller sees the job's state
        case ChunkPump::Step::writeFailed:
            co_return TransferFailure::chunkSendFailed;
        case ChunkPump::Step::ackTimeout:
            co_return TransferFailure::ackTimeout;
        }
    }
    co_return std::nullopt;
}

// ---- Statuses and notices

void FolderSender::setFileStatus(const std::string& peerId, const std::string& id, std::int64_t index,
                                 TransferFileStatus status) {
    const TransferMessage* message = m_context.conversations.findMessage(peerId, id);
    if (!message || index < 0 || index >= static_cast<std::int64_t>(message->folderFiles.size())) {
        return;
    }
    const auto position = static_cast<std::size_t>(index);
    TransferFileRecord file = message->folderFiles[position].copyWith(status);
    m_context.conversations.setFolderFile(peerId, id, position, std::move(file));
    m_context.notify();
}

QCoro::Task<> FolderSender::notifyPeerSenderAborted(std::string peerId, std::string id) {
    try {
        PeerPacket refusal = MessageDecisionPacket{id, false, std::string("receiveFailed")};
        co_await m_context.link.send(peerId, std::move(refusal));
    } catch (const std::exception& error) {
        qCWarning(lcFolderSender) << "Sender-aborted notice failed:" << error.what();
    }
}

std::string FolderSender::peerPlatformName(const std::string& peerId) const {
    DevicePlatform platform;
    if (const Contact* contact = m_context.peers.storedContact(peerId)) {
        platform = contact->platform;
    } else if (const DiscoveredPeer* known = m_context.peers.knownPeer(peerId)) {
        platform = known->platform;
    } else {
        platform = platformFromPeerId(peerId);
    }
    return std::string(enumName(platform));
}

} // namespace vantrel
