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

QString cloudStateErrorText(const QString& message) {
    return QStringLiteral("Bad state: ") + message;
}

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

QString cloudDownloadProgressText(std::int64_t received, std::optional<std::int64_t> total) {
    if (total && *total > 0) {
        const std::int64_t percent = std::clamp<std::int64_t>(received * 100 / *total, 0, 100);
        return QStringLiteral("正在下载 %1%（%2 / %3）")
            .arg(QString::number(percent), cloudSizeText(received), cloudSizeText(*total));
    }
    return QStringLiteral("正在下载 %1…").arg(cloudSizeText(received));
}

QString cloudTransferSubtitle(const std::vector<CloudTransferQueueService::Task>& activeTasks) {
    if (activeTasks.empty()) {
        return QStringLiteral("暂无进行中的上传、下载任务");
    }
    const auto count = [&activeTasks](CloudTransferStatus status) {
        return std::ranges::count_if(activeTasks, [status](const auto& task) { return task->status == status; });
    };
    QStringList parts;
    const std::pair<CloudTransferStatus, QString> words[] = {{CloudTransferStatus::running, QStringLiteral(" 进行中")},
                                                             {CloudTransferStatus::queued, QStringLiteral(" 排队")},
                                                             {CloudTransferStatus::paused, QStringLiteral(" 已暂停")}};
    for (const auto& [status, word] : words) {
        if (const auto n = count(status); n > 0) {
            parts << QString::number(n) + word;
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString cloudTransferStatusLabel(CloudTransferStatus status) {
    switch (status) {
    case CloudTransferStatus::queued:
        return QStringLiteral("排队中");
    case CloudTransferStatus::running:
        return QStringLiteral("进行中");
    case CloudTransferStatus::paused:
        return QStringLiteral("已暂停");
    case CloudTransferStatus::completed:
        return QStringLiteral("已完成");
    case CloudTransferStatus::failed:
        return QStringLiteral("失败");
    case CloudTransferStatus::cancelled:
        return QStringLiteral("已取消");
    }
    return {};
}

QString cloudItemSubtitle(const CloudDriveItem& item) {
    if (item.isFolder) {
        return {};
    }
    QStringList parts;
    if (item.sizeBytes) {
        parts << cloudSizeText(*item.sizeBytes);
    }
    switch (item.kind()) {
    case CloudItemKind::audio:
        parts << QStringLiteral("音乐");
        break;
    case CloudItemKind::video:
        parts << QStringLiteral("视频");
        break;
    case CloudItemKind::pdf:
        parts << QStringLiteral("PDF");
        break;
    case CloudItemKind::text:
        parts << QStringLiteral("文本");
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace vantrel
