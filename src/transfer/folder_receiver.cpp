#include "transfer/folder_receiver.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include "link/peer_link.h"
#include "storage/app_state_services.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/message_store.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/transfer_context.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/safe_file_name.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcFolderReceiver, "vantrel.transfer.folder.receive")

namespace vantrel {

namespace fs = std::filesystem;

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// "/", "\" and ":" become "_" (with the other safe-name rules: no control characters, no "." or "..").
std::string cleanName(std::string_view name) {
    return safeFileName(name);
}

std::vector<TransferFileRecord> withUnfinished(std::vector<TransferFileRecord> files, TransferFileStatus status) {
    for (TransferFileRecord& file : files) {
        if (file.status != TransferFileStatus::completed) {
            file = file.copyWith(status);
        }
    }
    return files;
}

} // namespace

std::optional<std::string> sanitizeRelativePath(std::string_view path) {
    std::string cleaned;
    std::size_t start = 0;
    while (start <= path.size()) {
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

IncomingFolderTransfer::IncomingFolderTransfer(std::string peer, std::string id, std::string name, std::int64_t total,
                                               std::int64_t count, std::string staging, DateTime time)
    : peerId(std::move(peer)),
      transferId(std::move(id)),
      folderName(std::move(name)),
      totalBytes(total),
      fileCount(count),
      stagingDirectory(std::move(staging)),
      timestamp(time) {}

IncomingFolderTransfer::~IncomingFolderTransfer() = default;

void IncomingFolderTransfer::closeSink() {
    if (currentSink) {
        currentSink->flush();
        currentSink->close();
        currentSink.reset();
    }
}

FolderReceiver::FolderReceiver(TransferContext& context, IncomingDispatch& dispatch)
    : m_context(context), m_dispatch(dispatch) {}

FolderReceiver::~FolderReceiver() {
    m_lifetime.end();
}

std::string FolderReceiver::folderStagingDirectory() const {
    return m_context.services.folders.appSupport() + "/" + std::string(kStagingFolderName);
}

bool FolderReceiver::hasIncomingFolder(const std::string& transferKey) const {
    return m_incoming.contains(transferKey);
}

bool FolderReceiver::ownsFolderChunks(const std::string& peerId, const std::string& transferId) const {
    const std::string key = transferKey(peerId, transferId);
    if (hasIncomingFolder(key)) {
        return true;
    }
    if (std::find(m_endedKeys.begin(), m_endedKeys.end(), key) == m_endedKeys.end()) {
        return false;
    }
    // A "fileStart" may have reused the id since: then the chunks are that file's.
    const TransferMessage* message = m_context.conversations.findMessage(peerId, transferId);
    return message != nullptr && message->direction == TransferDirection::incoming &&
           message->kind == TransferKind::folderZip;
}

void FolderReceiver::rememberEnded(const std::string& transferKey) {
    // A few dozen folders cover every chunk still in flight; older keys are forgotten.
    constexpr std::size_t kEndedKeysKept = 64;
    if (std::find(m_endedKeys.begin(), m_endedKeys.end(), transferKey) != m_endedKeys.end()) {
        return;
    }
    m_endedKeys.push_back(transferKey);
    if (m_endedKeys.size() > kEndedKeysKept) {
        m_endedKeys.pop_front();
    }
}

std::shared_ptr<IncomingFolderTransfer> FolderReceiver::record(const std::string& transferKey) const {
    const auto found = m_incoming.find(transferKey);
    return found == m_incoming.end() ? nullptr : found->second;
}

std::vector<std::string> FolderReceiver::keysOf(const std::string& peerId) const {
    std::vector<std::string> keys;
    for (const auto& [key, record] : m_incoming) {
        if (record->peerId == peerId) {
            keys.push_back(key);
        }
    }
    return keys;
}

std::shared_ptr<IncomingFolderTransfer> FolderReceiver::takeRecord(const std::string& transferKey) {
    const auto found = m_incoming.find(transferKey);
    if (found == m_incoming.end()) {
        return nullptr;
    }
    std::shared_ptr<IncomingFolderTransfer> taken = std::move(found->second);
    m_incoming.erase(found);
    return taken;
}

TransferMessage FolderReceiver::folderMessage(const IncomingFolderTransfer& record, TransferStatus status) const {
    TransferMessage message;
    message.id = record.transferId;
    message.contactId = record.peerId;
    message.kind = TransferKind::folderZip;
    message.direction = TransferDirection::incoming;
    message.timestamp = record.timestamp;
    message.status = status;
    message.fileName = record.folderName;
    message.bytes = record.totalBytes;
    message.localPath = record.stagingDirectory;
    message.transferredBytes = record.receivedBytes;
    message.folderFiles = record.files;
    return message;
}

QCoro::Task<> FolderReceiver::finishStoredChange() {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    if (!co_await m_context.saveRefreshNotify(alive)) {
        co_return;
    }
    m_context.activity.noteChanged();
}

// ---- Start

QCoro::Task<> FolderReceiver::startIncomingFolderTransfer(std::string peerId, FileTransferEvent event) {
    if (!event.fileName || !event.bytes || !event.fileCount || !event.timestamp || *event.bytes < 0 ||
        *event.fileCount < 0) {
        co_return;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string key = transferKey(peerId, event.id);
    TransferDebugLog& log = m_context.services.transferLog;
    // Every later packet names the folder by id: an id of one of our own outgoing messages is refused
    // and leaves our record as it is.
    const TransferMessage* existing = m_context.conversations.findMessage(peerId, event.id);
    if (existing != nullptr && existing->direction == TransferDirection::outgoing) {
        log.rx("folder_start_refused", {{"reason", "outgoing_id"}}, peerId, event.id);
        qCWarning(lcFolderReceiver) << "Refused folderStart:" << qs(event.id);
        co_await m_dispatch.notifyPeerReceiveFailed(peerId, event.id);
        co_return;
    }
    discardIncomingFolderTransfer(key);

    std::string error;
    try {
        std::error_code created;
        const std::string root = folderStagingDirectory();
        fs::create_directories(root, created);
        const std::string folderName = cleanName(*event.fileName);
        const std::optional<std::string> staging = reserveUniqueDirectory(root, folderName);
        if (!staging) {
            throw std::runtime_error("cannot create the staging folder in " + root);
        }
        auto record = std::make_shared<IncomingFolderTransfer>(peerId, event.id, folderName, *event.bytes,
                                                               *event.fileCount, *staging, *event.timestamp);
        m_incoming.insert_or_assign(key, record);

        TransferMessage message = folderMessage(*record, TransferStatus::receiving);
        message.fileName = *event.fileName;
        Conversations& conversations = m_context.conversations;
        // Only an earlier incoming copy goes; our own outgoing message with that id is never touched.
        const std::optional<TransferMessage> earlier = conversations.messageFor(peerId, event.id);
        if (earlier && earlier->direction == TransferDirection::incoming) {
            conversations.removeMessageRecord(peerId, event.id);
        }
        conversations.addConversationContact(peerId);
        conversations.appendMessage(message);
        conversations.countIncomingMessage(peerId);
        co_await finishStoredChange();
        if (!alive) {
            co_return;
        }
        log.rx("folder_start",
               {{"folder", *event.fileName}, {"files", *event.fileCount}, {"bytes", *event.bytes}, {"staging", *staging}},
               peerId, event.id);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty() && !!alive) {
        log.rx("folder_start_failed", {{"error", error}}, peerId, event.id);
        const std::string reason = "staging_create_failed";
        co_await failIncomingFolderTransfer(peerId, event.id, reason);
    }
}

// ---- One file

std::optional<std::string> FolderReceiver::openAnnouncedFile(IncomingFolderTransfer& record,
                                                             const std::string& relativePath, std::int64_t bytes) {
    const std::optional<std::string> target = joinInside(record.stagingDirectory, relativePath);
    if (!target) {
        return std::string("bad_relative_path");
    }
    std::error_code error;
    fs::create_directories(fs::path(*target).parent_path(), error);
    if (error) {
        return "folder_file_open_failed:" + error.message();
    }
    auto sink = std::make_unique<QFile>(qs(*target));
    if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "folder_file_open_failed:" + sink->errorString().toStdString();
    }
    record.currentSink = std::move(sink);
    record.currentFileBytes = bytes;
    record.currentFileReceived = 0;
    record.currentRelativePath = relativePath;
    record.announcedFiles += 1;
    record.announcedBytes += bytes;
    return std::nullopt;
}

QCoro::Task<> FolderReceiver::appendIncomingFolderFile(std::string peerId, FileTransferEvent event) {
    const std::string key = transferKey(peerId, event.id);
    const std::shared_ptr<IncomingFolderTransfer> record = this->record(key);
    if (!record || !event.relativePath || !event.bytes || record->cancelled) {
        co_return;
    }
    const std::int64_t bytes = *event.bytes;
    std::optional<std::string> failure;
    if (record->currentSink && record->currentFileReceived != record->currentFileBytes) {
        failure = "prev_file_incomplete";
    } else {
        record->closeSink();
        if (record->currentRelativePath) {
            markFileStatus(*record, *record->currentRelativePath, TransferFileStatus::completed);
            record->currentRelativePath.reset();
        }
        const std::optional<std::string> cleaned = sanitizeRelativePath(*event.relativePath);
        if (!cleaned) {
            failure = "bad_relative_path";
        } else if (record->announcedFiles >= record->fileCount) {
            failure = "file_count_exceeded";
        } else if (bytes < 0 || bytes > record->totalBytes - record->announcedBytes) {
            failure = "folder_bytes_exceeded";
        } else {
            failure = openAnnouncedFile(*record, *cleaned, bytes);
        }
        if (!failure) {
            markFileStatus(*record, *cleaned, TransferFileStatus::transferring, bytes);
            m_context.services.transferLog.rx(
                "folder_file_begin", {{"file", *cleaned}, {"bytes", bytes}, {"received", record->receivedBytes}},
                peerId, event.id);
            if (bytes == 0) {
                record->closeSink();
                markFileStatus(*record, *cleaned, TransferFileStatus::completed, 0);
                record->currentRelativePath.reset();
            }
        }
    }
    if (failure) {
        co_await failIncomingFolderTransfer(peerId, event.id, *failure);
    }
}

// ---- One chunk

QCoro::Task<> FolderReceiver::appendIncomingFolderChunk(std::string peerId, FileTransferEvent event) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string key = transferKey(peerId, event.id);
    const std::shared_ptr<IncomingFolderTransfer> record = this->record(key);
    if (!record || !event.chunkIndex || !event.payloadBase64) {
        co_return;
    }
    TransferDebugLog& log = m_context.services.transferLog;
    const std::int64_t chunkIndex = *event.chunkIndex;
    const std::string file = record->currentRelativePath.value_or("");
    std::optional<std::string> failure;
    const std::int64_t offset = event.offset.value_or(-1);
    const std::string& payload = *event.payloadBase64;
    if (offset != record->receivedBytes) {
        log.rx("offset_mismatch",
               {{"expect", record->receivedBytes}, {"got", offset}, {"chunk", chunkIndex}, {"file", file}}, peerId,
               event.id);
        failure = "offset_mismatch";
    } else if (!record->currentSink) {
        failure = "sink_null";
    } else {
        // Refused before writing: nothing past the announced size reaches the disk.
        switch (m_sink.append(*record->currentSink, payload, record->currentFileBytes - record->currentFileReceived)) {
        case ChunkSink::Result::written:
            break;
        case ChunkSink::Result::overflow:
            log.rx("file_overflow",
                   {{"file", file},
                    {"recv", record->currentFileReceived + ChunkSink::decodedLength(payload)},
                    {"declared", record->currentFileBytes}},
                   peerId, event.id);
            failure = "file_overflow";
            break;
        case ChunkSink::Result::invalidPayload:
            log.rx("chunk_write_error", {{"error", "invalid base64"}, {"chunk", chunkIndex}, {"file", file}}, peerId,
                   event.id);
            failure = "chunk_write_error";
            break;
        case ChunkSink::Result::writeFailed:
            log.rx("chunk_write_error",
                   {{"error", record->currentSink->errorString().toStdString()}, {"chunk", chunkIndex}, {"file", file}},
                   peerId, event.id);
            failure = "chunk_write_error";
            break;
        }
    }
    if (failure) {
        co_await failIncomingFolderTransfer(peerId, event.id, *failure);
        co_return;
    }
    const std::int64_t length = m_sink.writtenLength();
    record->receivedBytes += length;
    record->currentFileReceived += length;
    record->nextChunkIndex = chunkIndex + 1;
    const bool flushNow = record->flushes.countChunk(record->currentFileReceived >= record->currentFileBytes);
    log.progress(chunkIndex, record->receivedBytes, peerId, "RX", record->totalBytes, event.id, file);
    m_context.conversations.updateMessageProgress(peerId, event.id, record->receivedBytes, TransferStatus::receiving);
    const std::int64_t received = record->receivedBytes;
    PeerPacket ack = FileChunkAckPacket{event.id, chunkIndex, received};
    co_await m_context.link.send(peerId, std::move(ack));
    if (!alive) {
        co_return;
    }
    if (flushNow && record->currentSink && !ChunkSink::flushFile(*record->currentSink)) {
        log.rx("chunk_write_error",
               {{"error", record->currentSink->errorString().toStdString()}, {"chunk", chunkIndex}, {"file", file}},
               peerId, event.id);
        const std::string reason = "chunk_write_error";
        co_await failIncomingFolderTransfer(peerId, event.id, reason);
    }
}

// ---- Completion

QCoro::Task<> FolderReceiver::completeIncomingFolderTransfer(std::string peerId, FileTransferEvent event) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    std::shared_ptr<IncomingFolderTransfer> record = takeRecord(transferKey(peerId, event.id));
    if (!record) {
        co_return;
    }
    record->closeSink();
    if (record->receivedBytes != record->totalBytes || record->currentFileReceived != record->currentFileBytes) {
        const std::string reason = "complete_size_mismatch";
        co_await markIncomingFolderTransferFailed(record, reason);
        co_return;
    }
    std::string error;
    try {
        if (record->currentRelativePath) {
            markFileStatus(*record, *record->currentRelativePath, TransferFileStatus::completed);
            record->currentRelativePath.reset();
        }
        for (TransferFileRecord& file : record->files) {
            if (file.status == TransferFileStatus::transferring) {
                file = file.copyWith(TransferFileStatus::completed);
            }
        }
        const bool pending = m_dispatch.requiresConfirmation(peerId);
        std::string path = record->stagingDirectory;
        if (!pending) {
            const std::optional<std::string> moved =
                co_await finalizeIncomingFolder(record->stagingDirectory, record->folderName);
            if (!alive) {
                co_return;
            }
            path = moved.value_or(record->stagingDirectory);
        }
        const TransferStatus status = pending ? TransferStatus::pending : TransferStatus::received;
        TransferMessage message = folderMessage(*record, status);
        message.localPath = path;
        message.transferredBytes = record->totalBytes;
        m_context.conversations.replaceMessage(peerId, event.id, message);
        co_await finishStoredChange();
        if (!alive) {
            co_return;
        }
        TransferDebugLog& log = m_context.services.transferLog;
        log.rx("folder_complete", {{"bytes", record->totalBytes}, {"status", std::string(enumName(status))}, {"path", path}},
               peerId, event.id);
        log.clear(event.id);
        m_dispatch.notifyPeerForIncomingResult(peerId, event.id, status);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty() && !!alive) {
        const std::string reason = "complete_exception:" + error;
        co_await markIncomingFolderTransferFailed(record, reason);
    }
}

QCoro::Task<std::optional<std::string>> FolderReceiver::finalizeIncomingFolder(std::string staging, std::string name) {
    const std::string folder = m_context.receiveLocations.receivedFilesDirectoryForKind(TransferKind::folderZip);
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
        fs::remove(*target, error);
        co_return std::nullopt;
    }
    co_return target;
}

// ---- Failure and discard

void FolderReceiver::discardIncomingFolderTransfer(const std::string& transferKey) {
    const std::shared_ptr<IncomingFolderTransfer> record = takeRecord(transferKey);
    if (!record) {
        return;
    }
    rememberEnded(transferKey);
    record->closeSink();
    deleteLocalEntity(record->stagingDirectory);
}

QCoro::Task<> FolderReceiver::failIncomingFolderTransfer(std::string peerId, std::string transferId, std::string reason,
                                                         bool notifyPeer) {
    std::shared_ptr<IncomingFolderTransfer> record = takeRecord(transferKey(peerId, transferId));
    if (record) {
        co_await markIncomingFolderTransferFailed(std::move(record), reason, notifyPeer);
        co_return;
    }
    TransferDebugLog& log = m_context.services.transferLog;
    log.rx("folder_fail", {{"reason", reason}, {"note", "no_active_transfer"}}, peerId, transferId);
    log.clear(transferId);
    const TransferMessage* message = m_context.conversations.findMessage(peerId, transferId);
    if (message != nullptr && message->status != TransferStatus::cancelled &&
        message->status != TransferStatus::rejected) {
        m_context.conversations.updateMessageStatus(peerId, transferId, TransferStatus::failed);
    }
    if (notifyPeer) {
        co_await m_dispatch.notifyPeerReceiveFailed(peerId, transferId);
    }
}

QCoro::Task<> FolderReceiver::markIncomingFolderTransferFailed(std::shared_ptr<IncomingFolderTransfer> record,
                                                               std::string reason, bool notifyPeer) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    TransferDebugLog& log = m_context.services.transferLog;
    log.rx("folder_fail",
           {{"reason", reason},
            {"received", record->receivedBytes},
            {"total", record->totalBytes},
            {"file", record->currentRelativePath.value_or("")},
            {"fileRecv", record->currentFileReceived},
            {"fileBytes", record->currentFileBytes},
            {"nextChunk", record->nextChunkIndex},
            {"notifyPeer", notifyPeer}},
           record->peerId, record->transferId);
    log.clear(record->transferId);
    record->closeSink();
    deleteLocalEntity(record->stagingDirectory);
    rememberEnded(transferKey(record->peerId, record->transferId));
    if (record->cancelled) {
        // A step that was under way when the user cancelled fails on the closed file: the cancel has
        // already set the message's final state, which a failure must not replace.
        co_return;
    }
    TransferMessage message = folderMessage(*record, TransferStatus::failed);
    message.localPath.reset();
    message.folderFiles = withUnfinished(record->files, TransferFileStatus::failed);
    m_context.conversations.replaceMessage(record->peerId, record->transferId, message);
    co_await finishStoredChange();
    if (!alive) {
        co_return;
    }
    if (notifyPeer) {
        m_lifetime.start(m_dispatch.notifyPeerReceiveFailed(record->peerId, record->transferId));
    }
}

void FolderReceiver::markFileStatus(IncomingFolderTransfer& record, const std::string& relativePath,
                                    TransferFileStatus status, std::optional<std::int64_t> bytes) {
    // The file concerned is nearly always the newest one: search from the end.
    const auto found = std::find_if(record.files.rbegin(), record.files.rend(), [&relativePath](const TransferFileRecord& file) {
        return file.relativePath == relativePath;
    });
    const bool appended = found == record.files.rend();
    std::size_t index = 0;
    if (appended) {
        record.files.push_back({relativePath, bytes.value_or(0), status});
        index = record.files.size() - 1;
    } else {
        *found = found->copyWith(status, bytes);
        index = static_cast<std::size_t>(std::distance(found, record.files.rend())) - 1;
    }
    // The message mirrors the record's list; its entry is changed in place rather than the list copied.
    const TransferMessage* message = m_context.conversations.findMessage(record.peerId, record.transferId);
    if (message == nullptr) {
        return;
    }
    if (message->folderFiles.size() == record.files.size() - (appended ? 1 : 0) &&
        m_context.conversations.setFolderFile(record.peerId, record.transferId, index, record.files[index])) {
        m_context.notify();
        return;
    }
    m_context.conversations.replaceMessage(record.peerId, record.transferId,
                                           message->copyWith({.folderFiles = record.files}));
    m_context.notify();
}

// ---- Pending items the user accepts

QCoro::Task<TransferMessage> FolderReceiver::finalizePendingIncomingFolder(TransferMessage message) {
    const std::string staging = message.localPath.value_or("");
    std::error_code error;
    if (staging.empty() || LocalPath(staging).isLibraryReference() || !fs::is_directory(staging, error)) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    const std::string name = cleanName(message.fileName.value_or(m_context.texts("folder")));
    const std::optional<std::string> moved = co_await finalizeIncomingFolder(staging, name);
    co_return message.copyWith({.status = TransferStatus::received, .localPath = moved.value_or(staging)});
}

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
    if (fs::path(path).parent_path() == fs::path(folder)) {
        co_return message.copyWith({.status = TransferStatus::received});
    }
    const std::optional<std::string> target = reserveUniqueFile(folder, name);
    if (!target) {
        co_return message.copyWith({.status = TransferStatus::failed});
    }
    fs::rename(path, *target, error);
    if (error) {
        if (!co_await copyFileInPieces(path, *target)) {
            fs::remove(*target, error);
            co_return message.copyWith({.status = TransferStatus::failed});
        }
        fs::remove(path, error);
    }
    co_return message.copyWith({.status = TransferStatus::received, .localPath = *target});
}

} // namespace vantrel
