#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

struct AppStateServices;
class AppFolders;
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

// Measures what the application keeps on disk: the folders counted as used, the application's temporary
// entries and the disk size; deletes the temporary entries. The message-level figures (inline payloads)
// and the snapshot are StorageStatistics' (state).
//
// The temporary folder is the platform's private one (PlatformFolders::temporary), where the
// application makes its temporary copies. The disk size comes from the host ("storageStats" on
// "tessary/file_actions"); the Linux host answers it from QStorageInfo, and when it is not served the
// size is StorageSnapshot::kUnknownTotalBytes.
//
// The coroutines read this object only before their first wait, so the meter may go while one runs.
class StorageMeter {
public:
    StorageMeter(AppStateServices& services, const AppFolders& folders, const ReceiveLocations& locations);
    StorageMeter(const StorageMeter&) = delete;
    StorageMeter& operator=(const StorageMeter&) = delete;

    // The application-support folder (created when missing), the common receive folder and the image
    // and video import folders.
    std::vector<std::string> usedFolders() const;
    QCoro::Task<std::int64_t> tempArchiveBytes() const;
    QCoro::Task<std::int64_t> storageTotalBytes() const;
    void deleteTempArchives() const;

private:
    AppStateServices& m_services;
    const AppFolders& m_folders;
    const ReceiveLocations& m_locations;
};

} // namespace vantrel
