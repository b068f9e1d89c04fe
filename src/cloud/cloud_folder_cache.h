#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_item.h"
#include "utils/date_time.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class Clock;
class PersistedJsonFile;

// The last successful listing of every folder the user opened ("cloud_folder_cache.json"), so a
// folder can still be shown when its drive cannot be reached. At most 80 folders; past that the
// listings stored longest ago go. Never reports an error: a bad file gives fewer entries.
// A listing is in memory as soon as it is put (get() reads it); the file is written on a later turn of
// the event loop, so a folder of ten thousand entries is shown before its copy is serialised. Puts
// that come before that write share it.
class CloudFolderCache {
public:
    static constexpr std::size_t kMaxFolders = 80;

    CloudFolderCache(std::string folder, Clock& clock);
    ~CloudFolderCache();
    CloudFolderCache(const CloudFolderCache&) = delete;
    CloudFolderCache& operator=(const CloudFolderCache&) = delete;

    // The account id, "|" and the folder id ("root" for none).
    static std::string key(const std::string& accountId, const std::optional<std::string>& folderId);

    QCoro::Task<std::optional<std::vector<CloudDriveItem>>> get(std::string accountId,
                                                                std::optional<std::string> folderId);
    QCoro::Task<> put(std::string accountId, std::optional<std::string> folderId, std::vector<CloudDriveItem> items);

private:
    struct Entry {
        std::string key;
        std::vector<CloudDriveItem> items;
        DateTime savedAt;
    };
    void loadIfNeeded();
    Entry* find(const std::string& key);
    QCoro::Task<> persistOnNextTurn();
    QCoro::Task<> persist();

    Clock& m_clock;
    std::unique_ptr<PersistedJsonFile> m_file;
    std::vector<Entry> m_entries; // insertion order; storing a key again keeps its place
    bool m_loaded = false;
    bool m_persistPending = false;
    // Last, so it ends first: the write that nobody awaits.
    TaskLifetime m_writes;
};

} // namespace vantrel
