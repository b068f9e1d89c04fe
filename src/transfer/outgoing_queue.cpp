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

#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/connection_manager.h"
#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "storage/media_previews.h"
#include "state/message_store.h"
#include "transfer/transfer_context.h"
#include "utils/clock.h"
#include "models/media_format_utils.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/safe_file_name.h"
#include "utils/text_and_path.h"

Q_LOGGING_CATEGORY(lcOutgoingQueue, "vantrel.transfer.queue")

namespace vantrel {

namespace {

constexpr std::array<std::string_view, 4> kTemporarySelectionMarkers{"PellixSelection", "CorvellaSelection",
                                                                     "OrvaneSelection", "TessarySelection"};
constexpr std::string_view kForeignContainerMarker = "/Library/Containers/";

// A copy being made in the staging folder: removed when the copying coroutine stops (the queue went
// meanwhile) before the copy is kept, so no copy stays behind that no message records.
class UnrecordedCopy {
public:
    explicit UnrecordedCopy(std::string path) : m_path(std::move(path)) {}
    UnrecordedCopy(const UnrecordedCopy&) = delete;
    UnrecordedCopy& operator=(const UnrecordedCopy&) = delete;
    ~UnrecordedCopy() {
        if (!m_kept) {
            deleteLocalEntity(m_path);
        }
    }

    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string cleanPath(const std::string& path) {
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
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
    if (!file.path.empty() && !LocalPath(file.path).isLibraryReference() && isRegularFile(file.path)) {
        return file.path;
    }
    const std::string original = file.originalPath.value_or("");
    const std::string home = qEnvironmentVariable("HOME").toStdString();
    if (!original.empty() && !LocalPath(original).isLibraryReference() &&
        !isForeignAppContainerPath(original, home) && isRegularFile(original)) {
        return original;
    }
    return !file.path.empty() ? file.path : original;
}

// ---- The queue

OutgoingQueue::OutgoingQueue(Parts parts) : m_parts(std::move(parts)) {}

OutgoingQueue::~OutgoingQueue() {
    m_lifetime.end();
}

std::string OutgoingQueue::outgoingQueueDirectory() const {
    return m_parts.folders.outgoingQueueDirectory();
}

OwnedTask<bool> OutgoingQueue::queueOutgoingFile(std::string peerId, SelectedTransferFile file,
                                                 std::optional<TransferKind> kind, std::uint64_t deletionsAtStart,
                                                 std::optional<std::string> existingMessageId) {
    const TransferKind resolved =
        resolveOutgoingTransferKind(kind.value_or(TransferKind::file), file.name, file.isDirectory);
    // The message shows "sending" until it is queued. A cancel meanwhile is final, and so is a delete
    // of the message or of its conversation (also of one whose item has no message yet): the item is
    // never queued (nor recorded anew, nor its conversation registered again), so no drain sends it.
    const auto withdrawn = [&] {
        return m_parts.records.conversations.deletionCount(peerId) != deletionsAtStart ||
               (existingMessageId && m_parts.records.isWithdrawn(peerId, *existingMessageId));
    };
    if (withdrawn()) {
        co_return false;
    }
    const std::optional<SelectedTransferFile> staged = co_await stageOutgoingSelection(file);
    if (withdrawn()) {
        // Withdrawn while it was copied: the copy made for it goes (an item staged before stays), and
        // neither a queued nor a failed message is recorded for it.
        qCInfo(lcOutgoingQueue) << "Not queued: the message or its conversation was cancelled or deleted while its copy was made";
        if (staged && staged->path != file.path &&
            LocalPath(staged->path).isInsideFolder(outgoingQueueDirectory())) {
            deleteLocalEntity(staged->path);
        }
        co_return false;
    }
    if (!staged) {
        co_return addFailedFileMessage(peerId, file, resolved, existingMessageId);
    }
    Conversations& conversations = m_parts.records.conversations;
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
        message.id = m_parts.ids.next();
        message.contactId = peerId;
        message.kind = resolved;
        message.direction = TransferDirection::outgoing;
        message.timestamp = m_parts.clock.now();
        message.status = TransferStatus::queued;
        message.fileName = staged->name;
        message.bytes = staged->bytes;
        message.localPath = staged->path;
        message.sourcePath = persistedSourcePath(*staged);
        message.sourceBookmark = persistedSourceBookmark(*staged);
        conversations.addConversationContact(peerId);
        conversations.appendMessage(message);
    }
    co_await m_parts.records.store.save();
    m_parts.records.notify();
    co_return true;
}

OwnedTask<std::optional<SelectedTransferFile>>
OutgoingQueue::stageOutgoingSelection(SelectedTransferFile file) {
    if (isQueuedStagingPath(file.path)) {
        co_return file;
    }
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
                // The user's folder stays, whatever happens to the copy.
                UnrecordedCopy copy(*target);
                copied = co_await copyDirectoryRecursive(file.path, *target);
                copy.keep();
            }
            if (!copied) {
                deleteLocalEntity(*target);
                throw std::runtime_error("cannot copy the folder " + file.path);
            }
            staged.path = *target;
            staged.bytes = file.bytes;
        } else {
            if (!isRegularFile(file.path)) {
                co_return std::nullopt;
            }
            const std::optional<std::string> target = reserveUniqueFile(queueFolder, safeFileName(file.name));
            if (!target) {
                throw std::runtime_error("no free name in " + queueFolder);
            }
            bool placed = temporary && std::rename(file.path.c_str(), target->c_str()) == 0;
            if (!placed) {
                UnrecordedCopy copy(*target); // the source stays
                placed = co_await copyFileInPieces(file.path, *target);
                copy.keep();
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
    co_return staged;
}

OwnedTask<bool> OutgoingQueue::cleanupTemporarySelection(std::string path) {
    const std::string temporaryFolder = m_parts.platformFolders.temporary();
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
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> existing =
        existingMessageId ? conversations.messageFor(peerId, *existingMessageId) : std::nullopt;
    if (existing && existing->status == TransferStatus::cancelled) {
        // The user's cancel came first and is final.
        return false;
    }
    if (existing) {
        conversations.replaceMessage(peerId, existing->id,
                                     existing->copyWith({.status = TransferStatus::failed}));
    } else {
        TransferMessage message;
        message.id = m_parts.ids.next();
        message.contactId = peerId;
        message.kind = kind;
        message.direction = TransferDirection::outgoing;
        message.timestamp = m_parts.clock.now();
        message.status = TransferStatus::failed;
        message.fileName = file.name;
        message.bytes = file.bytes;
        message.localPath = file.path;
        conversations.appendMessage(message);
    }
    m_parts.records.startSave();
    m_parts.records.notify();
    return false;
}

const TransferMessage* OutgoingQueue::firstQueued(const std::string& peerId) const {
    // Read in place: every packet of a connected peer asks, and a copy of the conversation (with the
    // file lists of its folders) per packet would cost more than the packet itself.
    const std::vector<TransferMessage>* messages = m_parts.records.conversations.messagesByContact().find(peerId);
    if (messages == nullptr) {
        return nullptr;
    }
    const auto queued = std::find_if(messages->begin(), messages->end(), [](const TransferMessage& message) {
        return message.direction == TransferDirection::outgoing && message.status == TransferStatus::queued;
    });
    return queued == messages->end() ? nullptr : &*queued;
}

bool OutgoingQueue::hasQueued(const std::string& peerId) const {
    return firstQueued(peerId) != nullptr;
}

bool OutgoingQueue::isQueuedPath(const std::string& peerId, const std::string& path) const {
    const std::vector<TransferMessage>* messages = m_parts.records.conversations.messagesByContact().find(peerId);
    return messages != nullptr && std::any_of(messages->begin(), messages->end(), [&path](const TransferMessage& message) {
               return message.status == TransferStatus::queued && message.localPath == path;
           });
}

OwnedTask<std::optional<OutgoingQueue::Taken>> OutgoingQueue::takeNextQueued(std::string peerId) {
    Conversations& conversations = m_parts.records.conversations;
    while (const TransferMessage* queued = firstQueued(peerId)) {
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
        const std::string name =
            message.fileName ? *message.fileName : (isFolder ? m_parts.texts("folder") : std::string("file"));
        const TransferKind kind = message.kind;
        conversations.removeMessageRecord(peerId, message.id);
        co_await m_parts.records.store.save();
        m_parts.records.notify();
        co_return Taken{SelectedTransferFile{localPath, name, size, isFolder, {}, {}}, kind};
    }
    co_return std::nullopt;
}

OwnedTask<std::optional<std::string>> OutgoingQueue::retainOutgoingFolderSelection(std::string path,
                                                                                   std::string name) {
    if (entryTypeNoFollow(path) != EntryType::folder) {
        co_return std::nullopt;
    }
    if (!isTemporarySelectionPath(path)) {
        co_return path;
    }
    const std::string retainFolder = m_parts.folders.outgoingFoldersDirectory();
    if (!QDir().mkpath(QString::fromStdString(retainFolder))) {
        co_return std::nullopt;
    }
    const std::optional<std::string> target = reserveUniqueDirectory(retainFolder, name);
    if (!target) {
        co_return std::nullopt;
    }
    const bool moved = co_await moveDirectory(path, *target);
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

OwnedTask<> OutgoingQueue::cleanupOutgoingWorkingCopy(SelectedTransferFile file) {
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

// ---- After a send

OwnedTask<> OutgoingQueue::finalizeOutgoingMediaAfterSend(TransferMessage message, SelectedTransferFile file,
                                                          std::optional<std::size_t> attachmentIndex) {
    try {
        const std::string attachmentName =
            attachmentIndex && *attachmentIndex < message.attachments.size()
                ? message.attachments[*attachmentIndex].name
                : std::string();
        if (message.kind == TransferKind::image) {
            co_await m_parts.previews.ensureMediaPreviewCached(message, file.path, attachmentName);
            const std::string preview = m_parts.previews.mediaPreviewFile(message, attachmentName);
            if (isPresentPreview(preview)) {
                applyOutgoingPreviewPath(message, preview, attachmentIndex);
                m_lifetime.start(cleanupOutgoingWorkingCopy(file));
            } else {
                applyOutgoingPreviewPath(message, file.path, attachmentIndex);
            }
        } else if (message.kind == TransferKind::video) {
            co_await m_parts.previews.ensureMediaPreviewCached(message, file.path, attachmentName);
            applyOutgoingPreviewPath(message, file.path, attachmentIndex);
        } else {
            m_lifetime.start(cleanupOutgoingWorkingCopy(file));
        }
    } catch (const std::exception& error) {
        // The message keeps the path it was sent with.
        qCWarning(lcOutgoingQueue) << "Finishing a sent file failed:" << error.what();
    }
}

void OutgoingQueue::applyOutgoingPreviewPath(const TransferMessage& message, const std::string& path,
                                              std::optional<std::size_t> attachmentIndex) {
    Conversations& conversations = m_parts.records.conversations;
    const std::optional<TransferMessage> current = conversations.messageFor(message.contactId, message.id);
    if (!current || path.empty()) {
        return;
    }
    if (!attachmentIndex || current->attachments.empty()) {
        if (current->localPath == path) {
            return;
        }
        conversations.replaceMessage(message.contactId, message.id, current->copyWith({.localPath = path}));
    } else {
        // By its place: two pictures of the group may carry one name.
        std::vector<TransferAttachment> updated = current->attachments;
        if (*attachmentIndex < updated.size()) {
            updated[*attachmentIndex] = updated[*attachmentIndex].copyWith({.localPath = path});
        }
        if (sameAttachments(current->attachments, updated)) {
            return;
        }
        std::optional<std::string> localPath = current->localPath;
        if (localPath == current->attachments.front().localPath) {
            localPath = updated.front().localPath;
        }
        TransferMessage replaced = current->copyWith({.attachments = updated});
        replaced.localPath = localPath;
        conversations.replaceMessage(message.contactId, message.id, replaced);
    }
    m_parts.records.startSave();
    m_parts.records.notify();
}

bool sameAttachments(const std::vector<TransferAttachment>& a, const std::vector<TransferAttachment>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TransferAttachment& left, const TransferAttachment& right) {
                          return left.name == right.name && left.bytes == right.bytes &&
                                 left.payloadBase64 == right.payloadBase64 &&
                                 left.localPath == right.localPath;
                      });
}

} // namespace vantrel
