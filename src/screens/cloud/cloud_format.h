#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/facades/cloud_browser_texts.h"
#include "cloud/cloud_drive_item.h"
#include "cloud/cloud_transfer_task.h"

namespace vantrel {

// The transfer card's line: "暂无进行中的上传、下载任务", or "1 进行中 · 2 排队 · 1 已暂停".
QString cloudTransferSubtitle(const CloudTexts& texts, const std::vector<std::shared_ptr<CloudTransferTask>>& activeTasks);
// The status word of a transfer: "排队中", "进行中", ...
QString cloudTransferStatusLabel(const CloudTexts& texts, CloudTransferStatus status);
// A browser row's second line: size and kind word joined by " · ", empty for folders.
QString cloudItemSubtitle(const CloudTexts& texts, const CloudDriveItem& item);

} // namespace vantrel
