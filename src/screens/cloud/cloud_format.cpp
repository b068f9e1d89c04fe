/*
 * Turns transfers and drive items into the short translated lines the cloud pages show. Nothing is
 * kept between calls, so a line is only as fresh as the call that made it.
 */
#include "screens/cloud/cloud_format.h"

#include <algorithm>

#include <QStringList>

namespace vantrel {

QString cloudTransferSubtitle(const CloudTexts& texts, const std::vector<std::shared_ptr<CloudTransferTask>>& activeTasks) {
    if (activeTasks.empty()) {
        return texts(TextKey::cloudNoTransfers);
    }
    // Walks the whole list once per status asked for. Every pointer in the list must be set, as it
    // is dereferenced unchecked.
    const auto count = [&activeTasks](CloudTransferStatus status) {
        return std::ranges::count_if(activeTasks, [status](const auto& task) { return task->status == status; });
    };
    QStringList parts;
    const std::pair<CloudTransferStatus, TextKey> words[] = {{CloudTransferStatus::running, TextKey::cloudCountRunning},
                                                             {CloudTransferStatus::queued, TextKey::cloudCountQueued},
                                                             {CloudTransferStatus::paused, TextKey::cloudCountPaused}};
    // The table's order is the order on screen, and a count of zero is left out: 2 running, 0
    // queued and 1 paused give two parts with one separator.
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
    // Reached only by a value that is none of the cases above.
    return {};
}

QString cloudItemSubtitle(const CloudTexts& texts, const CloudDriveItem& item) {
    if (item.isFolder) {
        return {};
    }
    QStringList parts;
    // Tests whether a size is known, not whether it is above zero, so an empty file still shows
    // its size.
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
    // Other kinds add no word; without a size either, the line is empty.
    default:
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace vantrel
