#include "transfer/outgoing_queue.h"

#include <array>
#include <cstdio>
#include <exception>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <sys/stat.h>

#include "link/orvane_connection_service.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/message_store.h"
#include "transfer/transfer_context.h"
#include "utils/clock.h"
#include "models/media_format_utils.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/safe_file_name.h"

Q_LOGGING_CATEGORY(lcOutgoingQueue, "vantrel.transfer.queue")

namespace vantrel {

namespace {

constexpr std::array<std::string_view, 4> kTemporarySelectionMarkers{"PellixSelection", "CorvellaSelection",
                                                                     "OrvaneSelection", "TessarySelection"};
constexpr std::string_view kForeignContainerMarker = "/Library/Containers/";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string cleanPath(const std::string& path) {
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

bool isExistingFile(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

enum class EntryType { none, file, folder };

// The entry at `path` without following a link: a link counts as none.
EntryType entryTypeNoFollow(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return EntryType::none;
    }
    if (S_ISREG(info.st_mode)) {
        return EntryType::file;
    }
    return S_ISDIR(info.st_mode) ? EntryType::folder : EntryType::none;
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

} // namespace

// ---- Path rules

bool isQueuedStagingPath(std::string_view path) {
    return contains(path, "\\outgoing_queue\\") || contains(path, "/outgoing_queue/");
}

bool isTemporarySelectionPath(std::string_view path) {
    return std::any_of(kTemporarySelectionMarkers.begin(), kTemporarySelectionMarkers.end(),
                       [path](std::string_view marker) { return contains(path, marker); });
}

bool isForeignAppContainerPath(std::string_view path, std::string_view home) {
    if (contains(path, "\\") || !contains(path, kForeignContainerMarker)) {
        return false;
    }
    return !(contains(home, kForeignContainerMarker) && startsWith(path, home));
}

std::optional<std::string> resolvedOriginalPath(const SelectedTransferFile& file) {
    if (file.originalPath && !file.originalPath->empty()) {
        return file.originalPath;
    }
    if (isTemporarySelectionPath(file.path) || isQueuedStagingPath(file.path)) {
        return std::nullopt;
    }
    return file.path;
}

std::optional<std::string> persistedSourcePath(const SelectedTransferFile& file) {
    const std::optional<std::string> original = resolvedOriginalPath(file);
    if (!original || original->empty() || isAppManagedOutgoingPath(*original)) {
        return std::nullopt;
    }
    return original;
}

std::optional<std::string> persistedSourceBookmark(const SelectedTransferFile& file) {
    if (!nonEmpty(file.bookmarkBase64) || !persistedSourcePath(file)) {
        return std::nullopt;
    }
    return file.bookmarkBase64;
}

std::string readableOutgoingLocalPath(const SelectedTransferFile& file) {
    if (!file.path.empty() && !LocalPath(file.path).isLibraryReference() && isExistingFile(file.path)) {
        return file.path;
    }
    const std::string original = file.originalPath.value_or("");
    const std::string home = qEnvironmentVariable("HOME").toStdString();
    if (!original.empty() && !LocalPath(original).isLibraryReference() && !isForeignAppContainerPath(original, home) &&
        isExistingFile(original)) {
        return original;
    }
    return !file.path.empty() ? file.path : original;
}

// ---- The queue

OutgoingQueue::OutgoingQueue(TransferContext& context) : m_context(context) {}

OutgoingQueue::~OutgoingQueue() {
    m_lifetime.end();
}

std::string OutgoingQueue::outgoingQueueDirectory() const {
    return m_context.folders.outgoingQueueDirectory();
}

QCoro::Task<bool> OutgoingQueue::queueOutgoingFile(std::string peerId, SelectedTransferFile file,
                                                   std::optional<TransferKind> kind,
                                                   std::optional<std::string> existingMessageId) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const TransferKind resolved =
        resolveOutgoingTransferKind(kind.value_or(TransferKind::file), file.name, file.isDirectory);
    const std::optional<SelectedTransferFile> staged = co_await stageOutgoingSelection(file);
    if (!alive) {
        co_return false;
    }
    if (!staged) {
        co_return addFailedFileMessage(peerId, file, resolved, existingMessageId);
    }
    Conversations& conversations = m_context.conversations;
    const std::optional<TransferMessage> existing =
        existingMessageId ? conversations.messageFor(peerId, *existingMessageId) : std::nullopt;
    if (existing) {
        conversations.replaceMessage(
            peerId, existing->id,
            existing->copyWith({.status = TransferStatus::queued,
                                .fileName = staged->name,
                                .bytes = staged->bytes,
                                .localPath = staged->path,
                                .sourcePath = persistedSourcePath(*staged),
                                .sourceBookmark = persistedSourceBookmark(*staged)}));
    } else {
        TransferMessage message;
        message.id = m_context.ids.next();
        message.contactId = peerId;
        message.kind = resolved;
        message.direction = TransferDirection::outgoing;
        message.timestamp = m_context.services.clock.now();
        message.status = TransferStatus::queued;
        message.fileName = staged->name;
        message.bytes = staged->bytes;
        message.localPath = staged->path;
        message.sourcePath = persistedSourcePath(*staged);
        message.sourceBookmark = persistedSourceBookmark(*staged);
        conversations.addConversationContact(peerId);
        conversations.appendMessage(message);
    }
    co_await m_context.store.save();
    if (!alive) {
        co_return true;
    }
    m_context.notify();
    if (m_context.link.hasConnection(peerId) ||
        m_context.connections.connectionStateFor(peerId) == PeerLinkState::connected) {
        m_lifetime.start(drainQueuedTransfers(peerId));
    }
    co_return true;
}

QCoro::Task<std::optional<SelectedTransferFile>>
OutgoingQueue::stageOutgoingSelection(SelectedTransferFile file) {
    if (isQueuedStagingPath(file.path)) {
        co_return file;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string queueFolder = outgoingQueueDirectory();
    SelectedTransferFile staged;
    staged.name = file.name;
    staged.isDirectory = file.isDirectory;
    staged.bookmarkBase64 = file.bookmarkBase64;
    staged.originalPath = resolvedOriginalPath(file);
    const bool temporary = isTemporarySelectionPath(file.path);
    try {
        if (!QDir().mkpath(QString::fromStdString(queueFolder))) {
            throw std::runtime_error("cannot create " + queueFolder);
        }
        if (file.isDirectory) {
            if (entryTypeNoFollow(file.path) != EntryType::folder) {
                co_return std::nullopt;
            }
            const std::optional<std::string> target = reserveUniqueDirectory(queueFolder, file.name);
            if (!target) {
                throw std::runtime_error("no free name in " + queueFolder);
            }
            bool copied = false;
            if (temporary) {
                copied = co_await moveDirectory(file.path, *target);
            } else {
                copied = co_await copyDirectoryRecursive(file.path, *target);
            }
            if (!copied) {
                deleteLocalEntity(*target);
                throw std::runtime_error("cannot copy the folder " + file.path);
            }
            staged.path = *target;
            staged.bytes = file.bytes;
        } else {
            if (!isExistingFile(file.path)) {
                co_return std::nullopt;
            }
            const std::optional<std::string> target = reserveUniqueFile(queueFolder, safeFileName(file.name));
            if (!target) {
                throw std::runtime_error("no free name in " + queueFolder);
            }
            bool placed = temporary && std::rename(file.path.c_str(), target->c_str()) == 0;
            if (!placed) {
                placed = co_await copyFileInPieces(file.path, *target);
                if (placed && temporary) {
                    co_await cleanupTemporarySelection(file.path);
                }
            }
            if (!placed) {
                deleteLocalEntity(*target);
                throw std::runtime_error("cannot copy the file " + file.path);
            }
            const qint64 length = QFileInfo(QString::fromStdString(*target)).size();
            staged.path = *target;
            staged.bytes = length < 1 ? file.bytes : length;
        }
    } catch (const std::exception& error) {
        qCWarning(lcOutgoingQueue) << "Stage outgoing selection failed:" << error.what();
        co_return std::nullopt;
    }
    if (!alive) {
        co_return std::nullopt;
    }
    co_return staged;
}

QCoro::Task<bool> OutgoingQueue::cleanupTemporarySelection(std::string path) {
    const std::string temporaryFolder = m_context.services.folders.temporary();
    // Only inside the temporary folder, after "." and ".." are resolved: never anything elsewhere.
    if (!LocalPath(path).isInsideFolder(temporaryFolder) || !isTemporarySelectionPath(path)) {
        co_return false;
    }
    deleteLocalEntity(cleanPath(path));
    const QString parent = QFileInfo(QString::fromStdString(cleanPath(path))).path();
    const std::string parentPath = parent.toStdString();
    if (LocalPath(parentPath).isInsideFolder(temporaryFolder) && isTemporarySelectionPath(parentPath)) {
        // rmdir removes only an empty folder.
        QDir().rmdir(parent);
    }
    co_return true;
}

bool OutgoingQueue::addFailedFileMessage(const std::string& peerId, const SelectedTransferFile& file,
                                         TransferKind kind, std::optional<std::string> existingMessageId) {
    Conversations& conversations = m_context.conversations;
    const std::optional<TransferMessage> existing =
        existingMessageId ? conversations.messageFor(peerId, *existingMessageId) : std::nullopt;
    if (existing) {
        conversations.replaceMessage(peerId, existing->id,
                                     existing->copyWith({.status = TransferStatus::failed}));
    } else {
        TransferMessage message;
        message.id = m_context.ids.next();
        message.contactId = peerId;
        message.kind = kind;
        message.direction = TransferDirection::outgoing;
        message.timestamp = m_context.services.clock.now();
        message.status = TransferStatus::failed;
        message.fileName = file.name;
        message.bytes = file.bytes;
        message.localPath = file.path;
        conversations.appendMessage(message);
    }
    m_context.startSave();
    m_context.notify();
    return false;
}

QCoro::Task<> OutgoingQueue::drainQueuedTransfers(std::string peerId) {
    if (m_context.isDisposed() || peerId.empty() || m_drainingPeers.contains(peerId)) {
        co_return;
    }
    m_drainingPeers.insert(peerId);
    const TaskLifetime::Guard alive = m_lifetime.guard();
    try {
        co_await runDrain(peerId);
    } catch (const std::exception& error) {
        qCWarning(lcOutgoingQueue) << "Draining the outgoing queue failed:" << error.what();
    }
    if (!!alive) {
        m_drainingPeers.erase(peerId);
    }
}

QCoro::Task<> OutgoingQueue::runDrain(std::string peerId) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    Conversations& conversations = m_context.conversations;
    const auto firstQueued = [&conversations, &peerId]() -> std::optional<TransferMessage> {
        const std::vector<TransferMessage> messages = conversations.messagesFor(peerId);
        const auto queued =
            std::find_if(messages.begin(), messages.end(), [](const TransferMessage& message) {
                return message.direction == TransferDirection::outgoing &&
                       message.status == TransferStatus::queued;
            });
        return queued == messages.end() ? std::nullopt : std::optional<TransferMessage>(*queued);
    };
    while (!m_context.isDisposed()) {
        // Every packet of a connected peer starts a drain: with nothing queued it ends here, before the
        // connection check, so a busy link does not answer each packet with a keepalive.
        if (!firstQueued()) {
            co_return;
        }
        const bool connected = co_await m_context.connections.ensureConnected(peerId);
        if (!alive || !connected || m_context.isDisposed()) {
            co_return;
        }
        const std::optional<TransferMessage> queued = firstQueued();
        if (!queued) {
            co_return;
        }
        const TransferMessage message = *queued;
        const std::string localPath = message.localPath.value_or("");
        const EntryType entry = localPath.empty() ? EntryType::none : entryTypeNoFollow(localPath);
        if (entry == EntryType::none) {
            conversations.updateMessageStatus(peerId, message.id, TransferStatus::failed);
            continue;
        }
        const bool isFolder = entry == EntryType::folder || message.kind == TransferKind::folderZip;
        std::int64_t size = message.bytes.value_or(0);
        if (!isFolder && size <= 0) {
            size = std::max<qint64>(0, QFileInfo(QString::fromStdString(localPath)).size());
        }
        const std::string name = message.fileName
                                     ? *message.fileName
                                     : (isFolder ? m_context.texts("folder") : std::string("file"));
        conversations.removeMessageRecord(peerId, message.id);
        co_await m_context.store.save();
        if (!alive) {
            co_return;
        }
        m_context.notify();
        if (!m_sendFile) {
            co_return;
        }
        const SelectedTransferFile staged{localPath, name, size, isFolder, {}, {}};
        const bool sent = co_await m_sendFile(peerId, staged, message.kind);
        if (!alive) {
            co_return;
        }
        if (!sent) {
            // Re-queued under a new id (the peer went away again): stop here, the next connect goes on.
            const std::vector<TransferMessage> now = conversations.messagesFor(peerId);
            const bool requeued = std::any_of(now.begin(), now.end(), [&](const TransferMessage& candidate) {
                return candidate.status == TransferStatus::queued && candidate.localPath == localPath;
            });
            if (requeued) {
                co_return;
            }
        }
    }
}

QCoro::Task<std::optional<std::string>> OutgoingQueue::retainOutgoingFolderSelection(std::string path,
                                                                                     std::string name) {
    if (entryTypeNoFollow(path) != EntryType::folder) {
        co_return std::nullopt;
    }
    if (!isTemporarySelectionPath(path)) {
        co_return path;
    }
    const TaskLifetime::Guard alive = m_lifetime.guard();
    const std::string retainFolder = m_context.folders.outgoingFoldersDirectory();
    if (!QDir().mkpath(QString::fromStdString(retainFolder))) {
        co_return std::nullopt;
    }
    const std::optional<std::string> target = reserveUniqueDirectory(retainFolder, name);
    if (!target) {
        co_return std::nullopt;
    }
    const bool moved = co_await moveDirectory(path, *target);
    if (!alive) {
        co_return std::nullopt;
    }
    if (!moved) {
        QDir().rmdir(QString::fromStdString(*target));
        co_return std::nullopt;
    }
    const QString parent = QFileInfo(QString::fromStdString(path)).path();
    if (isTemporarySelectionPath(parent.toStdString())) {
        QDir().rmdir(parent); // only when empty
    }
    co_return target;
}

QCoro::Task<> OutgoingQueue::cleanupOutgoingWorkingCopy(SelectedTransferFile file) {
    const std::string original = file.originalPath.value_or("");
    if (original.empty() || original == file.path) {
        co_return;
    }
    if (isTemporarySelectionPath(file.path)) {
        co_await cleanupTemporarySelection(file.path);
    } else if (isQueuedStagingPath(file.path) && LocalPath(file.path).isInsideFolder(outgoingQueueDirectory())) {
        // Only the application's own staging folder: a user's folder that happens to be named
        // "outgoing_queue" is never cleaned.
        deleteLocalEntity(cleanPath(file.path));
    }
}

} // namespace vantrel
