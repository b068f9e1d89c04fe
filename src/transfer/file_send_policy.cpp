/*
 * Splits a list of files into sends, awaits them one after the other and pairs the results with
 * file names. A given kind leads to the picked path; without one, each entry's kind comes from its
 * path. An empty list is answered before either path, which matters because the picked path reads
 * the first file unchecked.
 */
#include "transfer/file_send_policy.h"

#include <utility>

#include "platform/file_drop_service.h"
#include "transfer/send_operations.h"

namespace vantrel {

QCoro::Task<FileSendReport> FileSendPolicy::sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                                      std::optional<TransferKind> kind) {
    if (files.empty()) {
        co_return FileSendReport{};
    }
    if (kind) {
        co_return co_await sendPicked(std::move(peerId), std::move(files), *kind);
    }
    co_return co_await sendDropped(std::move(peerId), std::move(files));
}

QCoro::Task<FileSendReport> FileSendPolicy::sendPicked(std::string peerId, std::vector<SelectedTransferFile> files,
                                                       TransferKind kind) {
    FileSendReport report;
    // One file of any kind goes alone and several pictures go as a group, each giving one report
    // item: pictures a, b and c yield a single item named a. Three videos go to the batch below
    // and yield up to three items.
    if (files.size() == 1 || kind == TransferKind::image) {
        const std::string name = files.front().name;
        const bool sent = files.size() == 1 ? co_await m_sending.sendFile(peerId, files.front(), kind)
                                            : co_await m_sending.sendImageGroup(peerId, files);
        report.items.push_back({name, sent});
        co_return report;
    }
    const std::vector<bool> results = co_await m_sending.sendFiles(peerId, files, kind);
    // Stops at the shorter list, so a file without a result gets no item.
    for (std::size_t i = 0; i < results.size() && i < files.size(); ++i) {
        report.items.push_back({files[i].name, results[i]});
    }
    co_return report;
}

FileSendPolicy::DropParts FileSendPolicy::splitDrop(std::vector<SelectedTransferFile> files) {
    DropParts parts;
    for (SelectedTransferFile& file : files) {
        (transferKindForPath(file.path, file.isDirectory) == TransferKind::image ? parts.imageGroup : parts.rest)
            .push_back(std::move(file));
    }
    // If b is the one picture in a, b, c, the rest becomes b, a, c.
    if (parts.imageGroup.size() == 1) {
        // A single picture goes with the rest, first.
        parts.rest.insert(parts.rest.begin(), std::move(parts.imageGroup.front()));
        // The moved-from entry still counts as an element; left in, it would be sent as a group of
        // one.
        parts.imageGroup.clear();
    }
    return parts;
}

QCoro::Task<FileSendReport> FileSendPolicy::sendDropped(std::string peerId, std::vector<SelectedTransferFile> files) {
    DropParts parts = splitDrop(std::move(files));
    FileSendReport report;
    if (!parts.imageGroup.empty()) {
        const std::string name = parts.imageGroup.front().name;
        const bool sent = co_await m_sending.sendImageGroup(peerId, parts.imageGroup);
        report.items.push_back({name, sent});
    }
    std::vector<OutgoingFileItem> items;
    for (SelectedTransferFile& file : parts.rest) {
        // Worked out before the move in the next statement, which takes the path away.
        const TransferKind kind = transferKindForPath(file.path, file.isDirectory);
        items.push_back(OutgoingFileItem{std::move(file), kind});
    }
    // A drop of nothing but two or more pictures ends here.
    if (items.empty()) {
        co_return report;
    }
    std::vector<bool> results;
    if (items.size() == 1) {
        results.push_back(co_await m_sending.sendFile(peerId, items.front().file, items.front().kind));
    } else {
        results = co_await m_sending.sendFileItems(peerId, items);
    }
    // Names come from items, since the entries of parts.rest have been moved from.
    for (std::size_t i = 0; i < results.size() && i < items.size(); ++i) {
        report.items.push_back({items[i].file.name, results[i]});
    }
    co_return report;
}

} // namespace vantrel
