/*
 * Sums file sizes under folders, picks out the application's own entries in the temporary folder
 * by type and name prefix, and deletes those entries. The list from usedFolders suits
 * uniqueDirectorySize, which passes each new path to directorySize; tempArchiveBytes uses the same
 * walk for the folders it matches. Measuring is done in coroutines on the caller's event loop,
 * while deleteTempArchives runs straight through. File system errors lower a figure or end a
 * listing early instead of reaching the caller.
 */
#include "storage/storage_meter.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include <qcoro/qcorotimer.h>

#include "platform/file_actions_client.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "storage/receive_locations.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Directory entries looked at between two returns to the event loop.
constexpr int kEntriesPerPiece = 256;
// These prefixes decide both what tempArchiveBytes counts and what deleteTempArchives removes, so
// a prefix added here also marks matching entries for deletion.
constexpr std::string_view kAppTempFilePrefix = "tessary-";
constexpr std::string_view kAppTempFolderPrefixes[] = {"PellixSelection", "CorvellaSelection",
                                                       "OrvaneSelection", "TessarySelection"};

} // namespace

double StorageSnapshot::usageRatio() const {
    if (totalBytes < 1) {
        return 0.0;
    }
    // The cast comes before the division, which would otherwise drop the fraction. The clamp
    // matters when the total is only the fallback: 12 GiB used against 10 GiB gives 1.2 and is
    // returned as 1.0.
    return std::clamp(static_cast<double>(usedBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

QCoro::Task<std::int64_t> directorySize(std::string folder) {
    std::error_code error;
    if (LocalPath(folder).isLibraryReference() || !fs::is_directory(folder, error)) {
        co_return 0;
    }
    std::int64_t total = 0;
    int counted = 0;
    int sinceYield = 0;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // The status of the link itself is read, so a link to a file is not regular here and adds
        // nothing.
        const fs::file_status status = walk->symlink_status(error);
        if (!error && fs::is_regular_file(status)) {
            const std::uintmax_t size = walk->file_size(error);
            if (!error) {
                total += static_cast<std::int64_t>(size);
                // Only files whose size could be read count towards the limit; folders, links and
                // unreadable entries do not.
                if (++counted >= kMaxCountedFilesPerFolder) {
                    break;
                }
            }
        }
        // Drops an error that belongs to this entry alone. The loop condition is meant for errors
        // of the listing, which increment reports next.
        error.clear();
        // Counts every entry visited, not just files, so a tree of empty folders yields too. A
        // flat folder of 4000 readable files yields 15 times, after entries 256 to 3840, and stops
        // at the last file.
        if (++sinceYield >= kEntriesPerPiece) {
            sinceYield = 0;
            // The walk lives in this frame; the folder may change meanwhile, which only moves the figure.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    co_return total;
}

QCoro::Task<std::int64_t> uniqueDirectorySize(std::vector<std::string> folders) {
    std::set<std::string> measured;
    std::int64_t total = 0;
    for (std::string& folder : folders) {
        // The insert is tested last, so only paths that will be walked enter the set. The file
        // limit applies to each walk separately: four folders can add up to 16000 files.
        if (folder.empty() || LocalPath(folder).isLibraryReference() ||
            !measured.insert(folder).second) {
            continue;
        }
        total += co_await directorySize(folder);
    }
    co_return total;
}

bool isAppTempCacheEntry(std::string_view name, bool isDirectory) {
    // The type selects the prefix list: a folder named "tessary-1" or a file named
    // "PellixSelection1" does not match.
    if (!isDirectory) {
        return name.starts_with(kAppTempFilePrefix);
    }
    return std::any_of(std::begin(kAppTempFolderPrefixes), std::end(kAppTempFolderPrefixes),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// Only references are kept, so all three objects must outlive the meter's use of them.
StorageMeter::StorageMeter(AppStateServices& services, const AppFolders& folders, const ReceiveLocations& locations)
    : m_services(services), m_folders(folders), m_locations(locations) {}

std::vector<std::string> StorageMeter::usedFolders() const {
    const std::string appSupport = m_folders.appSupportDirectory();
    createPrivateFolder(appSupport);
    return {appSupport, m_locations.receivedFilesDirectory(), m_locations.imageImportDirectory(),
            m_locations.videoImportDirectory()};
}

QCoro::Task<std::int64_t> StorageMeter::tempArchiveBytes() const {
    const std::string temporary = m_services.folders.temporary();
    std::error_code error;
    if (temporary.empty() || !fs::is_directory(temporary, error)) {
        co_return 0;
    }
    // The entries are gathered first, so no listing stays open across the folder walks.
    std::vector<std::pair<fs::path, bool>> entries;
    for (fs::directory_iterator list(temporary, error); !error && list != fs::directory_iterator();
         list.increment(error)) {
        // A separate error code keeps one unreadable entry from ending the listing, whose
        // condition tests the other one.
        std::error_code entryError;
        const fs::file_status status = list->symlink_status(entryError);
        if (entryError) {
            continue;
        }
        const bool isDirectory = fs::is_directory(status);
        if ((isDirectory || fs::is_regular_file(status)) &&
            isAppTempCacheEntry(list->path().filename().string(), isDirectory)) {
            entries.emplace_back(list->path(), isDirectory);
        }
    }
    std::int64_t total = 0;
    for (const auto& [path, isDirectory] : entries) {
        if (isDirectory) {
            std::string folder = path.string();
            total += co_await directorySize(std::move(folder));
        } else {
            std::error_code sizeError;
            // The file may have vanished while an earlier folder was walked. On failure file_size
            // returns the largest unsigned value, which the cast would turn into -1, so the error
            // is tested before adding.
            const std::uintmax_t size = fs::file_size(path, sizeError);
            total += sizeError ? 0 : static_cast<std::int64_t>(size);
        }
    }
    co_return total;
}

QCoro::Task<std::int64_t> StorageMeter::storageTotalBytes() const {
    const FileActionsClient fileActions(m_services.messenger);
    std::string appSupport = m_folders.appSupportDirectory(); // named: see FileActionsClient
    const std::optional<std::int64_t> total = co_await fileActions.storageStats(std::move(appSupport));
    co_return total.value_or(StorageSnapshot::kUnknownTotalBytes);
}

void StorageMeter::deleteTempArchives() const {
    const std::string temporary = m_services.folders.temporary();
    std::error_code error;
    if (temporary.empty() || !fs::is_directory(temporary, error)) {
        return;
    }
    // Paths are collected before anything is deleted, so the folder does not change under its own
    // listing. If the listing fails midway, the entries found so far are still deleted.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator list(temporary, error); !error && list != fs::directory_iterator();
         list.increment(error)) {
        std::error_code entryError;
        const fs::file_status status = list->symlink_status(entryError);
        if (!entryError && isAppTempCacheEntry(list->path().filename().string(), fs::is_directory(status))) {
            doomed.push_back(list->path());
        }
    }
    for (const fs::path& path : doomed) {
        deleteLocalEntity(path.string());
    }
}

} // namespace vantrel
