#include "app/cloud_playback.h"

#include <algorithm>
#include <filesystem>

#include <QCryptographicHash>
#include <QDir>
#include <QLoggingCategory>

#include "cloud/cloud_drive_provider.h"
#include "cloud/cloud_drive_service.h"
#include "media/media_playback_service.h"
#include "models/media_format_utils.h"
#include "utils/clock.h"
#include "utils/safe_file_name.h"

Q_LOGGING_CATEGORY(lcCloudPlayback, "vantrel.app.cloudplayback")

namespace vantrel {
namespace {

MediaFileKind mediaKindOf(const CloudDriveItem& item) {
    switch (item.kind()) {
    case CloudItemKind::audio:
        return MediaFileKind::audio;
    case CloudItemKind::video:
        return MediaFileKind::video;
    case CloudItemKind::image:
        return MediaFileKind::image;
    case CloudItemKind::pdf:
    case CloudItemKind::text:
    case CloudItemKind::document:
        return MediaFileKind::document;
    default:
        return mediaKindFromFileName(item.name);
    }
}

bool isStreamAddress(const std::optional<std::string>& path) {
    return path && (path->starts_with("http://") || path->starts_with("https://"));
}

void report(const CloudOpenStatusCallback& onStatus, CloudOpenStatus status) {
    if (onStatus) {
        onStatus(status);
    }
}

// 128 bits of the item id's SHA-256: a folder name of fixed length for ids of any length or form.
constexpr qsizetype kItemKeyHexDigits = 32;

} // namespace

CloudPlayback::CloudPlayback(CloudDriveService& drives, MediaPlaybackService* playback, Clock& clock,
                             std::function<std::string()> playCacheDirectory)
    : m_drives(drives), m_playback(playback), m_clock(clock), m_playCacheDirectory(std::move(playCacheDirectory)) {
    if (m_playback) {
        // A player that starts with the queue as it was then gets what grew meanwhile.
        QObject::connect(m_playback, &MediaPlaybackService::changed, &m_playbackWatch,
                         [this] { handFolderQueueOver(); });
    }
}

std::vector<CloudDriveItem> CloudPlayback::rotatePlaylist(const std::vector<CloudDriveItem>& list,
                                                          const CloudDriveItem& item) {
    const auto found = std::ranges::find_if(list, [&item](const CloudDriveItem& entry) { return entry.id == item.id; });
    std::vector<CloudDriveItem> rotated;
    if (found == list.end()) {
        rotated.push_back(item);
        rotated.insert(rotated.end(), list.begin(), list.end());
        return rotated;
    }
    rotated.insert(rotated.end(), found, list.end());
    rotated.insert(rotated.end(), list.begin(), found);
    return rotated;
}

MediaFileRef CloudPlayback::refFromPath(std::int64_t bytes, const CloudDriveItem& item, std::string pathOrUrl,
                                        const DateTime& now) {
    MediaFileRef file;
    file.id = "cloud_play_" + item.id;
    file.displayName = item.name;
    file.kind = mediaKindOf(item);
    file.bytes = std::max<std::int64_t>(0, bytes);
    file.localPath = std::move(pathOrUrl);
    file.createdAt = now;
    file.availability = MediaFileAvailability::temporary;
    file.isTemporary = true;
    return file;
}

std::string CloudPlayback::playCacheFolder(const std::string& cacheDirectory, const std::string& accountId,
                                           const std::string& itemId) {
    const QByteArray itemKey =
        QCryptographicHash::hash(QByteArray::fromStdString(itemId), QCryptographicHash::Sha256)
            .toHex()
            .left(kItemKeyHexDigits);
    return cacheDirectory + "/" + safeFileName(accountId) + "/" + itemKey.toStdString();
}

OwnedTask<CloudResult<std::string>> CloudPlayback::downloadToPlayCache(std::string accountId,
                                                                         CloudDriveItem item,
                                                                         std::shared_ptr<CloudDriveProvider> provider,
                                                                         CloudOpenStatusCallback onStatus) {
    const std::string folder = playCacheFolder(m_playCacheDirectory(), accountId, item.id);
    if (!QDir().mkpath(QString::fromStdString(folder))) {
        qCWarning(lcCloudPlayback, "the play cache folder of an item could not be made");
        co_return cloudError("Cannot write " + folder);
    }
    const std::string target = folder + "/" + sanitizeCloudFileName(item.name, kMaxDownloadNameBytes);
    std::error_code error;
    const auto length = std::filesystem::file_size(target, error);
    if (!error && length > 0) {
        const auto cached = static_cast<std::int64_t>(length);
        if (!item.sizeBytes || *item.sizeBytes < 1 || *item.sizeBytes <= cached) {
            co_return target;
        }
    }
    const std::string name = item.name;
    CloudProgress progress = [onStatus, name](std::int64_t done, std::optional<std::int64_t> total)
        -> std::optional<CloudError> {
        report(onStatus, CloudOpenStatus{CloudOpenStatus::Step::progress, name, done, total});
        return std::nullopt;
    };
    // The folder is the item's own: an incomplete copy there is replaced.
    co_return co_await provider->downloadFile(CloudConflictStrategy::overwrite, item.id, item.name,
                                             item.mimeType, folder, std::move(progress));
}

OwnedTask<CloudResult<MediaFileRef>>
CloudPlayback::resolveToMediaRef(std::string accountId, CloudDriveItem item, std::shared_ptr<CloudDriveProvider> provider,
                                 CloudOpenStatusCallback onStatus, bool preferStream) {
    if (preferStream && item.isPlayable() && provider->supportsStreaming()) {
        report(onStatus, CloudOpenStatus{CloudOpenStatus::Step::connecting});
        CloudResult<std::optional<std::string>> url = co_await provider->resolveStreamUrl(item);
        if (!url) {
            co_return url.error();
        }
        if (url.value() && !url.value()->empty()) {
            co_return refFromPath(item.sizeBytes.value_or(0), item, *url.value(), m_clock.now());
        }
    }
    report(onStatus, CloudOpenStatus{CloudOpenStatus::Step::downloading, item.name});
    CloudResult<std::string> local =
        co_await downloadToPlayCache(std::move(accountId), item, std::move(provider), onStatus);
    if (!local) {
        co_return local.error();
    }
    std::error_code error;
    const auto length = std::filesystem::file_size(local.value(), error);
    co_return refFromPath(error ? 0 : static_cast<std::int64_t>(length), item, local.value(), m_clock.now());
}

OwnedTask<CloudResult<CloudOpenOutcome>> CloudPlayback::open(std::string accountId,
                                                               std::vector<CloudDriveItem> playlist,
                                                               CloudDriveItem item, CloudOpenStatusCallback onStatus) {
    // Held until the file is open: deleting the account meanwhile does not take it away.
    CloudResult<std::shared_ptr<CloudDriveProvider>> opened = co_await m_drives.openProvider(accountId);
    if (!opened) {
        if (opened.error().kind == CloudFailure::keyringUnreadable) {
            co_return opened.error();
        }
        co_return cloudError(CloudFailure::accountUnavailable, "no provider for the account");
    }
    const std::shared_ptr<CloudDriveProvider> provider = opened.take();
    CloudResult<bool> signedIn = co_await provider->signInSilently();
    if (!signedIn && signedIn.error().kind == CloudFailure::keyringUnreadable) {
        co_return signedIn.error();
    }
    if ((!signedIn || !signedIn.value()) && !provider->isSignedIn()) {
        co_return cloudError(CloudFailure::signedOut, provider->displayName() + " is signed out",
                             provider->displayName());
    }
    if (!item.isPlayable()) {
        CloudResult<MediaFileRef> fetched =
            co_await resolveToMediaRef(accountId, item, provider, onStatus, false);
        if (!fetched) {
            co_return fetched.error();
        }
        co_return CloudOpenOutcome{false, fetched.take()};
    }
    std::vector<CloudDriveItem> candidates;
    if (item.kind() == CloudItemKind::audio) {
        std::ranges::copy_if(playlist, std::back_inserter(candidates),
                             [](const CloudDriveItem& entry) { return entry.kind() == CloudItemKind::audio; });
    }
    const std::vector<CloudDriveItem> order =
        candidates.size() < 2 ? std::vector<CloudDriveItem>{item} : rotatePlaylist(candidates, item);
    report(onStatus, CloudOpenStatus{CloudOpenStatus::Step::opening});
    CloudResult<MediaFileRef> first =
        co_await resolveToMediaRef(accountId, order.front(), provider, onStatus, true);
    if (!first) {
        co_return first.error();
    }
    if (!m_playback) {
        co_return cloudError(CloudFailure::playerUnavailable, "no player");
    }
    MediaFileRef record = first.take();
    if (isStreamAddress(record.localPath)) {
        const bool taken = co_await playerTakesStream(record);
        if (!taken) {
            // The player could not open the address: play a copy from the play cache instead.
            report(onStatus, CloudOpenStatus{CloudOpenStatus::Step::streamRefused});
            CloudResult<MediaFileRef> copy =
                co_await resolveToMediaRef(accountId, order.front(), provider, onStatus, false);
            if (!copy) {
                co_return copy.error();
            }
            record = copy.take();
        }
    }
    const bool withFolderQueue = order.size() > 1;
    m_folderQueue = withFolderQueue ? std::make_shared<std::vector<MediaFileRef>>(1, record) : nullptr;
    if (withFolderQueue) {
        std::vector<CloudDriveItem> rest(order.begin() + 1, order.end());
        m_tasks.start(appendPlaylistRest(accountId, m_folderQueue, std::move(rest)));
    }
    co_return CloudOpenOutcome{true, std::move(record), withFolderQueue};
}

std::optional<std::vector<MediaFileRef>> CloudPlayback::folderQueueOf(const MediaFileRef& file) const {
    if (!m_folderQueue) {
        return std::nullopt;
    }
    const MediaFileRef& first = m_folderQueue->front();
    if (first.id != file.id || first.localPath != file.localPath) {
        return std::nullopt;
    }
    return *m_folderQueue;
}

OwnedTask<bool> CloudPlayback::playerTakesStream(MediaFileRef record) {
    std::vector<MediaFileRef> queue{record};
    const bool played = co_await m_playback->play(std::move(record), std::move(queue));
    m_playback->stop();
    co_return played;
}

OwnedTask<> CloudPlayback::appendPlaylistRest(std::string accountId, FolderQueue queue,
                                              std::vector<CloudDriveItem> rest) {
    // A newer play has a queue of its own: this one no longer plays, and handing it over would replace it.
    const auto superseded = [this, &queue] { return queue != m_folderQueue; };
    for (CloudDriveItem& entry : rest) {
        // Looked up for every entry: the account may have been removed meanwhile.
        const std::shared_ptr<CloudDriveProvider> provider = co_await m_drives.providerForAccount(accountId);
        if (!provider || superseded()) {
            co_return;
        }
        CloudResult<MediaFileRef> resolved =
            co_await resolveToMediaRef(accountId, std::move(entry), provider, {}, true);
        if (superseded()) {
            co_return;
        }
        if (!resolved) {
            qCInfo(lcCloudPlayback, "a queue entry was skipped: %s", resolved.message().c_str());
            continue;
        }
        queue->push_back(resolved.take());
        handFolderQueueOver();
    }
}

void CloudPlayback::handFolderQueueOver() {
    if (!m_folderQueue || !m_playback) {
        return;
    }
    const std::optional<MediaFileRef>& current = m_playback->current();
    if (!current || m_playback->queue().size() >= m_folderQueue->size()) {
        return;
    }
    // By id: the stream address tried first and the play-cache copy are one drive file.
    const auto isCurrent = [&current](const MediaFileRef& file) { return file.id == current->id; };
    if (std::ranges::any_of(*m_folderQueue, isCurrent)) {
        m_playback->updateQueue(*m_folderQueue);
    }
}

} // namespace vantrel
