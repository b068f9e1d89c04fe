#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_item.h"
#include "utils/date_time.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;
class PersistedJsonFile;

// The last successful listing of every folder the user opened ("cloud_folder_cache.json"), so a
// folder can still be shown when its drive cannot be reached. At most 80 folders; past that the
// listings stored longest ago go. Never reports an error: a bad file gives fewer entries.
// A listing is in memory as soon as it is put (get() reads it). The file is written afterwards, in
// pieces of kItemsPerTurn items per turn of the event loop, so serialising folders of ten thousand
// entries neither holds the first paint of the list nor a scroll after it. Puts during a write are
// taken by one more write after it.
class CloudFolderCache {
public:
    static constexpr std::size_t kMaxFolders = 80;
    // About 2 ms of serialising between two turns of the loop.
    static constexpr std::size_t kItemsPerTurn = 500;

    CloudFolderCache(std::string folder, Clock& clock);
    ~CloudFolderCache();
    CloudFolderCache(const CloudFolderCache&) = delete;
    CloudFolderCache& operator=(const CloudFolderCache&) = delete;

    // The account id, "|" and the folder id ("root" for none).
    static std::string key(const std::string& accountId, const std::optional<std::string>& folderId);

    const TaskLifetime& taskLifetime() const { return m_writes; }

    OwnedTask<std::optional<std::vector<CloudDriveItem>>> get(std::string accountId,
                                                              std::optional<std::string> folderId);
    OwnedTask<> put(std::string accountId, std::optional<std::string> folderId, std::vector<CloudDriveItem> items);

private:
    struct Entry {
        std::string key;
        // Shared, so a write in progress keeps the listing it started with while a put replaces it.
        std::shared_ptr<const std::vector<CloudDriveItem>> items;
        DateTime savedAt;
    };
    void loadIfNeeded();
    Entry* find(const std::string& key);
    // Writes the file until no put came during the last write.
    OwnedTask<> persistWhileChanged();
    // The file's text for the entries as they are now, made in turns of the loop.
    OwnedTask<std::string> serialiseInPieces();

    Clock& m_clock;
    std::unique_ptr<PersistedJsonFile> m_file;
    std::vector<Entry> m_entries; // insertion order; storing a key again keeps its place
    bool m_loaded = false;
    bool m_writing = false;      // persistWhileChanged runs
    bool m_changedSince = false; // a put came after the running write took its entries
    // Last, so it ends first: the write that nobody awaits, and every coroutine of the cache.
    TaskLifetime m_writes;
};

} // namespace vantrel
