#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_result.h"
#include "models/media_records.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class Clock;
class CloudDriveProvider;
class CloudDriveService;
class MediaPlaybackService;

// A step of opening a drive's file, for the status line of the screen that asked.
struct CloudOpenStatus {
    enum class Step { opening, connecting, downloading, progress, streamRefused };
    Step step = Step::opening;
    std::string name;             // downloading: the file's name
    std::int64_t received = 0;    // progress
    std::optional<std::int64_t> total;
};
using CloudOpenStatusCallback = std::function<void(const CloudOpenStatus&)>;

// What opening a file ended with: a playable file for the player (a stream address the player took, or
// a copy in the play cache), to be played with itself as the start of its queue, or with its folder's
// queue; any other file in the play cache, for a viewer.
struct CloudOpenOutcome {
    bool forPlayer = false;
    MediaFileRef file;
    // An audio file played with the other audio files of its folder: its queue is `folderQueueOf` the
    // file, which grows as they resolve.
    bool withFolderQueue = false;
};

// Turns a drive's file into something the player or a viewer can open, without adding it to the
// library: a stream address where the provider gives one and the player takes it (tried by playing
// it once and stopping), otherwise a copy in the play cache. The cache keeps one copy per account and
// item, under the item's own (safe) name in a folder of its own, and uses a complete copy again. An audio
// file plays with the other audio files of its folder as the queue, the chosen one first; the rest of the
// queue is resolved one file at a time in the background and handed to the playback service as it grows.
// The player takes the queue as far as it is resolved when it starts (`folderQueueOf`), so a queue that
// grew before the player existed (every file already in the play cache) reaches it too; what grows while
// it starts reaches it once it plays. The playback gets the folder's queue only while it plays one of the
// folder's files: a library song played since keeps its own queue. A newer play ends the growing of an
// older one.
class CloudPlayback {
public:
    CloudPlayback(CloudDriveService& drives, MediaPlaybackService* playback, Clock& clock,
                  std::function<std::string()> playCacheDirectory);
    CloudPlayback(const CloudPlayback&) = delete;
    CloudPlayback& operator=(const CloudPlayback&) = delete;

    // The entries from `item` to the end, then those before it; `item` in front of the whole list when
    // it is not in it.
    static std::vector<CloudDriveItem> rotatePlaylist(const std::vector<CloudDriveItem>& list,
                                                      const CloudDriveItem& item);
    // The temporary record of a drive's file at a local path or stream address.
    static MediaFileRef refFromPath(std::int64_t bytes, const CloudDriveItem& item, std::string pathOrUrl,
                                    const DateTime& now);

    // The folder of one item's copy: <cache>/<account>/<hash of the item id>, so that two items of the
    // same name, in two folders or accounts, never share a copy.
    static std::string playCacheFolder(const std::string& cacheDirectory, const std::string& accountId,
                                       const std::string& itemId);

    // `provider` is the account's, held until the task ends.
    OwnedTask<CloudResult<MediaFileRef>> resolveToMediaRef(std::string accountId, CloudDriveItem item,
                                                           std::shared_ptr<CloudDriveProvider> provider,
                                                           CloudOpenStatusCallback onStatus, bool preferStream);
    // Resolves a playable file for the player (with `playlist`'s audio files for an audio file) or
    // fetches any other file into the play cache.
    OwnedTask<CloudResult<CloudOpenOutcome>> open(std::string accountId, std::vector<CloudDriveItem> playlist,
                                                  CloudDriveItem item, CloudOpenStatusCallback onStatus);
    // The queue of the folder play that `file` began (the last play opened), as far as it is resolved
    // now; none for any other file.
    std::optional<std::vector<MediaFileRef>> folderQueueOf(const MediaFileRef& file) const;

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    OwnedTask<CloudResult<std::string>> downloadToPlayCache(std::string accountId, CloudDriveItem item,
                                                            std::shared_ptr<CloudDriveProvider> provider,
                                                            CloudOpenStatusCallback onStatus);
    // Whether the player takes the stream address: it is played with a queue of itself and stopped,
    // whatever played before.
    OwnedTask<bool> playerTakesStream(MediaFileRef record);
    using FolderQueue = std::shared_ptr<std::vector<MediaFileRef>>;
    // Grows `queue` while it is still the last play's.
    OwnedTask<> appendPlaylistRest(std::string accountId, FolderQueue queue,
                                   std::vector<CloudDriveItem> rest);
    // Gives the playback the last play's folder queue as far as it has grown, when the playback plays
    // one of its files with a shorter queue.
    void handFolderQueueOver();

    CloudDriveService& m_drives;
    MediaPlaybackService* m_playback;
    Clock& m_clock;
    std::function<std::string()> m_playCacheDirectory;
    // The last play's folder queue, shared with the walk that grows it; none when that play has none.
    FolderQueue m_folderQueue;
    // Holds the connection to the playback's changes; it goes with this object.
    QObject m_playbackWatch;
    TaskLifetime m_tasks; // last: ends the tasks before what they touch
};

} // namespace vantrel
