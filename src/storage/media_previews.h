#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/transfer_records.h"
#include "utils/single_flight.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;

// The video renders that failed, each under its job key with the file it was made from (path, size
// and modification time): a video no frame can be read from is not grabbed again (each try may take
// seconds) until its key names another file or the file changes. Bounded: past kMaxEntries the oldest
// failure is forgotten.
class FailedVideoRenders {
public:
    static constexpr std::size_t kMaxEntries = 1024;

    // Whether a render of `videoPath` under `key` failed before and the file is unchanged since.
    bool failedBefore(const std::string& key, const std::string& videoPath) const;
    void recordFailure(const std::string& key, const std::string& videoPath);
    void forget(const std::string& key);

private:
    struct FileStamp {
        std::string path;
        std::int64_t bytes = -1;
        std::int64_t modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::string& path);

    std::unordered_map<std::string, FileStamp> m_failures;
    std::deque<std::string> m_order;
};

// One preview file per message, attachment and library video in the "previews" folder of the
// application-support folder: a byte copy of an image, or a video thumbnail the host renders
// ("generateVideoThumbnail" on "tessary/file_actions": a frame grab of the video's first decodable
// frame; a video no frame can be read from gets none).
//
// A message's preview is keyed by its direction and peer as well as its id: two peers may use the
// same message id, and each must keep its own picture. Names are the safe storage segment of the key;
// a segment longer than kMaxPreviewNameBytes is cut and given a hash of the whole key, so a long
// attachment name still gets a preview and never collides.
class MediaPreviews {
public:
    static constexpr std::size_t kMaxPreviewNameBytes = 200;
    static constexpr int kMessageThumbnailWidth = 480;
    static constexpr int kMessageThumbnailTimeMs = 1000;

    // Finds a readable path of a message (or attachment) file, storing a repaired path.
    using ThumbnailSourceResolver = std::function<QCoro::Task<std::optional<std::string>>()>;

    MediaPreviews(AppStateServices& services, const AppFolders& folders);
    ~MediaPreviews();
    MediaPreviews(const MediaPreviews&) = delete;
    MediaPreviews& operator=(const MediaPreviews&) = delete;

    // The preview file (not created) of a message, or of one of its attachments when the name is not empty;
    // empty for a name that several attachments of the message carry: their previews would be one file,
    // and a picture would show another picture's copy.
    std::string mediaPreviewFile(const TransferMessage& message, std::string_view attachmentName = {}) const;
    // Renames the previews of a message (and of its attachments) to the names they have once the
    // message belongs to the conversation `contactId` (an identity merge). A preview the new name
    // already holds wins; the old one is removed then, so nothing is left unreferenced.
    void movePreviews(const TransferMessage& message, const std::string& contactId) const;
    // The preview file of a library video.
    std::string libraryPreviewFile(std::string_view libraryFileId) const;

    // Makes the preview of an image (a copy unless one of the same length is there) or a video (a
    // host thumbnail unless one is there). Never fails.
    OwnedTask<> ensureMediaPreviewCached(TransferMessage message, std::string localPath,
                                         std::string attachmentName = {});
    // ensureMediaPreviewCached for each attachment with a path (or the message's own path) of an image
    // or video message, one after the other; the message comes back unchanged.
    OwnedTask<TransferMessage> withMediaPreviewCached(TransferMessage message);
    // True only when the host replied true. Creates the output folder first.
    OwnedTask<bool> generateVideoThumbnailNative(std::string outputPath, std::string videoPath,
                                                 int maxWidth = kMessageThumbnailWidth,
                                                 int timeMs = kMessageThumbnailTimeMs);
    // The thumbnail of a video message: its preview when present, else one host render per job key
    // (message id, attachment name and path) shared by concurrent callers, from the path `resolve` finds;
    // after a failed render, none until that file changes. An incoming video is grabbed only once it
    // is received: while it arrives there is none.
    OwnedTask<std::optional<std::string>>
    resolveVideoThumbnailPath(TransferMessage message, std::optional<TransferAttachment> attachment,
                              ThumbnailSourceResolver resolve);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    std::string previewPathForKey(std::string_view key) const;
    // One host render of `preview` from the file `resolve` finds; remembers a failure for that file.
    OwnedTask<std::optional<std::string>> renderVideoThumbnail(std::string preview, std::string key,
                                                               ThumbnailSourceResolver resolve);

    AppStateServices& m_services;
    const AppFolders& m_folders;
    SingleFlight<std::string, std::optional<std::string>> m_thumbnailJobs;
    FailedVideoRenders m_failedRenders;
    // Last, so it ends first: every coroutine of the previews stops with it.
    TaskLifetime m_lifetime;
};

// True when a file is at `path` (links followed) with at least one byte.
bool isPresentPreview(const std::string& path);

} // namespace vantrel
