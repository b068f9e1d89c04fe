/*
 * Receives a folder file by file into a staging folder, checks its size at the end and moves it to
 * the receive location, or leaves it staged until the user accepts it. A start adds a job to the
 * shared table; the file and chunk steps find it there by its key of peer and transfer id.
 * Completion, failure and discard take the job out first, so whichever comes first ends the
 * transfer and the others find no job. Ended keys are kept for a while so that late chunks are
 * still recognised as a folder's. Accepting a pending message, of a folder or a single file, is
 * handled here too.
 */
#include "transfer/folder_receiver.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QDir>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "state/incoming_files.h"
#include "storage/file_utilities.h"
#include "state/message_store.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "transfer/incoming_chunk_handler.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/transfer_activity.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_context.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/safe_file_name.h"
#include "utils/text_and_path.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcFolderReceiver, "vantrel.transfer.folder.receive")

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// "/", "\" and ":" become "_" (with the other safe-name rules: no control characters, no "." or "..").
std::string cleanName(std::string_view name) {
    return safeFileName(name);
}


// What the user is told of a failure logged as `logReason`; a failure to write asks the file system
// why, in the folder the job writes to.
TransferFailureReason folderFailureReason(std::string_view logReason, const IncomingTransfer* job) {
    // The last reason is matched by its beginning, so text may follow it; the others must match
    // exactly.
    const bool writeFailed = logReason == "sink_null" || logReason == "chunk_write_error" ||
                             logReason.starts_with("folder_file_open_failed");
    if (writeFailed && job != nullptr) {
        // Passes on the bytes still to come: with 1,000 announced and 300 received, 700.
        return receiveWriteFailureReason(job->writeFolder(), job->totalBytes() - job->receivedBytes());
    }
    if (logReason == "peer_disconnected") {
        return TransferFailureReason::connectionLost;
    }
    if (logReason == "local_cancel_or_reject") {
        return TransferFailureReason::senderStopped;
    }
    // A write failure gets this far when there is no job to name a folder to ask about. Reasons
    // not listed above, such as "complete_size_mismatch" or "bad_relative_path", count as an
    // incomplete arrival.
    return writeFailed ? TransferFailureReason::fileNotWritten : TransferFailureReason::arrivedIncomplete;
}

// The path with "." and ".." resolved and no trailing separator, so two spellings compare equal.
std::string cleanedPath(const std::string& path) {
    return QDir::cleanPath(toQString(path)).toStdString();
}

} // namespace

// Rebuilds a peer's path from its usable segments. Empty, "." and ".." segments are dropped, not
// resolved: "a//../b" becomes "a/b", and a leading "/" disappears. The result is therefore
// relative, and a path with no usable segment, such as "../..", gives nullopt.
std::optional<std::string> sanitizeRelativePath(std::string_view path) {
    std::string cleaned;
    std::size_t start = 0;
    while (start <= path.size()) {
        // min() turns the npos of a last segment into the path's length. For "a/b" start goes 0,
        // 2, 4, and 4 is past the length of 3, which ends the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != "." && segment != "..") {
            if (!cleaned.empty()) {
                cleaned += '/';
            }
            cleaned += safeFileName(segment);
        }
        start = end + 1;
    }
    if (cleaned.empty()) {
        return std::nullopt;
    }
    return cleaned;
}

FolderReceiver::FolderReceiver(Parts parts, IncomingTransfers& jobs, IncomingDispatch& dispatch,
                               IncomingChunkHandler& chunks)
    : m_parts(std::move(parts)), m_jobs(jobs), m_dispatch(dispatch), m_chunks(chunks) {
    // A folder cannot be resumed: one let go ends failed, and its sender may send it again.
    m_jobs.setLetGoHandler(IncomingTransfer::Kind::folder, [this](std::shared_ptr<IncomingTransfer> job,
                                                                  IncomingTransfers::LetGo why) {
        const std::string reason = why == IncomingTransfers::LetGo::evicted ? "job_evicted" : "job_stalled";
        // Passes the job itself: failIncomingFolderTransfer() would look for it in the table,
        // which has let it go.
        m_lifetime.start(markIncomingFolderTransferFailed(std::move(job), reason, true,
                                                          TransferFailureReason::arrivedIncomplete));
    });
}

FolderReceiver::~FolderReceiver() {
    // The handler captures this and the table is not owned here, so it must not be left holding a
    // call into a destroyed receiver.
    m_jobs.setLetGoHandler(IncomingTransfer::Kind::folder, nullptr);
    m_lifetime.end();
}

std::string FolderReceiver::folderStagingDirectory() const {
    return m_parts.platformFolders.appSupport() + "/" + std::string(kStagingFolderName);
}

// Judges by the stored messages alone, not by the job table. The conversations must be loaded
// before it runs: with none loaded, every folder under the root would count as a stray and be
// deleted.
void FolderReceiver::sweepStrayStagingFolders() {
    const std::string root = folderStagingDirectory();
    std::error_code error;
    // A root that is a link leads to someone else's folder.
    if (!fs::is_directory(fs::symlink_status(root, error))) {
        return;
    }
    std::vector<std::string> referred;
    for (const auto& [contactId, messages] : m_parts.records.conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            if (message.localPath && LocalPath(*message.localPath).isFileSystemPath()) {
                referred.push_back(cleanedPath(*message.localPath));
            }
        }
    }
    // A message may point at a staging folder or at something inside it, and either keeps the
    // whole folder.
    const auto isReferred = [&referred](const std::string& folder) {
        return std::any_of(referred.begin(), referred.end(), [&folder](const std::string& path) {
            return path == folder || LocalPath(path).isInsideFolder(folder);
        });
    };
    // Collected first and deleted after the loop, so the directory does not change while it is
    // being listed.
    std::vector<std::string> strays;
    fs::directory_iterator entries(root, error);
    // An error on opening or advancing ends the listing; the strays found up to then are still
    // removed.
    for (auto entry = fs::begin(entries); !error && entry != fs::end(entries); entry.increment(error)) {
        // Only the folders a transfer made: links and other entries are left as they are.
        std::error_code kindError;
        // Cleaned in the same way as the message paths, because the two are compared as plain
        // text.
        std::string folder = cleanedPath(entry->path().string());
        if (!entry->is_symlink(kindError) && entry->is_directory(kindError) && !isReferred(folder)) {
            strays.push_back(std::move(folder));
        }
    }
    for (const std::string& folder : strays) {
        qCInfo(lcFolderReceiver) << "Removing a staging folder no message refers to:" << toQString(folder);
        deleteLocalEntity(folder);
    }
}

// Tells whether a chunk belongs to a folder, even one that has ended. A running folder job settles
// it; otherwise the key must be among the ended ones and the stored message must still be an
// incoming folder.
bool FolderReceiver::ownsFolderChunks(const std::string& peerId, const std::string& transferId) const {
    const std::string key = transferKey(peerId, transferId);
    if (m_jobs.find(key, IncomingTransfer::Kind::folder)) {
        return true;
    }
    if (std::find(m_endedKeys.begin(), m_endedKeys.end(), key) == m_endedKeys.end()) {
        return false;
    }
    // A "fileStart" may have reused the id since: then the chunks are that file's.
    const TransferMessage* message = m_parts.records.conversations.findMessage(peerId, transferId);
    return message != nullptr && message->direction == TransferDirection::incoming &&
           message->kind == TransferKind::folderZip;
}

void FolderReceiver::rememberEnded(const std::string& transferKey) {
    // A few dozen folders cover every chunk still in flight; older keys are forgotten.
    constexpr std::size_t kEndedKeysKept = 64;
    // A key already held keeps its place in the queue; ending again does not make it newer.
    if (std::find(m_endedKeys.begin(), m_endedKeys.end(), transferKey) != m_endedKeys.end()) {
        return;
    }
    m_endedKeys.push_back(transferKey);
    // The 65th key pushes out the oldest.
    if (m_endedKeys.size() > kEndedKeysKept) {
        m_endedKeys.pop_front();
    }
}

// The activity is told after the save has been awaited, not before.
OwnedTask<> FolderReceiver::finishStoredChange() {
    co_await m_parts.records.saveRefreshNotify(m_lifetime.guard());
    m_parts.activity.noteChanged();
}

// ---- Start

OwnedTask<> FolderReceiver::startIncomingFolderTransfer(std::string peerId, FileTransferEvent event) {
    // A start with a missing field or a negative count is dropped without an answer. Zero is
    // accepted: a folder of empty files has 0 bytes.
    if (!event.fileName || !event.bytes || !event.fileCount || !event.timestamp || *event.bytes < 0 ||
        *event.fileCount < 0) {
        co_return;
    }
    const std::string key = transferKey(peerId, event.id);
    TransferDebugLog& log = m_parts.log;
    // Every later packet names the folder by id: an id of one of our own outgoing messages is refused
    // and leaves our record as it is.
    const TransferMessage* existing = m_parts.records.conversations.findMessage(peerId, event.id);
    std::optional<std::string_view> refusal;
    if (existing != nullptr && existing->direction == TransferDirection::outgoing) {
        refusal = "outgoing_id";
    } else {
        // Checked before anything is made or discarded: a refused start costs no folder and no message.
        refusal = m_jobs.refusalOfNewJob(peerId, event.id, IncomingTransfer::Kind::folder);
    }
    if (refusal) {
        log.rx("folder_start_refused", {{"reason", *refusal}}, peerId, event.id);
        qCWarning(lcFolderReceiver) << "Refused folderStart:" << toQString(event.id) << toQString(*refusal);
        co_await m_dispatch.notifyPeerReceiveFailed(peerId, event.id);
        co_return;
    }
    // A repeated start replaces the running attempt: its job and staged files go here, and its
    // message is replaced below. Coming after the refusal, this leaves a running folder alone when
    // the new start is refused.
    discardIncomingFolderTransfer(key);

    std::string error;
    try {
        std::error_code created;
        const std::string root = folderStagingDirectory();
        // The error is not looked at here: if the root could not be made, reserving a folder in it
        // fails and is reported below.
        fs::create_directories(root, created);
        const std::string folderName = cleanName(*event.fileName);
        const std::optional<std::string> staging = reserveUniqueDirectory(root, folderName);
        if (!staging) {
            throw std::runtime_error("cannot create the staging folder in " + root);
        }
        const std::shared_ptr<IncomingTransfer> job = IncomingTransfer::forFolder(
            peerId, event.id, folderName, *event.bytes, *event.fileCount, *staging, *event.timestamp);
        // From here on a failure finds the job in the table and deletes its staging folder along
        // with it.
        m_jobs.add(job);

        TransferMessage message = job->message(TransferStatus::receiving);
        // Shows the name as the peer sent it, while the folder on disk goes by the cleaned one.
        message.fileName = *event.fileName;
        Conversations& conversations = m_parts.records.conversations;
        // Only an earlier incoming copy goes; our own outgoing message with that id is never touched.
        const std::optional<TransferMessage> earlier = conversations.messageFor(peerId, event.id);
        if (earlier && earlier->direction == TransferDirection::incoming) {
            conversations.removeMessageRecord(peerId, event.id);
        }
        conversations.addConversationContact(peerId);
        conversations.appendMessage(message);
        m_parts.records.analytics.reportStarted(message);
        conversations.countIncomingMessage(peerId);
        co_await finishStoredChange();
        log.rx("folder_start",
               {{"folder", *event.fileName}, {"files", *event.fileCount}, {"bytes", *event.bytes}, {"staging", *staging}},
               peerId, event.id);
    } catch (const std::exception& failure) {
        // A catch handler may not contain co_await, so the text is carried out and the failure is
        // handled after it.
        error = failure.what();
    }
    if (!error.empty()) {
        log.rx("folder_start_failed", {{"error", error}}, peerId, event.id);
        const std::string reason = "staging_create_failed";
        // Fits both stages of a start. If the staging folder could not be made there is no job
        // yet, and at most an earlier message is marked; later the job is taken out and its folder
        // deleted.
        co_await failIncomingFolderTransfer(peerId, event.id, reason);
    }
}

// ---- One file

OwnedTask<> FolderReceiver::appendIncomingFolderFile(std::string peerId, FileTransferEvent event) {
    // Opens the next file of a running folder. A packet without a job, without a path or size, or
    // after a cancel is dropped silently.
    const std::string key = transferKey(peerId, event.id);
    const std::shared_ptr<IncomingTransfer> job = m_jobs.find(key, IncomingTransfer::Kind::folder);
    if (!job || !event.relativePath || !event.bytes || job->isCancelled()) {
        co_return;
    }
    const std::int64_t bytes = *event.bytes;
    std::optional<std::string> failure;
    // Files arrive strictly one after the other, so the previous one must be complete before
    // another is opened. The chain stops at the first step that fails, and that step names the
    // reason.
    if (!job->finishCurrentFile(m_parts.records)) {
        failure = "prev_file_incomplete";
    } else if (const std::optional<std::string> cleaned = sanitizeRelativePath(*event.relativePath); !cleaned) {
        failure = "bad_relative_path";
    } else {
        failure = job->openFile(m_parts.records, *cleaned, bytes);
        if (!failure) {
            m_jobs.noteActivity(*job);
            m_parts.log.rx(
                "folder_file_begin", {{"file", *cleaned}, {"bytes", bytes}, {"received", job->receivedBytes()}},
                peerId, event.id);
            // No chunk can bring an empty file to its end, so it is finished as soon as it is
            // opened.
            if (bytes == 0) {
                job->finishCurrentFile(m_parts.records);
            }
        }
    }
    if (failure) {
        co_await failIncomingFolderTransfer(peerId, event.id, *failure);
    }
}

// ---- One chunk

OwnedTask<> FolderReceiver::appendIncomingFolderChunk(std::string peerId, FileTransferEvent event) {
    // Kept because the event is moved into the call below, and a failure still needs the id.
    const std::string id = event.id;
    const std::optional<IncomingChunkHandler::Failure> failure =
        co_await m_chunks.receive(peerId, std::move(event), IncomingTransfer::Kind::folder);
    // A failure carries two reasons: one for the log and one for the user, which takes precedence
    // over a reason derived from the log text.
    if (failure) {
        co_await failIncomingFolderTransfer(peerId, id, std::string(failure->logReason), true,
                                            failure->shown);
    }
}

// ---- Completion

OwnedTask<> FolderReceiver::completeIncomingFolderTransfer(std::string peerId, FileTransferEvent event) {
    // Taken, not just found: the move and the save below are awaited, and a second completion or a
    // failure arriving meanwhile must not get hold of the same job.
    std::shared_ptr<IncomingTransfer> job = m_jobs.take(transferKey(peerId, event.id), IncomingTransfer::Kind::folder);
    if (!job) {
        m_chunks.answerOrphan(peerId, event.id, IncomingTransfer::Kind::folder);
        co_return;
    }
    job->closeFile();
    // The total alone does not prove the last file whole. With 300 bytes announced, a first file
    // of 200 and a second that got 100 of its 200 add up to 300, yet the second is cut short.
    if (job->receivedBytes() != job->totalBytes() || !job->isCurrentFileComplete()) {
        const std::string reason = "complete_size_mismatch";
        co_await markIncomingFolderTransferFailed(job, reason);
        co_return;
    }
    std::string error;
    try {
        job->completeFiles(m_parts.records);
        // A folder that needs confirmation stays in staging, and its message points there until
        // finalizePendingIncomingFolder() moves it.
        const bool pending = m_dispatch.requiresConfirmation(peerId);
        std::string path = job->path();
        if (!pending) {
            const std::optional<std::string> moved =
                co_await finalizeIncomingFolder(job->path(), job->name());
            // A failed move does not fail the transfer: the message then points at the staging
            // folder, which also keeps the sweep from removing it.
            path = moved.value_or(job->path());
        }
        const TransferStatus status = pending ? TransferStatus::pending : TransferStatus::received;
        TransferMessage message = job->message(status);
        message.localPath = path;
        m_parts.records.conversations.replaceMessage(peerId, event.id, message);
        co_await finishStoredChange();
        TransferDebugLog& log = m_parts.log;
        log.rx("folder_complete", {{"bytes", job->totalBytes()}, {"status", std::string(enumName(status))}, {"path", path}},
               peerId, event.id);
        log.clear(event.id);
        // Sent after the save has been awaited, so the peer does not hear of a result before that
        // step.
        m_dispatch.notifyPeerForIncomingResult(peerId, event.id, status);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty()) {
        const std::string reason = "complete_exception:" + error;
        // The job is already out of the table, so it is handed over directly; looking it up by key
        // would find nothing.
        co_await markIncomingFolderTransferFailed(job, reason);
    }
}

// Moves a staged folder to the receive location under a free name and returns the new path.
// nullopt means that it was not moved, and both callers then go on with the staging path.
QCoro::Task<std::optional<std::string>> FolderReceiver::finalizeIncomingFolder(std::string staging, std::string name) {
    const std::string folder = m_parts.receiveLocations.receivedFilesDirectoryForKind(TransferKind::folderZip);
    // A library reference is not a directory that a folder could be moved into.
    if (LocalPath(folder).isLibraryReference()) {
        co_return std::nullopt;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // The empty folder reserved here is replaced by the rename (or filled by the copy).
    const std::optional<std::string> target = reserveUniqueDirectory(folder, name);
    if (!target) {
        co_return std::nullopt;
    }
    if (!co_await moveDirectory(staging, *target)) {
        // Takes back the reserved name. fs::remove() deletes a directory only if it is empty, so
        // one that already holds files stays.
        fs::remove(*target, error);
        co_return std::nullopt;
    }
    co_return target;
}

// ---- Failure and discard

void FolderReceiver::discardIncomingFolderTransfer(const std::string& transferKey) {
    const std::shared_ptr<IncomingTransfer> job = m_jobs.take(transferKey, IncomingTransfer::Kind::folder);
    if (!job) {
        return;
    }
    rememberEnded(transferKey);
    // Closed before the delete, since some platforms refuse to delete an open file.
    job->closeFile();
    deleteLocalEntity(job->path());
}

OwnedTask<> FolderReceiver::failIncomingFolderTransfer(std::string peerId, std::string transferId,
                                                       std::string reason, bool notifyPeer,
                                                       std::optional<TransferFailureReason> shown) {
    // With a job the whole failure is handled by the marking step, including the staged files.
    // Without one there is just a message to update, and perhaps a peer to tell.
    if (std::shared_ptr<IncomingTransfer> job = m_jobs.take(transferKey(peerId, transferId), IncomingTransfer::Kind::folder)) {
        co_await markIncomingFolderTransferFailed(std::move(job), reason, notifyPeer, shown);
        co_return;
    }
    TransferDebugLog& log = m_parts.log;
    log.rx("folder_fail", {{"reason", reason}, {"note", "no_active_transfer"}}, peerId, transferId);
    log.clear(transferId);
    const TransferMessage* message = m_parts.records.conversations.findMessage(peerId, transferId);
    // A cancelled or rejected message keeps that status, so a late failure does not overwrite a
    // decision already made.
    if (message != nullptr && message->status != TransferStatus::cancelled &&
        message->status != TransferStatus::rejected) {
        m_parts.records.conversations.updateMessageStatus(
            peerId, transferId, TransferStatus::failed, std::nullopt,
            shown.value_or(folderFailureReason(reason, nullptr)));
    }
    if (notifyPeer) {
        co_await m_dispatch.notifyPeerReceiveFailed(peerId, transferId);
    }
}

OwnedTask<> FolderReceiver::markIncomingFolderTransferFailed(std::shared_ptr<IncomingTransfer> job,
                                                             std::string reason, bool notifyPeer,
                                                             std::optional<TransferFailureReason> shown) {
    TransferDebugLog& log = m_parts.log;
    // Written before the file is closed, so the counters show the transfer as it stood when it
    // failed.
    log.rx("folder_fail",
           {{"reason", reason},
            {"received", job->receivedBytes()},
            {"total", job->totalBytes()},
            {"file", job->currentFile().value_or("")},
            {"fileRecv", job->currentFileReceived()},
            {"fileBytes", job->currentFileBytes()},
            {"nextChunk", job->nextChunkIndex()},
            {"notifyPeer", notifyPeer}},
           job->peerId(), job->transferId());
    log.clear(job->transferId());
    job->closeFile();
    deleteLocalEntity(job->path());
    // Done ahead of the check for a cancel, because chunks of a cancelled folder can still be on
    // their way too.
    rememberEnded(transferKey(job->peerId(), job->transferId()));
    if (job->isCancelled()) {
        // A step that was under way when the user cancelled fails on the closed file: the cancel has
        // already set the message's final state, which a failure must not replace.
        co_return;
    }
    // Comes before the message is built from the job, so that the message is made from the final
    // file states.
    job->markUnfinishedFiles(TransferFileStatus::failed);
    TransferMessage message = job->message(TransferStatus::failed);
    // The staging folder has just been deleted, so the message must not go on pointing at it.
    message.localPath.reset();
    message.failureReason = shown.value_or(folderFailureReason(reason, job.get()));
    m_parts.records.conversations.replaceMessage(job->peerId(), job->transferId(), message);
    co_await finishStoredChange();
    // A refusal of the attempt that ended would stop one the peer started again meanwhile.
    if (notifyPeer && !m_jobs.isReopened(*job)) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(job->peerId(), job->transferId()));
    }
}

// ---- Pending items the user accepts

QCoro::Task<TransferMessage> FolderReceiver::finalizePendingIncomingFolder(TransferMessage message) {
    const std::string staging = message.localPath.value_or("");
    std::error_code error;
    // The overload with an error code makes a staging folder that has vanished an ordinary false
    // instead of an exception.
    if (staging.empty() || LocalPath(staging).isLibraryReference() || !fs::is_directory(staging, error)) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    const std::string name = cleanName(message.fileName.value_or(m_parts.texts("folder")));
    const std::optional<std::string> moved = co_await finalizeIncomingFolder(staging, name);
    // Counts as received even if the move failed: the folder is then used from staging, and the
    // path says so.
    co_return message.copyWith({.status = TransferStatus::received, .localPath = moved.value_or(staging)});
}

// The counterpart for a single file, also returning a copy without storing it. Unlike a folder, a
// file that cannot be moved or copied to its receive folder makes the message failed.
QCoro::Task<TransferMessage> FolderReceiver::finalizePendingLocalMessageFile(TransferMessage message) {
    const std::string path = message.localPath.value_or("");
    if (path.empty()) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    if (LocalPath(path).isLibraryReference()) {
        co_return message.copyWith({.status = TransferStatus::received});
    }
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    const std::string folder = m_dispatch.incomingDirectoryFor(message.kind);
    fs::create_directories(folder, error);
    const std::string name = cleanName(message.fileName.value_or(fs::path(path).filename().string()));
    // A file already in its folder stays as it is. Without this check it would compete with its
    // own name for a free one and be renamed for nothing.
    if (fs::path(path).parent_path() == fs::path(folder)) {
        co_return message.copyWith({.status = TransferStatus::received});
    }
    // A free name is needed because the rename below would replace an existing file of the same
    // name.
    const std::optional<std::string> target = reserveUniqueFile(folder, name);
    if (!target) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    // A rename cannot cross file systems; in that case the file is copied and the original deleted
    // afterwards.
    fs::rename(path, *target, error);
    if (error) {
        if (!co_await copyFileInPieces(path, *target)) {
            // Removes the partial copy. The original is still there, as it is deleted only after a
            // complete copy.
            fs::remove(*target, error);
            co_return message.copyWith({.status = TransferStatus::failed});
        }
        // A failure to delete the original is ignored, since the message already goes on with the
        // finished copy.
        fs::remove(path, error);
    }
    co_return message.copyWith({.status = TransferStatus::received, .localPath = *target});
}

} // namespace vantrel
