/*
 * Answers two questions about a library file: which picture to draw and whether it can be opened.
 * Both public calls first swap the caller's record for the stored one, then work through cheap
 * checks on path and kind. A video without a usable preview goes on through the job runner to a
 * render, whose result is written back to the record. The readability check writes only when it
 * finds the file gone.
 */
#include "media/library_previews.h"

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "media/media_library_port.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

LibraryPreviews::LibraryPreviews(AppStateServices& services, MediaPreviews& previews, MediaLibraryPort& library)
    : m_services(services), m_previews(previews), m_library(library) {}

LibraryPreviews::~LibraryPreviews() {
    m_lifetime.end();
}

// Falls back to the caller's record when the library holds none under that id, so a file not
// stored there can still be resolved.
MediaFileRef LibraryPreviews::currentRecord(const MediaFileRef& file) const {
    if (auto current = m_library.fileById(file.id)) {
        return *current;
    }
    return file;
}

OwnedTask<std::optional<std::string>> LibraryPreviews::resolveMediaLibraryThumbnailPath(MediaFileRef file) {
    const MediaFileRef current = currentRecord(file);
    if (isNonEmpty(current.previewPath) && isPresentPreview(*current.previewPath)) {
        co_return current.previewPath;
    }
    // Checked after the stored preview, so a file that has since gone missing still shows its
    // picture.
    if (!isNonEmpty(current.localPath) || LocalPath(*current.localPath).isLibraryReference() ||
        !isRegularFile(*current.localPath)) {
        co_return std::nullopt;
    }
    if (current.kind == MediaFileKind::image) {
        co_return current.localPath;
    }
    if (current.kind != MediaFileKind::video) {
        co_return std::nullopt;
    }
    const std::string preview = m_previews.libraryPreviewFile(current.id);
    // Holds the path as well as the id: id "7" at "/v/a.mp4" gives "media-thumb::7::/v/a.mp4", so
    // a failure remembered there does not block the same id at another path.
    const std::string key = "media-thumb::" + current.id + "::" + *current.localPath;
    std::function<QCoro::Task<std::optional<std::string>>()> job = [this, current, preview, key]() {
        return renderVideoThumbnail(current, preview, key);
    };
    co_return co_await m_thumbnailJobs.run(key, std::move(job));
}

OwnedTask<std::optional<std::string>> LibraryPreviews::renderVideoThumbnail(MediaFileRef current, std::string preview,
                                                                            std::string key) {
    // The path is dereferenced unchecked here; the caller has already ruled out an empty one.
    if (m_failedRenders.failedBefore(key, *current.localPath)) {
        co_return std::nullopt;
    }
    const bool rendered = co_await m_previews.generateVideoThumbnailNative(preview, *current.localPath,
                                                                           kThumbnailWidth, kThumbnailTimeMs);
    // A reported success counts only when the preview file is really there.
    if (!rendered || !isPresentPreview(preview)) {
        m_failedRenders.recordFailure(key, *current.localPath);
        co_return std::nullopt;
    }
    m_failedRenders.forget(key);
    // The record as it is after the render, not the copy taken before it. Built before the wait:
    // GCC 12 destroys some temporaries of a co_await operand twice.
    std::string id = current.id;
    std::function<MediaFileRef(const MediaFileRef&)> change = [preview](const MediaFileRef& latest) {
        return latest.copyWith({.previewPath = preview});
    };
    co_await m_library.updateExistingFile(std::move(id), std::move(change));
    co_return preview;
}

OwnedTask<std::optional<MediaFileRef>> LibraryPreviews::resolveReadableMediaFile(MediaFileRef file) {
    const MediaFileRef current = currentRecord(file);
    if (!isNonEmpty(current.localPath)) {
        co_return current.hasLocalAccess() ? std::optional<MediaFileRef>(current) : std::nullopt;
    }
    const std::string& path = *current.localPath;
    // These are not file system paths: the existence check below would find nothing and mark the
    // record moved.
    if (LocalPath(path).isLibraryReference() || path.starts_with("http://") || path.starts_with("https://")) {
        co_return current;
    }
    std::error_code error;
    // An error, such as a folder that may not be searched, does not prove the file missing, so the
    // record stays unmarked.
    const bool exists = fs::exists(path, error);
    if (error) {
        co_return std::nullopt;
    }
    if (exists) {
        // A folder cannot be opened as a file: it is readable when it can be listed.
        if (fs::is_directory(path, error)) {
            co_return QFileInfo(QString::fromStdString(path)).isReadable() ? std::optional<MediaFileRef>(current)
                                                                            : std::nullopt;
        }
        QFile probe(QString::fromStdString(path));
        if (!probe.open(QIODevice::ReadOnly)) {
            co_return std::nullopt;
        }
        co_return current;
    }
    // Already marked: a second call neither writes nor announces again, and "deleted" is not
    // overwritten with "moved".
    if (current.availability == MediaFileAvailability::deleted ||
        current.availability == MediaFileAvailability::moved) {
        co_return std::nullopt;
    }
    std::string id = current.id;
    std::function<MediaFileRef(const MediaFileRef&)> change = [](const MediaFileRef& latest) {
        return latest.copyWith({.availability = MediaFileAvailability::moved});
    };
    const bool marked = co_await m_library.updateExistingFile(std::move(id), std::move(change));
    if (marked) {
        m_services.changes.announce();
    }
    co_return std::nullopt;
}

} // namespace vantrel
