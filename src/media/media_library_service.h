#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "media/media_library_port.h"
#include "models/media_records.h"
#include "models/transfer_records.h"
#include "utils/persisted_json_file.h"
#include "utils/shared_result.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;

// What importLocalFile is given.
struct MediaImportRequest {
    std::string sourcePath;
    std::string displayName;
    MediaFileKind kind = MediaFileKind::file;
    std::int64_t bytes = 0;
    std::optional<std::string> bookmarkBase64;
    std::optional<std::string> guidedPath; // the location label shown to the user
    bool forceNewCopy = false;
};

struct MediaImportResult {
    std::optional<MediaFileRef> file; // now in the library: new, re-pointed or already there
    std::string error;                // why the copy failed; nothing was stored then
};

// The persistent media library: the records of all library files, the favourites and the playlists,
// in memory and mirrored to "media_library.json" in the application-support folder.
//
// Changes edit memory before their first wait, so a query during a save already sees them, and end
// once a write holding them has ended. Writes are group commits: changes that arrive while one write
// runs go into the next one together, and each write is atomic (PersistedJsonFile), so the file always
// holds one complete state. A library file that cannot be read, or loses anything when it is read, is
// kept aside before it is first written over. Screens never call this directly; AppState does and
// notifies.
class MediaLibraryService : public MediaLibraryPort {
public:
    using AppSupportDirectory = std::function<std::string()>;

    // `clock` must outlive the object and its pending saves.
    MediaLibraryService(AppSupportDirectory appSupportDirectory, Clock& clock, JsonFileWriteOptions writeOptions = {});
    ~MediaLibraryService() override;
    MediaLibraryService(const MediaLibraryService&) = delete;
    MediaLibraryService& operator=(const MediaLibraryService&) = delete;

    // Queries.
    const std::vector<MediaFileRef>& files() const { return m_files; }
    std::optional<MediaFileRef> fileById(const std::string& id) const override;
    const FavoriteCollectionState& favorites() const { return m_favorites; }
    // The records of the favourites in display order; ids without a record are skipped.
    std::vector<MediaFileRef> favoriteFiles() const;
    bool isFavorite(const std::string& id) const;
    bool isPinnedFavorite(const std::string& id) const;
    // Newest change first; equal times keep their insertion order.
    std::vector<MediaPlaylist> playlists() const;
    std::optional<MediaPlaylist> playlistById(const std::string& id) const;
    // The playlist's records in play order, missing ones skipped; none for an unknown playlist.
    std::vector<MediaFileRef> filesInPlaylist(const std::string& playlistId) const;
    // The first record in insertion order with this size and fingerprint; none for no fingerprint.
    std::optional<MediaFileRef> findDuplicate(std::int64_t bytes, const std::optional<std::string>& fingerprint) const;

    // Changes.
    QCoro::Task<> updateFile(MediaFileRef file) override;
    QCoro::Task<bool> updateExistingFile(std::string id,
                                         std::function<MediaFileRef(const MediaFileRef&)> change) override;
    // Removes the records, their favourite and pin entries and their playlist entries (a cover that
    // names one is cleared); nothing on disk is touched.
    QCoro::Task<> deleteFileRecords(std::vector<std::string> ids);
    // An id without record: false. A favourite stops being one; another id goes to the front.
    QCoro::Task<bool> toggleFavorite(std::string id);
    // Pinning puts the favourite at the front; unpinning puts it before the first unpinned one.
    QCoro::Task<> setFavoritePinned(std::string id, bool pinned);
    // The passed ids that are favourites, in that order and with their repetitions; the others stop
    // being favourites.
    QCoro::Task<> reorderFavorites(std::vector<std::string> ids);
    QCoro::Task<MediaPlaylist> createPlaylist(std::string name);
    QCoro::Task<> renamePlaylist(std::string id, std::string name);
    QCoro::Task<> deletePlaylist(std::string id);
    QCoro::Task<bool> addToPlaylist(std::string playlistId, std::string fileId);
    QCoro::Task<> removeFromPlaylist(std::string playlistId, std::string fileId);
    QCoro::Task<> reorderPlaylist(std::string playlistId, std::vector<std::string> ids);
    // Builds and stores (without saving) the record of a conversation message's file, merged with the
    // record stored under the message's id.
    MediaFileRef upsertFromMessage(const TransferMessage& message, std::string guidedPath,
                                   std::optional<std::string> localPath, std::optional<std::string> sourceDeviceName);
    // Accepts the picked file when its size (unless expectedSize < 1) and fingerprint match; otherwise
    // marks the record contentChanged. False for an unknown id or a missing file.
    QCoro::Task<bool> relocateFile(std::string id, std::string pickedPath, std::int64_t expectedSize);
    // Copies the source into the storage folder of its kind and records it, unless the library already
    // holds the content durably (see the implementation for the re-pointing of a temporary duplicate).
    OwnedTask<MediaImportResult> importLocalFile(MediaImportRequest request, StorageDirectory storageDirectory);
    // The start-up repair of stored paths; the number of records changed, saved when above 0. A file
    // found elsewhere is adopted only when its size and (where the record has one) its content
    // fingerprint match the record.
    QCoro::Task<int> healPersistedPaths(std::optional<std::string> documentsPath,
                                        StorageDirectory storageDirectory) override;

    // Reads the library file unless a change has read it already; missing, unreadable or malformed
    // leaves the library as it was. Records made before the read are kept beside the file's.
    QCoro::Task<> load() override;
    // Ends once a write holding the state of the call has ended. Never fails (failures are logged).
    QCoro::Task<> save();
    // Writes the state in memory now, blocking, when changes may not be on disk yet: the last step of a
    // stopping application, so a change made just before is kept and no write is left half done.
    void flush();

    // A path in a temporary area (tmp, caches, temp, picker copies, previews).
    static bool isEphemeralImportPath(std::string_view path);
    // Whether the record's file is somewhere it stays.
    static bool isDurableLocalFile(const MediaFileRef& file);
    // A stored absolute path of a sandboxed container rebuilt below the current documents folder.
    static std::optional<std::string> remapSandboxAbsolutePath(std::string_view path, std::string_view documentsFolder);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    class RecoverySearch;

    MediaFileRef* findFile(const std::string& id);
    MediaPlaylist* findPlaylist(const std::string& id);
    void putFile(MediaFileRef file);
    void putPlaylist(MediaPlaylist playlist);
    void reindexFiles();
    void pruneDanglingIds();
    // The one read of the library file, before the first write or import: a change made before the
    // start-up read the library then never replaces what the file holds.
    void readFileOnce();
    // The local time now, as a microsecond count never handed out before (ids stay unique).
    DateTime uniqueNow();
    PersistedJsonFile& file();
    // healPersistedPaths as a task of the library (the port's signature stays a plain task).
    OwnedTask<int> healStoredPaths(std::optional<std::string> documentsPath, StorageDirectory storageDirectory);
    // Not an owned task: a write that ends after the library went still settles the saves waiting for
    // it, and only then does the loop stop.
    QCoro::Task<> writePendingSaves();

    AppSupportDirectory m_appSupportDirectory;
    Clock& m_clock;
    JsonFileWriteOptions m_writeOptions;
    std::unique_ptr<PersistedJsonFile> m_file;
    std::vector<MediaFileRef> m_files;
    std::unordered_map<std::string, std::size_t> m_fileIndex;
    FavoriteCollectionState m_favorites;
    std::vector<MediaPlaylist> m_playlists;
    std::int64_t m_lastMicros = 0;
    // Shared with the write loop, so the saves it still holds end even when the service is gone first.
    struct PendingSaves {
        // The save the next write will satisfy; empty while no change waits for a write.
        std::optional<SharedResult<>> next;
        bool writing = false;
    };
    std::shared_ptr<PendingSaves> m_saves = std::make_shared<PendingSaves>();
    bool m_fileRead = false;
    // Last, so it ends first: the library's owned tasks stop with it.
    TaskLifetime m_lifetime;
};

// Makes the library with a function that gives the application-support folder at each call (the
// library resolves its file through it when it first reads or writes). Tests give their own.
using MediaLibraryFactory =
    std::function<std::unique_ptr<MediaLibraryService>(std::function<std::string()> appSupportDirectory)>;

} // namespace vantrel
