#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_transfer_queue.h"
#include "screens/cloud/cloud_texts.h"

namespace vantrel {

// The size text of the cloud screens: "512 B", "1.5 KB", "3.0 MB" (no larger unit).
QString cloudSizeText(std::int64_t bytes);
// A speed in bytes per second: empty when not above 0, else "1024 B/s", "1.5 KB/s", "2.0 MB/s".
QString cloudSpeedText(double bytesPerSecond);
// A download's progress while a file is fetched to be opened: "正在下载 50%（1.5 KB / 3.0 KB）", or
// "正在下载 1.5 KB…" without a known total.
QString cloudDownloadProgressText(const CloudTexts& texts, std::int64_t received, std::optional<std::int64_t> total);
// The transfer card's line: "暂无进行中的上传、下载任务", or "1 进行中 · 2 排队 · 1 已暂停".
QString cloudTransferSubtitle(const CloudTexts& texts, const std::vector<CloudTransferQueueService::Task>& activeTasks);
// The status word of a transfer: "排队中", "进行中", ...
QString cloudTransferStatusLabel(const CloudTexts& texts, CloudTransferStatus status);
// A browser row's second line: size and kind word joined by " · ", empty for folders.
QString cloudItemSubtitle(const CloudTexts& texts, const CloudDriveItem& item);

} // namespace vantrel
