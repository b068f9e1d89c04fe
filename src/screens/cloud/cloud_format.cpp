#include "screens/cloud/cloud_format.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

namespace vantrel {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * 1024;

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

QString cloudSizeText(std::int64_t bytes) {
    if (bytes < kKiB) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes >= kMiB) {
        return oneDecimal(static_cast<double>(bytes) / kMiB) + QStringLiteral(" MB");
    }
    return oneDecimal(static_cast<double>(bytes) / kKiB) + QStringLiteral(" KB");
}

QString cloudSpeedText(double bytesPerSecond) {
    if (!(bytesPerSecond > 0)) {
        return {};
    }
    if (bytesPerSecond < kKiB) {
        return QString::number(std::llround(bytesPerSecond)) + QStringLiteral(" B/s");
    }
    if (bytesPerSecond >= kMiB) {
        return oneDecimal(bytesPerSecond / kMiB) + QStringLiteral(" MB/s");
    }
    return oneDecimal(bytesPerSecond / kKiB) + QStringLiteral(" KB/s");
}

QString cloudDownloadProgressText(const CloudTexts& texts, std::int64_t received, std::optional<std::int64_t> total) {
    if (total && *total > 0) {
        const std::int64_t percent = std::clamp<std::int64_t>(received * 100 / *total, 0, 100);
        return texts(TextKey::cloudDownloadProgress, {{"{percent}", QString::number(percent)},
                                                      {"{received}", cloudSizeText(received)},
                                                      {"{total}", cloudSizeText(*total)}});
    }
    return texts(TextKey::cloudDownloadProgressUnknown, {{"{received}", cloudSizeText(received)}});
}

QString cloudTransferSubtitle(const CloudTexts& texts, const std::vector<CloudTransferQueueService::Task>& activeTasks) {
    if (activeTasks.empty()) {
        return texts(TextKey::cloudNoTransfers);
    }
    const auto count = [&activeTasks](CloudTransferStatus status) {
        return std::ranges::count_if(activeTasks, [status](const auto& task) { return task->status == status; });
    };
    QStringList parts;
    const std::pair<CloudTransferStatus, TextKey> words[] = {{CloudTransferStatus::running, TextKey::cloudCountRunning},
                                                             {CloudTransferStatus::queued, TextKey::cloudCountQueued},
                                                             {CloudTransferStatus::paused, TextKey::cloudCountPaused}};
    for (const auto& [status, word] : words) {
        if (const auto n = count(status); n > 0) {
            parts << texts(word, {{"{count}", QString::number(n)}});
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString cloudTransferStatusLabel(const CloudTexts& texts, CloudTransferStatus status) {
    switch (status) {
    case CloudTransferStatus::queued:
        return texts(TextKey::queued);
    case CloudTransferStatus::running:
        return texts(TextKey::cloudStatusRunning);
    case CloudTransferStatus::paused:
        return texts(TextKey::paused);
    case CloudTransferStatus::completed:
        return texts(TextKey::cloudStatusCompleted);
    case CloudTransferStatus::failed:
        return texts(TextKey::failed);
    case CloudTransferStatus::cancelled:
        return texts(TextKey::cancelled);
    }
    return {};
}

QString cloudItemSubtitle(const CloudTexts& texts, const CloudDriveItem& item) {
    if (item.isFolder) {
        return {};
    }
    QStringList parts;
    if (item.sizeBytes) {
        parts << cloudSizeText(*item.sizeBytes);
    }
    switch (item.kind()) {
    case CloudItemKind::audio:
        parts << texts(TextKey::cloudKindMusic);
        break;
    case CloudItemKind::video:
        parts << texts(TextKey::video);
        break;
    case CloudItemKind::pdf:
        parts << QStringLiteral("PDF");
        break;
    case CloudItemKind::text:
        parts << texts(TextKey::cloudKindText);
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace vantrel
