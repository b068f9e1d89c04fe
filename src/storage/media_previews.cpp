#include "storage/media_previews.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QCryptographicHash>

#include "platform/file_actions_client.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "utils/local_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Bytes of the safe segment kept in front of the hash when a key is too long for a file name.
constexpr std::size_t kKeptSegmentBytes = 160;
constexpr int kNameHashHexDigits = 32;

using ThumbnailJob = std::function<QCoro::Task<std::optional<std::string>>()>;

std::string messagePreviewKey(const TransferMessage& message, std::string_view attachmentName) {
    std::string key = std::string(enumName(message.direction)) + "::" + message.contactId + "::" + message.id;
    if (!attachmentName.empty()) {
        key += "::";
        key += attachmentName;
    }
    return key;
}

} // namespace

// ---- FailedVideoRenders

FailedVideoRenders::FileStamp FailedVideoRenders::stampOf(const std::string& path) {
    FileStamp stamp{path};
    std::error_code error;
    const fs::path file = fs::u8path(path);
    const auto bytes = fs::file_size(file, error);
    if (!error) {
        stamp.bytes = static_cast<std::int64_t>(bytes);
    }
    const auto modified = fs::last_write_time(file, error);
    if (!error) {
        stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    }
    return stamp;
}

bool FailedVideoRenders::failedBefore(const std::string& key, const std::string& videoPath) const {
    const auto found = m_failures.find(key);
    return found != m_failures.end() && found->second == stampOf(videoPath);
}

void FailedVideoRenders::recordFailure(const std::string& key, const std::string& videoPath) {
    const auto [entry, added] = m_failures.insert_or_assign(key, stampOf(videoPath));
    if (!added) {
        return;
    }
    m_order.push_back(key);
    while (m_order.size() > kMaxEntries) {
        m_failures.erase(m_order.front());
        m_order.pop_front();
    }
}

void FailedVideoRenders::forget(const std::string& key) {
    if (m_failures.erase(key) > 0) {
        std::erase(m_order, key);
    }
}

// ---- MediaPreviews

bool isPresentPreview(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && fs::file_size(path, error) >= 1 && !error;
}

MediaPreviews::MediaPreviews(AppStateServices& services, const AppFolders& folders)
    : m_services(services), m_folders(folders) {}

MediaPreviews::~MediaPreviews() {
    m_lifetime.end();
}

std::string MediaPreviews::previewPathForKey(std::string_view key) const {
    std::string segment = AppFolders::safeStorageSegment(key);
    if (segment.size() > kMaxPreviewNameBytes) {
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(kNameHashHexDigits);
        segment.resize(kKeptSegmentBytes);
        segment.push_back('_');
        segment.append(hash.constData(), static_cast<std::size_t>(hash.size()));
    }
    return m_folders.previewsDirectory() + "/" + segment;
}

std::string MediaPreviews::mediaPreviewFile(const TransferMessage& message,
                                            std::string_view attachmentName) const {
    if (!attachmentName.empty() &&
        std::ranges::count(message.attachments, attachmentName, &TransferAttachment::name) > 1) {
        return {};
    }
    return previewPathForKey(messagePreviewKey(message, attachmentName));
}

void MediaPreviews::movePreviews(const TransferMessage& message, const std::string& contactId) const {
    if (message.contactId == contactId) {
        return;
    }
    const TransferMessage moved = message.copyWith({.contactId = contactId});
    const auto move = [&](std::string_view attachmentName) {
        const std::string from = mediaPreviewFile(message, attachmentName);
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(from, error))) {
            return;
        }
        const std::string to = mediaPreviewFile(moved, attachmentName);
        if (fs::exists(fs::symlink_status(to, error))) {
            fs::remove(from, error);
            return;
        }
        fs::rename(from, to, error);
    };
    move({});
    for (const TransferAttachment& attachment : message.attachments) {
        if (!attachment.name.empty()) {
            move(attachment.name);
        }
    }
}

std::string MediaPreviews::libraryPreviewFile(std::string_view libraryFileId) const {
    return previewPathForKey("media-" + std::string(libraryFileId));
}

OwnedTask<> MediaPreviews::ensureMediaPreviewCached(TransferMessage message, std::string localPath,
                                                      std::string attachmentName) {
    const std::string preview = mediaPreviewFile(message, attachmentName);
    if (preview.empty()) {
        co_return;
    }
    if (message.kind == TransferKind::video) {
        if (!isPresentPreview(preview)) {
            co_await generateVideoThumbnailNative(preview, localPath);
        }
        co_return;
    }
    if (message.kind != TransferKind::image || LocalPath(localPath).isLibraryReference()) {
        co_return;
    }
    std::error_code error;
    if (!fs::is_regular_file(localPath, error)) {
        co_return;
    }
    const std::uintmax_t sourceBytes = fs::file_size(localPath, error);
    if (error) {
        co_return;
    }
    std::error_code previewError;
    if (sourceBytes > 0 && fs::is_regular_file(preview, previewError) &&
        fs::file_size(preview, previewError) == sourceBytes && !previewError) {
        co_return;
    }
    fs::create_directories(fs::path(preview).parent_path(), error);
    if (!error) {
        fs::copy_file(localPath, preview, fs::copy_options::overwrite_existing, error);
    }
}

OwnedTask<TransferMessage> MediaPreviews::withMediaPreviewCached(TransferMessage message) {
    if (message.kind != TransferKind::image && message.kind != TransferKind::video) {
        co_return message;
    }
    if (!message.attachments.empty()) {
        for (const TransferAttachment& attachment : message.attachments) {
            if (isNonEmpty(attachment.localPath)) {
                co_await ensureMediaPreviewCached(message, *attachment.localPath, attachment.name);
            }
        }
    } else if (isNonEmpty(message.localPath)) {
        std::string noAttachment;
        co_await ensureMediaPreviewCached(message, *message.localPath, std::move(noAttachment));
    }
    co_return message;
}

OwnedTask<bool> MediaPreviews::generateVideoThumbnailNative(std::string outputPath, std::string videoPath,
                                                            int maxWidth, int timeMs) {
    std::error_code error;
    fs::create_directories(fs::path(outputPath).parent_path(), error);
    if (error) {
        co_return false;
    }
    const FileActionsClient fileActions(m_services.messenger);
    co_return co_await fileActions.generateVideoThumbnail(std::move(videoPath), std::move(outputPath), maxWidth,
                                                          timeMs);
}

OwnedTask<std::optional<std::string>> MediaPreviews::resolveVideoThumbnailPath(
    TransferMessage message, std::optional<TransferAttachment> attachment, ThumbnailSourceResolver resolve) {
    const std::string attachmentName = attachment ? attachment->name : std::string();
    const std::string preview = mediaPreviewFile(message, attachmentName);
    if (preview.empty()) {
        co_return std::nullopt;
    }
    if (isPresentPreview(preview)) {
        co_return preview;
    }
    // A video still arriving changes with every chunk, so a failure could not be remembered and each
    // look would start another grab of seconds: the one grab waits until the file is complete.
    if (message.direction == TransferDirection::incoming && message.status != TransferStatus::received) {
        co_return std::nullopt;
    }
    const std::string sourcePath =
        attachment && attachment->localPath ? *attachment->localPath : message.localPath.value_or("");
    const std::string key = messagePreviewKey(message, attachmentName) + "::" + sourcePath;
    // Built before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
    ThumbnailJob job = [this, preview, key, resolve = std::move(resolve)]() {
        return renderVideoThumbnail(preview, key, resolve);
    };
    co_return co_await m_thumbnailJobs.run(key, std::move(job));
}

OwnedTask<std::optional<std::string>> MediaPreviews::renderVideoThumbnail(std::string preview, std::string key,
                                                                          ThumbnailSourceResolver resolve) {
    const std::optional<std::string> readable = co_await resolve();
    if (!isNonEmpty(readable) || m_failedRenders.failedBefore(key, *readable)) {
        co_return std::nullopt;
    }
    const bool rendered = co_await generateVideoThumbnailNative(preview, *readable);
    if (rendered && isPresentPreview(preview)) {
        m_failedRenders.forget(key);
        co_return preview;
    }
    m_failedRenders.recordFailure(key, *readable);
    co_return std::nullopt;
}

} // namespace vantrel
