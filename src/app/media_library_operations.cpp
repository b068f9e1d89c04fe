/*
 * Carries out the screens' changes to the media library and keeps conversations, files on disk,
 * players and storage figures in step with them. A change typically awaits the library, saves what
 * it touched and then announces it, while the plain queries pass straight through. Messages become
 * records through one shared upsert that does not save, so that a batch costs a single write.
 * Deletion is the strictest path: it gathers related records and messages first, removes files
 * next, and drops messages and records only once the files are gone. Whether a file may be removed
 * depends on the direction of the message it came with.
 */
#include "app/media_library_operations.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <QLoggingCategory>

#include "app/player_sessions.h"
#include "media/content_fingerprint.h"
#include "models/media_format_utils.h"
#include "platform/file_selection_service.h"
#include "state/conversations.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "state/local_file_resolver.h"
#include "storage/media_previews.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "storage/state_changes.h"
#include "utils/local_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

Q_LOGGING_CATEGORY(lcMediaOperations, "vantrel.state.media")

// An ordered set of paths that may be deleted: not empty, no content or photo-library address.
class DeletablePaths {
public:
    // The directory is kept because the ownership test in addOwn needs it to recognise the
    // application's own copies.
    explicit DeletablePaths(std::string appSupportDirectory) : m_appSupport(std::move(appSupportDirectory)) {}

    void add(const std::optional<std::string>& path) {
        if (!isNonEmpty(path) || LocalPath(*path).isContentReference() || LocalPath(*path).isPhotosReference()) {
            return;
        }
        // A path is listed at its first appearance only: adding a, b and a again leaves a, b. This
        // matters when a record's localPath and realPath are the same, or when its message names
        // that file too.
        if (m_seen.insert(*path).second) {
            m_paths.push_back(*path);
        }
    }
    // The path only when it is the application's to delete (the message-deletion rule): of an outgoing
    // message only the application's own copies, never the file or folder the user picked to send.
    void addOwn(const std::optional<std::string>& path, TransferDirection owner) {
        if (isNonEmpty(path) && isOwnFile(*path, owner, m_appSupport)) {
            add(path);
        }
    }
    // Call this last: it empties the list but not the set of seen paths, so adding a taken path
    // again would have no effect.
    std::vector<std::string> take() { return std::move(m_paths); }

private:
    std::string m_appSupport;
    std::unordered_set<std::string> m_seen;
    std::vector<std::string> m_paths;
};

void addMessageFiles(DeletablePaths& paths, const TransferMessage& message) {
    paths.addOwn(message.localPath, message.direction);
    // Attachments carry no direction of their own here, so the message's direction decides for
    // them as well.
    for (const TransferAttachment& attachment : message.attachments) {
        paths.addOwn(attachment.localPath, message.direction);
    }
}

// Compares the strings exactly as stored, against both paths of the record. Empty or absent paths
// match nothing; otherwise two records without a path would count as the same file and be deleted
// together.
bool sharesPath(const std::optional<std::string>& path, const MediaFileRef& record) {
    return isNonEmpty(path) && ((isNonEmpty(record.localPath) && *path == *record.localPath) ||
                                (isNonEmpty(record.realPath) && *path == *record.realPath));
}

} // namespace

MediaLibraryOperations::MediaLibraryOperations(MediaLibraryOperationsContext context) : m_context(context) {}

void MediaLibraryOperations::notify() {
    m_context.services.changes.announce();
}

std::string MediaLibraryOperations::mediaLibraryStorageDirectory(MediaFileKind kind) const {
    return m_context.folders.mediaLibraryStorageDirectory(kind);
}

MediaLibraryService::StorageDirectory MediaLibraryOperations::storageDirectory() const {
    // Captures the folders rather than this object, so the returned function depends only on
    // AppFolders staying alive while an import uses it.
    const AppFolders* folders = &m_context.folders;
    return [folders](MediaFileKind kind) { return folders->mediaLibraryStorageDirectory(kind); };
}

OwnedTask<std::optional<ImportLocalMediaOutcome>>
MediaLibraryOperations::importLocalMedia(std::int64_t bytes, std::string displayName, std::string localPath,
                                         std::optional<std::string> bookmarkBase64, bool forceNewCopy) {
    // The kind follows the display name, not the source path, and the request below carries it to
    // the library.
    const MediaFileKind kind = mediaKindFromFileName(displayName);
    if (!forceNewCopy) {
        // Computed before localPath is moved into the request. A forced copy skips both the
        // fingerprint and the duplicate search.
        const std::optional<std::string> fingerprint = computeContentFingerprint(localPath, bytes);
        const std::optional<MediaFileRef> duplicate = m_context.library.findDuplicate(bytes, fingerprint);
        // A duplicate that is not a durable local file does not stop the import, so the content
        // still gets a copy the library can rely on.
        if (duplicate && MediaLibraryService::isDurableLocalFile(*duplicate)) {
            co_return ImportLocalMediaOutcome::duplicate(*duplicate);
        }
    }
    MediaImportRequest request{.sourcePath = std::move(localPath),
                               .displayName = std::move(displayName),
                               .kind = kind,
                               .bytes = bytes,
                               .bookmarkBase64 = std::move(bookmarkBase64),
                               .guidedPath = m_context.receiveLocations.receivedFilesLocationLabel(),
                               .forceNewCopy = forceNewCopy};
    // Named arguments: GCC 12 may destroy non-trivial temporaries of an awaited call twice.
    MediaLibraryService::StorageDirectory folders = storageDirectory();
    MediaImportResult imported = co_await m_context.library.importLocalFile(std::move(request), std::move(folders));
    if (!imported.file) {
        qCWarning(lcMediaOperations).noquote() << "import failed:" << QString::fromStdString(imported.error);
        co_return std::nullopt;
    }
    // Reached only when the library gained a file; the duplicate and failure answers above leave
    // without announcing anything.
    notify();
    co_return ImportLocalMediaOutcome::created(std::move(*imported.file));
}

std::vector<MediaFileRef> MediaLibraryOperations::favoriteMediaFiles() const {
    return m_context.library.favoriteFiles();
}

bool MediaLibraryOperations::isFavoriteFile(const std::string& fileId) const {
    return m_context.library.isFavorite(fileId);
}

bool MediaLibraryOperations::isPinnedFavorite(const std::string& fileId) const {
    return m_context.library.isPinnedFavorite(fileId);
}

bool MediaLibraryOperations::holdsFile(const std::string& fileId) const {
    // The same two sources, in the same order, that ensureRecordFor uses, so a true answer means
    // it finds a record or a message to make one from.
    return m_context.library.fileById(fileId) || m_context.conversations.findMessageById(fileId);
}

// Takes a reference although it is a coroutine, so the id must stay alive until the task ends. The
// callers here await it at once and hold the id in their own frames; a caller that let the task
// run on its own would need a copy.
OwnedTask<> MediaLibraryOperations::ensureRecordFor(const std::string& fileId) {
    if (m_context.library.fileById(fileId)) {
        co_return;
    }
    if (std::optional<TransferMessage> message = m_context.conversations.findMessageById(fileId)) {
        co_await ensureMediaFileFromMessage(std::move(*message));
    }
}

OwnedTask<bool> MediaLibraryOperations::toggleFavoriteFile(std::string fileId) {
    // Must come before the toggle: a message's file may have no library record yet, and this makes
    // one under the message's id. When it does, that step has already saved and announced the new
    // record.
    co_await ensureRecordFor(fileId);
    const bool favorite = co_await m_context.library.toggleFavorite(std::move(fileId));
    notify();
    co_return favorite;
}

OwnedTask<> MediaLibraryOperations::setFavoritePinned(std::string fileId, bool pinned) {
    co_await m_context.library.setFavoritePinned(std::move(fileId), pinned);
    notify();
}

OwnedTask<> MediaLibraryOperations::reorderFavoriteFiles(std::vector<std::string> fileIds) {
    co_await m_context.library.reorderFavorites(std::move(fileIds));
    notify();
}

std::vector<MediaPlaylist> MediaLibraryOperations::mediaPlaylists() const {
    return m_context.library.playlists();
}

std::optional<MediaPlaylist> MediaLibraryOperations::playlistById(const std::string& playlistId) const {
    return m_context.library.playlistById(playlistId);
}

std::vector<MediaFileRef> MediaLibraryOperations::filesInPlaylist(const std::string& playlistId) const {
    return m_context.library.filesInPlaylist(playlistId);
}

OwnedTask<MediaPlaylist> MediaLibraryOperations::createMediaPlaylist(std::string name) {
    MediaPlaylist playlist = co_await m_context.library.createPlaylist(std::move(name));
    notify();
    co_return playlist;
}

OwnedTask<> MediaLibraryOperations::renameMediaPlaylist(std::string playlistId, std::string name) {
    co_await m_context.library.renamePlaylist(std::move(playlistId), std::move(name));
    notify();
}

OwnedTask<> MediaLibraryOperations::deleteMediaPlaylist(std::string playlistId) {
    co_await m_context.library.deletePlaylist(std::move(playlistId));
    notify();
}

OwnedTask<bool> MediaLibraryOperations::addFileToPlaylist(std::string playlistId, std::string fileId) {
    co_await ensureRecordFor(fileId);
    const bool added = co_await m_context.library.addToPlaylist(std::move(playlistId), std::move(fileId));
    // Announced whatever the library answered, because the step above may have added a record even
    // when the playlist did not change.
    notify();
    co_return added;
}

OwnedTask<> MediaLibraryOperations::removeFileFromPlaylist(std::string playlistId, std::string fileId) {
    co_await m_context.library.removeFromPlaylist(std::move(playlistId), std::move(fileId));
    notify();
}

OwnedTask<> MediaLibraryOperations::reorderPlaylistFiles(std::string playlistId, std::vector<std::string> fileIds) {
    co_await m_context.library.reorderPlaylist(std::move(playlistId), std::move(fileIds));
    notify();
}

// Leaves saving and announcing to the callers, which lets ensureMediaFilesFromMessages handle a
// whole chat with one write.
OwnedTask<std::optional<MediaFileRef>> MediaLibraryOperations::upsertRecordOf(TransferMessage message) {
    std::optional<std::string> path = co_await m_context.localFiles.messageFilePath(message);
    // Looked up after the await and used at once, so the pointer is not held across a suspension
    // in which the contact could change. Without a stored contact the device name is left out.
    const Contact* contact = m_context.peers.storedContact(message.contactId);
    std::optional<std::string> deviceName = contact ? std::optional(contact->name) : std::nullopt;
    co_return m_context.library.upsertFromMessage(message, m_context.receiveLocations.receivedFilesLocationLabel(),
                                                  std::move(path), std::move(deviceName));
}

OwnedTask<std::optional<MediaFileRef>> MediaLibraryOperations::ensureMediaFileFromMessage(TransferMessage message,
                                                                                           bool favorite) {
    std::optional<MediaFileRef> record = co_await upsertRecordOf(std::move(message));
    if (!record) {
        co_return std::nullopt;
    }
    co_await m_context.library.save();
    // The check is needed because the library offers a toggle here: calling it on a file that is
    // already a favourite would take the mark away.
    if (favorite && !m_context.library.isFavorite(record->id)) {
        co_await m_context.library.toggleFavorite(record->id);
    }
    notify();
    co_return record;
}

OwnedTask<std::vector<MediaFileRef>>
MediaLibraryOperations::ensureMediaFilesFromMessages(std::vector<TransferMessage> messages) {
    std::vector<MediaFileRef> records;
    records.reserve(messages.size());
    for (TransferMessage& message : messages) {
        std::optional<MediaFileRef> record = co_await upsertRecordOf(std::move(message));
        // One message without a record empties the whole answer, so a caller gets either a record
        // for every message or none. With five messages and a failure at the third, the result is
        // empty, and playableChatQueueAround then falls back to the chosen message alone.
        if (!record) {
            co_return {};
        }
        records.push_back(std::move(*record));
    }
    // An empty input ends here, which spares a library write and a rebuild of the screens for no
    // change.
    if (records.empty()) {
        co_return records;
    }
    co_await m_context.library.save();
    notify();
    co_return records;
}

OwnedTask<bool> MediaLibraryOperations::relocateMediaFile(std::string fileId) {
    // A copy, since the picker may stay open for long and the size is needed after it closes.
    const std::optional<MediaFileRef> record = m_context.library.fileById(fileId);
    if (!record) {
        co_return false;
    }
    const FileSelectionService picker(m_context.services.messenger);
    const std::optional<SelectedTransferFile> picked = co_await picker.pick(FileSelectionKind::file);
    // Nothing was picked, so nothing has changed and nobody is notified.
    if (!picked) {
        co_return false;
    }
    const bool ok = co_await m_context.library.relocateFile(fileId, picked->path, record->bytes);
    if (ok) {
        // Looked up only now, after the awaits, so the copy is built from the message as it
        // currently stands. The message takes the new path only after the library accepted it; an
        // import without a message skips this step and its save.
        if (const std::optional<TransferMessage> message = m_context.conversations.findMessageById(fileId)) {
            m_context.conversations.replaceMessage(message->contactId, message->id,
                                                   message->copyWith({.localPath = picked->path}));
            co_await m_context.messageStore.save();
        }
    }
    // Runs after a refusal too, since the record may then have been marked contentChanged and the
    // screens must show it.
    notify();
    co_return ok;
}

// Tries the message with the record's own id first, then the one named by sourceMessageId. Only
// when both are gone does it judge by the record's fields.
TransferDirection MediaLibraryOperations::fileOwner(const MediaFileRef& record) const {
    std::optional<TransferMessage> message = m_context.conversations.findMessageById(record.id);
    if (!message && isNonEmpty(record.sourceMessageId)) {
        message = m_context.conversations.findMessageById(*record.sourceMessageId);
    }
    if (message) {
        return message->direction;
    }
    // The message is gone: a record made from a received message knows when it was received.
    const bool sent = isNonEmpty(record.sourceMessageId) && !record.receivedAt;
    // A record with a sourceMessageId but no receivedAt counts as outgoing, which protects a file
    // the user picked. One with a receivedAt, or an import with no source message, counts as
    // incoming.
    return sent ? TransferDirection::outgoing : TransferDirection::incoming;
}

bool MediaLibraryOperations::deletingKeepsFile(const std::string& fileId) const {
    const std::string appSupport = m_context.folders.appSupportDirectory();
    if (const std::optional<MediaFileRef> record = m_context.library.fileById(fileId)) {
        // Uses the same ownership test and owner as deleteMediaLocalFile, so the answer given
        // beforehand agrees with what deletion does to this path. An empty path gives false, as
        // there is no file to keep.
        return isNonEmpty(record->localPath) && !isOwnFile(*record->localPath, fileOwner(*record), appSupport);
    }
    if (const std::optional<TransferMessage> message = m_context.conversations.findMessageById(fileId)) {
        return isNonEmpty(message->localPath) && !isOwnFile(*message->localPath, message->direction, appSupport);
    }
    return false;
}

// Collects copies, so the result stays valid while the deletion later changes the library.
std::vector<MediaFileRef> MediaLibraryOperations::relatedRecords(const MediaFileRef& record) const {
    std::vector<MediaFileRef> related;
    for (const MediaFileRef& each : m_context.library.files()) {
        // The hash counts only together with an equal size, and a record without a hash matches
        // nobody this way. Equal hashes with sizes 100 and 200 are therefore not the same content.
        const bool sameContent = isNonEmpty(record.contentHash) && each.contentHash == record.contentHash &&
                                 each.bytes == record.bytes;
        if (each.id == record.id || sharesPath(each.localPath, record) || sharesPath(each.realPath, record) ||
            sameContent) {
            related.push_back(each);
        }
    }
    // Keeps the answer from being empty when the library's list lacks the record, so callers can
    // count on at least one entry.
    if (related.empty()) {
        related.push_back(record);
    }
    return related;
}

// Goes one step only: messages found here do not lead to further records. They are returned as
// copies because the purge removes entries from the very lists walked here.
std::vector<TransferMessage> MediaLibraryOperations::relatedMessages(const std::vector<MediaFileRef>& records) const {
    std::vector<TransferMessage> messages;
    for (const auto& [contactId, list] : m_context.conversations.messagesByContact()) {
        for (const TransferMessage& message : list) {
            // Text and clipboard messages are never counted as a file's messages, so deleting a
            // file leaves them in the conversation.
            if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
                continue;
            }
            const bool related = std::any_of(records.begin(), records.end(), [&message](const MediaFileRef& record) {
                if (message.id == record.id || (isNonEmpty(record.sourceMessageId) && message.id == *record.sourceMessageId)) {
                    return true;
                }
                if (sharesPath(message.localPath, record)) {
                    return true;
                }
                return std::any_of(message.attachments.begin(), message.attachments.end(),
                                   [&record](const TransferAttachment& attachment) {
                                       return sharesPath(attachment.localPath, record);
                                   });
            });
            if (related) {
                messages.push_back(message);
            }
        }
    }
    return messages;
}

// The order carries the guarantee: files that may refuse go first, so a refusal returns before a
// preview or message is touched. A preview that cannot be deleted is merely logged and does not
// stop the rest.
OwnedTask<bool> MediaLibraryOperations::purgeMessagesAndPaths(std::vector<std::string> files,
                                                                std::vector<std::string> copies,
                                                                std::vector<TransferMessage> messages) {
    // Together: a record with several files keeps them all when one of them cannot go.
    if (!deleteLocalEntitiesTogether(files)) {
        qCWarning(lcMediaOperations) << "a file to delete could not be deleted; its files and records stay";
        co_return false;
    }
    // The application's own copies: one left behind shows nowhere once its records are gone.
    for (const std::string& path : copies) {
        if (!deleteLocalEntity(path)) {
            qCInfo(lcMediaOperations) << "a preview copy could not be deleted";
        }
    }
    bool changed = false;
    for (const TransferMessage& message : messages) {
        // The removal stands left of the || on purpose: with changed first, the short circuit
        // would skip every message after the first one removed.
        changed = m_context.conversations.removeMessageRecord(message.contactId, message.id) || changed;
    }
    if (changed) {
        co_await m_context.messageStore.save();
    }
    co_return true;
}

OwnedTask<MediaDeleteOutcome> MediaLibraryOperations::deleteMediaLocalFile(std::string fileId) {
    const std::string appSupport = m_context.folders.appSupportDirectory();
    const std::optional<MediaFileRef> record = m_context.library.fileById(fileId);
    // A message without a record takes a shorter path: only this message and its own files go,
    // with no search for related ones.
    if (!record) {
        std::optional<TransferMessage> message = m_context.conversations.findMessageById(fileId);
        if (!message) {
            co_return MediaDeleteOutcome::nothingFound;
        }
        DeletablePaths files(appSupport);
        addMessageFiles(files, *message);
        // Named arguments: GCC 12 may destroy non-trivial temporaries of an awaited call twice.
        std::vector<std::string> doomedFiles = files.take();
        std::vector<std::string> noCopies;
        std::vector<TransferMessage> messages{std::move(*message)};
        const bool purged =
            co_await purgeMessagesAndPaths(std::move(doomedFiles), std::move(noCopies), std::move(messages));
        if (!purged) {
            // Returns before anything is announced, since the message is still in place and can be
            // tried again.
            co_return MediaDeleteOutcome::fileKept;
        }
        co_await m_context.storage.refreshStorageStats();
        notify();
        co_return MediaDeleteOutcome::deleted;
    }
    // Both searches must run before the purge, which removes the messages they look through.
    const std::vector<MediaFileRef> related = relatedRecords(*record);
    std::vector<TransferMessage> messages = relatedMessages(related);
    // Only the chosen file leaves the disk, and only when it is the application's (a file the user
    // picked to send stays); the related records and messages go, their files stay.
    DeletablePaths files(appSupport);
    DeletablePaths copies(appSupport);
    // Decided once, while the message still exists, and applied to both paths of the record.
    const TransferDirection owner = fileOwner(*record);
    files.addOwn(record->localPath, owner);
    files.addOwn(record->realPath, owner);
    std::vector<std::string> relatedIds;
    for (const MediaFileRef& each : related) {
        // Previews go through add rather than addOwn: the application made them, so the direction
        // of the message does not matter.
        copies.add(each.previewPath);
        copies.add(m_context.previews.libraryPreviewFile(each.id));
        relatedIds.push_back(each.id);
    }
    for (const TransferMessage& message : messages) {
        // Only the record's own message gives up its files. If record r came from message m1 and
        // m2 is related by path or content, both messages are removed, but the paths of m2 are not
        // added here.
        if (message.id == record->id || (isNonEmpty(record->sourceMessageId) && message.id == *record->sourceMessageId)) {
            addMessageFiles(files, message);
        }
        copies.add(m_context.previews.mediaPreviewFile(message));
        // A message with several attachments can have a preview for each, looked up by the
        // attachment's name.
        for (const TransferAttachment& attachment : message.attachments) {
            copies.add(m_context.previews.mediaPreviewFile(message, attachment.name));
        }
    }
    std::vector<std::string> doomedFiles = files.take();
    std::vector<std::string> doomedCopies = copies.take();
    const bool purged =
        co_await purgeMessagesAndPaths(std::move(doomedFiles), std::move(doomedCopies), std::move(messages));
    if (!purged) {
        co_return MediaDeleteOutcome::fileKept;
    }
    // A second copy, because the first is moved into the library call and the players need the ids
    // after it.
    std::vector<std::string> deletedIds = relatedIds;
    // Reached only when the purge succeeded, so a file that could not be deleted keeps its record,
    // favourite mark and playlists.
    co_await m_context.library.deleteFileRecords(std::move(relatedIds));
    m_context.players.clearMiniPlayerSessionHoldingAny(deletedIds);
    // Refreshed before the announcement, so screens that rebuild on it already read the new
    // storage figures.
    co_await m_context.storage.refreshStorageStats();
    notify();
    co_return MediaDeleteOutcome::deleted;
}

} // namespace vantrel
