#include "transfer/folder_sender.h"

#include <filesystem>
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
#include "storage/state_changes.h"
#include "transfer/chunk_rules.h"
#include "transfer/outgoing_queue.h"
#include "transfer/send_loop.h"
#include "transfer/transfer_activity.h"
#include "transfer/transfer_analytics.h"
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

// Whether "folderStart" went out before the failure: a failed connection check or announcement
// happens before it, while the file stage (from the first "folderFile" on) comes after it.
bool announcedToPeer(const OutgoingTransfer& job, TransferFailure failure) {
    if (failure == TransferFailure::notConnected) {
        return false;
    }
    return failure != TransferFailure::announceFailed || job.entryIndex() >= 0;
}

// The "error" of "folder_fail": the failure in the words of the folder sender's errors, which the
// transfer log keeps (never an internal name).
std::string folderFailureText(const OutgoingTransfer& job, TransferFailure failure) {
    switch (failure) {
    case TransferFailure::announceFailed:
        return "Folder file announce failed";
    case TransferFailure::chunkSendFailed:
        return "Folder chunk send failed";
    case TransferFailure::completeSendFailed:
        return "Folder complete send failed";
    case TransferFailure::sizeChanged:
        return "Folder entry size changed during send";
    case TransferFailure::ackTimeout:
        return "Chunk ack timeout";
    case TransferFailure::fileUnreadable:
        return "Folder file read failed: " + job.readError();
    case TransferFailure::notConnected:
        break; // before "folderStart": never a send failure
    }
    return "Folder peer not connected";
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

// ---- The folder's entries

FolderEntriesSource::FolderEntriesSource(Parts parts, const OutgoingTransfer& job,
                                         const std::vector<FolderEntry>& entries)
    : m_parts(std::move(parts)), m_job(job) {
    m_entries.reserve(entries.size());
    m_relativePaths.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        m_entries.push_back({entry.path, entry.bytes});
        m_relativePaths.push_back(entry.relativePath);
    }
}

QCoro::Task<std::optional<TransferFailure>> FolderEntriesSource::enterEntry(std::size_t index) {
    return announceEntry(m_parts.alive, index);
}

OwnedTask<std::optional<TransferFailure>> FolderEntriesSource::announceEntry(TaskLifetime::Guard,
                                                                             std::size_t index) {
    const std::string peerId = m_job.peerId();
    const std::string id = m_job.id();
    const std::string relativePath = m_relativePaths[index];
    const std::int64_t bytes = m_entries[index].bytes;
    const std::int64_t sent = m_job.sentBytes();
    const auto position = static_cast<std::int64_t>(index);
    const auto count = static_cast<std::int64_t>(m_entries.size());
    TransferDebugLog& log = m_parts.log;
    m_current = index;
    markFile(position, TransferFileStatus::transferring);
    PeerPacket file = FolderFilePacket{id, relativePath, bytes};
    const bool announced = co_await m_parts.link.send(peerId, std::move(file));
    if (!announced) {
        log.tx("folder_file_announce_failed", peerId, id,
               {{"index", position}, {"file", relativePath}, {"bytes", bytes}, {"sent", sent}});
        markFile(position, TransferFileStatus::failed);
        co_return TransferFailure::announceFailed;
    }
    if (position == 0 || position == count - 1 || position % kFileBeginLogEvery == 0) {
        log.tx("folder_file_begin", peerId, id,
               {{"index", position}, {"of", count}, {"file", relativePath}, {"bytes", bytes}, {"sent", sent}});
    }
    co_return std::nullopt;
}

void FolderEntriesSource::entrySent(std::size_t index) {
    m_current.reset();
    markFile(static_cast<std::int64_t>(index), TransferFileStatus::completed);
}

void FolderEntriesSource::entryStopped(std::size_t) {
    m_stoppedInsideFile = true;
}

void FolderEntriesSource::markUnfinishedFile(TransferFileStatus status) {
    if (const std::optional<std::size_t> current = std::exchange(m_current, std::nullopt)) {
        markFile(static_cast<std::int64_t>(*current), status);
    }
}

void FolderEntriesSource::markFile(std::int64_t index, TransferFileStatus status) {
    Conversations& conversations = m_parts.conversations;
    const TransferMessage* message = conversations.findMessage(m_job.peerId(), m_job.id());
    if (!message || index < 0 || index >= static_cast<std::int64_t>(message->folderFiles.size())) {
        return;
    }
    const auto position = static_cast<std::size_t>(index);
    TransferFileRecord file = message->folderFiles[position].copyWith(status);
    conversations.setFolderFile(m_job.peerId(), m_job.id(), position, std::move(file));
    m_parts.changes.announce();
}

// ---- Sender

FolderSender::FolderSender(Parts parts, OutgoingTransfers& jobs, OutgoingQueue& queue,
                           SerialChain<std::string>& sendChains, SendLoop& loop)
    : m_parts(std::move(parts)), m_jobs(jobs), m_queue(queue), m_sendChains(sendChains), m_loop(loop) {}

FolderSender::~FolderSender() {
    m_lifetime.end();
}

// ---- Preparation

OwnedTask<TransferOutcome> FolderSender::sendFolder(std::string peerId, SelectedTransferFile folder) {
    Conversations& conversations = m_parts.records.conversations;
    TransferMessage message;
    message.id = m_parts.ids.next();
    message.contactId = peerId;
    message.kind = TransferKind::folderZip;
    message.direction = TransferDirection::outgoing;
    message.timestamp = m_parts.clock.now();
    message.status = TransferStatus::sending;
    message.fileName = folder.name;
    message.bytes = folder.bytes;
    message.localPath = folder.originalPath.value_or(folder.path);
    message.sourcePath = persistedSourcePath(folder).value_or(folder.originalPath.value_or(folder.path));
    message.sourceBookmark = folder.bookmarkBase64;
    message.transferredBytes = 0;
    conversations.addConversationContact(peerId);
    conversations.appendMessage(message);
    m_parts.records.analytics.reportStarted(message);
    m_parts.records.startSave();
    m_parts.records.notify();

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
        m_parts.records.notify();
        m_parts.activity.noteChanged();
    }

    std::shared_ptr<OutgoingTransfer> job = OutgoingTransfer::forFolder(peerId, message.id, total);
    m_jobs.add(job);
    const DateTime timestamp = message.timestamp;
    // The peer's chain may run the step after the sender is gone: then the folder stops at once.
    std::function<QCoro::Task<TransferOutcome>()> task = [this, alive = m_lifetime.guard(), folder, job,
                                                          entries = std::move(entries), timestamp]() mutable {
        if (!alive) {
            return stoppedAtOnce();
        }
        return QCoro::Task<TransferOutcome>(runSendTask(folder, job, std::move(entries), timestamp));
    };
    co_return co_await m_sendChains.enqueue<TransferOutcome>(peerId, std::move(task));
}

// ---- Send task

OwnedTask<TransferOutcome> FolderSender::runSendTask(SelectedTransferFile folder,
                                                     std::shared_ptr<OutgoingTransfer> job,
                                                     std::vector<FolderEntry> entries, DateTime timestamp) {
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    TransferDebugLog& log = m_parts.log;
    const auto fileCount = static_cast<std::int64_t>(entries.size());
    FolderEntriesSource source(
        {m_parts.link, m_parts.records.conversations, log, m_parts.records.changes, m_lifetime.guard()}, *job,
        entries);
    SendLoop::Run run{source,
                      [this, folder, job, fileCount, timestamp](std::function<bool()> stopped) {
                          return announceStart(folder, job, fileCount, timestamp, std::move(stopped));
                      },
                      FolderCompletePacket{id}};
    const TransferOutcome outcome = co_await m_loop.run(job, std::move(run));
    switch (outcome.kind) {
    case TransferOutcome::Kind::completed:
        log.tx("folder_complete", peerId, id,
               {{"files", fileCount}, {"bytes", job->totalBytes()}, {"ackMode", job->ackMode()}});
        log.clear(id);
        m_parts.activity.noteChanged();
        co_await finishCompleted(folder, peerId, id);
        break;
    case TransferOutcome::Kind::failed:
        if (outcome.failure == TransferFailure::notConnected) {
            qCWarning(lcFolderSender) << "Folder ensureConnected failed for" << toQString(peerId);
        }
        // A folder that failed before its "folderStart" went out has no send to report: the
        // announcement logged its own line.
        if (announcedToPeer(*job, *outcome.failure)) {
            logFailure(*job, folderFailureText(*job, *outcome.failure));
        }
        source.markFile(job->entryIndex(), TransferFileStatus::failed);
        break;
    case TransferOutcome::Kind::cancelled:
    case TransferOutcome::Kind::refused:
    case TransferOutcome::Kind::stopped:
        if (source.stoppedInsideFile()) {
            logFailure(*job, "Folder transfer cancelled");
        }
        source.markUnfinishedFile(TransferFileStatus::cancelled);
        break;
    }
    m_jobs.remove(job);
    m_parts.activity.noteChanged();
    co_return outcome;
}

OwnedTask<bool> FolderSender::announceStart(SelectedTransferFile folder,
                                            std::shared_ptr<OutgoingTransfer> job, std::int64_t fileCount,
                                            DateTime timestamp, std::function<bool()> stopped) {
    const std::string peerId = job->peerId();
    const std::string id = job->id();
    const std::string name = folder.name;
    const std::int64_t total = job->totalBytes();
    TransferDebugLog& log = m_parts.log;
    // Unlike a file's, a folder's failed announcement leaves the link state to the reconnects.
    PeerPacket start = FolderStartPacket{id, name, total, fileCount, timestamp};
    const bool started = co_await m_loop.announceWithRetries(peerId, std::move(start),
                                                             SendLoop::FirstFailure::keepLinkState, stopped);
    if (!started && stopped()) {
        // Stopped between the attempts: the folder ends as the stop says, no start failed.
        co_return false;
    }
    if (!started) {
        log.tx("folder_start_failed", peerId, id);
        qCWarning(lcFolderSender) << "Folder transfer start failed for" << toQString(peerId);
        log.clear(id);
        co_return false;
    }
    log.tx("folder_start", peerId, id,
           {{"folder", folder.name},
            {"files", fileCount},
            {"bytes", total},
            {"peerPlatform", peerPlatformName(peerId)},
            {"slowPeer", m_parts.connections.isSlowTransferPeer(peerId)},
            {"chunkBytes", kChunkSize}});
    co_return true;
}

OwnedTask<> FolderSender::finishCompleted(SelectedTransferFile folder, std::string peerId, std::string id) {
    m_lifetime.start(m_queue.cleanupOutgoingWorkingCopy(folder));
    Conversations& conversations = m_parts.records.conversations;
    if (!folder.originalPath) {
        const std::optional<std::string> retained =
            co_await m_queue.retainOutgoingFolderSelection(folder.path, folder.name);
        if (!retained) {
            const bool removed = co_await m_queue.cleanupTemporarySelection(folder.path);
            const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
            if (removed && message) {
                conversations.replaceMessage(peerId, id, message->copyWith({.clearLocalPath = true}));
                co_await m_parts.records.store.save();
                m_parts.records.notify();
            }
        } else if (const std::optional<TransferMessage> message = conversations.messageFor(peerId, id);
                   message && message->localPath != retained) {
            conversations.replaceMessage(peerId, id, message->copyWith({.localPath = *retained}));
            co_await m_parts.records.store.save();
            m_parts.records.notify();
        }
    }
    co_await m_parts.records.storage.refreshStorageStats();
}

void FolderSender::logFailure(const OutgoingTransfer& job, std::string_view error) {
    TransferDebugLog& log = m_parts.log;
    log.tx("folder_fail", job.peerId(), job.id(),
           {{"error", error},
            {"sent", job.sentBytes()},
            {"total", job.totalBytes()},
            {"fileIndex", job.entryIndex()},
            {"chunk", job.nextChunkIndex()},
            {"ackMode", job.ackMode()},
            {"probeMisses", job.probeMisses()},
            {"cancelled", job.isCancelled()}});
    log.clear(job.id());
    qCWarning(lcFolderSender) << "Folder transfer failed:"
                              << QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
}

std::string FolderSender::peerPlatformName(const std::string& peerId) const {
    DevicePlatform platform;
    if (const Contact* contact = m_parts.peers.storedContact(peerId)) {
        platform = contact->platform;
    } else if (const DiscoveredPeer* known = m_parts.peers.knownPeer(peerId)) {
        platform = known->platform;
    } else {
        platform = platformFromPeerId(peerId);
    }
    return std::string(enumName(platform));
}

} // namespace vantrel
