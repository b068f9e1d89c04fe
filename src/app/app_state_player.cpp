// The players' part of the state hub: the shared playback service, the queues and the commands that
// open the player.
#include <utility>

#include <QFileInfo>

#include "app/app_state.h"
#include "app/cloud_drives.h"
#include "app/cloud_playback.h"
#include "app/player_sessions.h"
#include "media/media_playback_service.h"
#include "media/play_queue.h"
#include "models/media_format_utils.h"
#include "media/library_previews.h"
#include "utils/clock.h"

namespace vantrel {

MediaPlaybackService* AppState::mediaPlayback() { return m_mediaPlayback; }

QCoro::Task<std::optional<MediaFileRef>> AppState::resolveReadableMediaFile(MediaFileRef file) {
    co_return co_await libraryPreviews().resolveReadableMediaFile(std::move(file));
}

std::vector<MediaFileRef> AppState::playableQueueAround(const MediaFileRef& file) {
    // Its files may all have resolved before the player asks, or only some: the player takes what there
    // is, and the rest reaches the playback as it comes.
    if (std::optional<std::vector<MediaFileRef>> folder = m_cloud->playback().folderQueueOf(file)) {
        return std::move(*folder);
    }
    return vantrel::playableQueueAround(file, PlayQueueLibrary::of(mediaLibrary()));
}

void AppState::playMediaFile(MediaFileRef file, std::vector<MediaFileRef> queue) {
    if (queue.empty()) {
        queue = playableQueueAround(file);
    }
    m_playerSessions->openDesktopMediaPlayer(std::move(file), std::move(queue));
}

void AppState::playLocalMediaPath(std::string localPath) {
    const QFileInfo info(QString::fromStdString(localPath));
    MediaFileRef file;
    // Not a library record: the path itself names it, so the same file keeps its player.
    file.id = "path:" + localPath;
    file.displayName = info.fileName().toStdString();
    file.kind = mediaKindFromFileName(file.displayName);
    file.bytes = info.exists() ? info.size() : 0;
    file.localPath = localPath;
    file.createdAt = m_services.clock.now();
    MediaFileRef playable = normalizedPlayableRef(file);
    std::vector<MediaFileRef> queue{playable};
    m_playerSessions->openDesktopMediaPlayer(std::move(playable), std::move(queue));
}

} // namespace vantrel
