#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "storage/media_previews.h"
#include "utils/single_flight.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class MediaLibraryPort;

// What the media library's files show and whether they can be opened: the picture of a library file
// and its readable record. The preview files themselves (their names, the host's video renders) are
// MediaPreviews' work; what is read from and written back to the library records happens here, always
// on the record as it is now, never on a copy taken before a wait.
class LibraryPreviews {
public:
    static constexpr int kThumbnailWidth = 240;
    static constexpr int kThumbnailTimeMs = 800;

    LibraryPreviews(AppStateServices& services, MediaPreviews& previews, MediaLibraryPort& library);
    ~LibraryPreviews();
    LibraryPreviews(const LibraryPreviews&) = delete;
    LibraryPreviews& operator=(const LibraryPreviews&) = delete;

    // The picture to draw for a library file: its stored preview, an image's own file, or a video
    // thumbnail rendered once per (id, path) and recorded as the preview (after a failed render, none
    // until the file changes). None otherwise.
    OwnedTask<std::optional<std::string>> resolveMediaLibraryThumbnailPath(MediaFileRef file);
    // The current record when its file can be read; a missing local file marks the stored record moved
    // once (saved and announced). None otherwise.
    OwnedTask<std::optional<MediaFileRef>> resolveReadableMediaFile(MediaFileRef file);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    MediaFileRef currentRecord(const MediaFileRef& file) const;
    // One host render of the video's thumbnail into `preview`, recorded as the file's preview; remembers
    // a failure for that path.
    OwnedTask<std::optional<std::string>> renderVideoThumbnail(MediaFileRef current, std::string preview,
                                                               std::string key);

    AppStateServices& m_services;
    MediaPreviews& m_previews;
    MediaLibraryPort& m_library;
    SingleFlight<std::string, std::optional<std::string>> m_thumbnailJobs;
    FailedVideoRenders m_failedRenders;
    // Last, so it ends first: every coroutine of the previews stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
