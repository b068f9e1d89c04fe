#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

struct AppStateServices;
class AppFolders;
class Conversations;
class MessageStore;
class ReceiveLocations;

// The storage figures of the settings page and the top bar.
struct StorageSnapshot {
    static constexpr std::int64_t kUnknownTotalBytes = 10737418240; // 10 GiB

    std::int64_t usedBytes = 0; // the application-support folder and the receive and import folders
    std::int64_t cacheBytes =
        0; // inline payloads in the message store and the application's temporary entries
    std::int64_t totalBytes = kUnknownTotalBytes; // the disk that holds the application-support folder

    // 0 when totalBytes < 1, else usedBytes / totalBytes clamped to 0..1.
    double usageRatio() const;

    bool operator==(const StorageSnapshot&) const = default;
};

// A folder walk counts at most this many files, so a refresh stays bounded however full a receive
// folder is: a fuller folder reports the size of the first files the listing yields.
inline constexpr int kMaxCountedFilesPerFolder = 4000;

// The bytes of the regular files under `folder` (recursive, links not followed, at most
// kMaxCountedFilesPerFolder files). 0 for a "content://" path or a folder that does not exist; an
// unreadable entry counts nothing; a listing error ends the walk with the sum so far. Returns to the
// event loop between bounded pieces of the walk.
QCoro::Task<std::int64_t> directorySize(std::string folder);
// The sum over `folders`, skipping empty paths, "content://" paths and paths already measured (as text).
QCoro::Task<std::int64_t> uniqueDirectorySize(std::vector<std::string> folders);

// An entry directly inside the temporary folder that the application made and may delete: a file whose
// name begins with "tessary-", or a folder whose name begins with "PellixSelection",
// "CorvellaSelection", "OrvaneSelection" or "TessarySelection".
bool isAppTempCacheEntry(std::string_view name, bool isDirectory);

// Measures the storage figures and clears the cache. Refreshes are not serialised: the last one to
// finish wins.
//
// The temporary folder is the platform's private one (PlatformFolders::temporary), where the
// application makes its temporary copies. The disk size comes from the host ("storageStats" on
// "tessary/file_actions"); the Linux host answers it from QStorageInfo, and when it is not served the
// size is StorageSnapshot::kUnknownTotalBytes.
class StorageStatistics {
public:
    StorageStatistics(AppStateServices& services, const AppFolders& folders,
                      const ReceiveLocations& locations, Conversations& conversations, MessageStore& store);
    ~StorageStatistics();
    StorageStatistics(const StorageStatistics&) = delete;
    StorageStatistics& operator=(const StorageStatistics&) = delete;

    const StorageSnapshot& snapshot() const { return m_snapshot; }

    // Measures again, replaces the snapshot and notifies. Never fails: an error keeps the old figures
    // and notifies nothing.
    QCoro::Task<> refreshStorageStats();
    // Deletes the application's temporary entries, drops inline payloads that a file on disk (or a
    // failure) makes useless, saves the store when something changed, refreshes and notifies.
    QCoro::Task<> clearCache();

    // The steps, public for the tests.
    QCoro::Task<std::int64_t> tempArchiveBytes() const;
    std::int64_t payloadCacheBytes() const;
    QCoro::Task<std::int64_t> storageTotalBytes() const;
    void deleteTempArchives() const;

private:
    AppStateServices& m_services;
    const AppFolders& m_folders;
    const ReceiveLocations& m_locations;
    Conversations& m_conversations;
    MessageStore& m_store;
    StorageSnapshot m_snapshot;
    // Cleared by the destructor; coroutines check it after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vantrel
