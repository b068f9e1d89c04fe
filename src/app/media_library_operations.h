#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "media/media_library_service.h"
#include "models/action_results.h"
#include "models/media_records.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;
class Conversations;
class LocalFileResolver;
class MediaPreviews;
class MessageStore;
class PeerDirectory;
class PlayerSessions;
class ReceiveLocations;
class StorageStatistics;

// The collaborators of the library operations: the state hub's components.
struct MediaLibraryOperationsContext {
    AppStateServices& services;
    MediaLibraryService& library;
    const AppFolders& folders;
    Conversations& conversations;
    MessageStore& messageStore;
    LocalFileResolver& localFiles;
    const ReceiveLocations& receiveLocations;
    MediaPreviews& previews;
    StorageStatistics& storage;
    PeerDirectory& peers;
    PlayerSessions& players;
};

// The state hub's door to the media library: every change the screens make to the library goes
// through one of these, which calls the library and then notifies once, so every screen that shows
// library data rebuilds. A conversation message and the library record made from it share an id, so
// the favourite and playlist operations accept either.
class MediaLibraryOperations {
public:
    explicit MediaLibraryOperations(MediaLibraryOperationsContext context);
    MediaLibraryOperations(const MediaLibraryOperations&) = delete;
    MediaLibraryOperations& operator=(const MediaLibraryOperations&) = delete;

    // Copies a local file into the library unless the library already holds its content durably
    // (then the duplicate outcome, nothing copied, nobody notified). Nothing, with the copy failure
    // logged, when the copy failed.
    OwnedTask<std::optional<ImportLocalMediaOutcome>> importLocalMedia(std::int64_t bytes, std::string displayName,
                                                                         std::string localPath,
                                                                         std::optional<std::string> bookmarkBase64 = {},
                                                                         bool forceNewCopy = false);

    std::vector<MediaFileRef> favoriteMediaFiles() const;
    bool isFavoriteFile(const std::string& fileId) const;
    bool isPinnedFavorite(const std::string& fileId) const;
    // Whether the library holds a record of that id, or can make one (a conversation message's id). A
    // drive file opened from the drive browser is a temporary record it never holds.
    bool holdsFile(const std::string& fileId) const;
    OwnedTask<bool> toggleFavoriteFile(std::string fileId);
    OwnedTask<> setFavoritePinned(std::string fileId, bool pinned);
    OwnedTask<> reorderFavoriteFiles(std::vector<std::string> fileIds);

    std::vector<MediaPlaylist> mediaPlaylists() const;
    std::optional<MediaPlaylist> playlistById(const std::string& playlistId) const;
    std::vector<MediaFileRef> filesInPlaylist(const std::string& playlistId) const;
    OwnedTask<MediaPlaylist> createMediaPlaylist(std::string name);
    OwnedTask<> renameMediaPlaylist(std::string playlistId, std::string name);
    OwnedTask<> deleteMediaPlaylist(std::string playlistId);
    OwnedTask<bool> addFileToPlaylist(std::string playlistId, std::string fileId);
    OwnedTask<> removeFileFromPlaylist(std::string playlistId, std::string fileId);
    OwnedTask<> reorderPlaylistFiles(std::string playlistId, std::vector<std::string> fileIds);

    // The library record of a message's file (keyed by the message id, merged with a stored one),
    // saved; made a favourite too when asked.
    OwnedTask<std::optional<MediaFileRef>> ensureMediaFileFromMessage(TransferMessage message, bool favorite = false);
    // The records of many messages' files, in their order, saved in one write and notified once (a
    // chat's whole play queue).
    OwnedTask<std::vector<MediaFileRef>> ensureMediaFilesFromMessages(std::vector<TransferMessage> messages);
    // The user picks the file's new place (a picker failure is thrown as FileSelectionError); accepted
    // when size and fingerprint match (a message with the same id then points there too), else the
    // record is marked contentChanged.
    OwnedTask<bool> relocateMediaFile(std::string fileId);
    // Deletes the library file: the related records (same id, path or content) and the conversation
    // messages they came from go, with their previews; from disk goes only the chosen file (the
    // record's own paths and its own message's files): a related copy keeps its file. Also for a
    // message id without a record (that message alone, with its files). Like a message's deletion it
    // never removes a file or folder the user picked to send, only the application's own copy of it.
    // A mini player that shows or queues a deleted record closes (its playback stops). A file that
    // cannot be deleted stops it all: the records, favourites and messages stay to try again from.
    OwnedTask<MediaDeleteOutcome> deleteMediaLocalFile(std::string fileId);
    // Whether deleteMediaLocalFile keeps the file on disk: the user picked it to send.
    bool deletingKeepsFile(const std::string& fileId) const;

    // The storage folder of a kind: documents/Vantrel/MediaLibrary/<Kind>.
    std::string mediaLibraryStorageDirectory(MediaFileKind kind) const;

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // The record of a message's file made and stored, not saved.
    OwnedTask<std::optional<MediaFileRef>> upsertRecordOf(TransferMessage message);
    // A message id without a library record becomes a record first.
    OwnedTask<> ensureRecordFor(const std::string& fileId);
    // The direction of the message the record's file came with, which decides whether the file is the
    // application's to delete; a record of no message (an import) holds the application's copy.
    TransferDirection fileOwner(const MediaFileRef& record) const;
    std::vector<MediaFileRef> relatedRecords(const MediaFileRef& record) const;
    std::vector<TransferMessage> relatedMessages(const std::vector<MediaFileRef>& records) const;
    // Deletes `files`, then the application's `copies` of them (previews), and removes the messages'
    // records (saved once). False, with the messages and copies left, when a file could not be deleted.
    OwnedTask<bool> purgeMessagesAndPaths(std::vector<std::string> files, std::vector<std::string> copies,
                                          std::vector<TransferMessage> messages);
    MediaLibraryService::StorageDirectory storageDirectory() const;
    void notify();

    MediaLibraryOperationsContext m_context;
    // Last, so it ends first: every coroutine of the operations stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
