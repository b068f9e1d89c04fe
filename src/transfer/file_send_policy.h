#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"

namespace vantrel {

class SendOperations;

// What one send of several files produced, item by item in the order they were sent. An image group
// counts as one item, named after its first picture.
struct FileSendReport {
    struct Item {
        std::string name;
        // Delivered, completed or queued for a peer that is offline.
        bool sent = false;
    };
    std::vector<Item> items;
};

// How a user's selection becomes transfers, for every path that sends files (the composer's picker
// and drops, and later browser uploads, cloud imports and media shares):
// - picked files of one kind: a single file alone, several pictures as one image group, other kinds
//   as one batch;
// - dropped entries (no kind given): each entry's kind from its path; two or more pictures go first
//   as one image group, then the rest (a single picture among them, first) alone or as one batch.
// A peer that cannot be reached gets the files queued by the send operations themselves.
class FileSendPolicy {
public:
    // A drop in the two parts it is sent in: the image group (two or more pictures, else empty), then
    // the rest in the dropped order. Sending the parts one after the other as dropped entries sends
    // what sending the whole drop does, so a view can tell what happens between them.
    struct DropParts {
        std::vector<SelectedTransferFile> imageGroup;
        std::vector<SelectedTransferFile> rest;
    };
    static DropParts splitDrop(std::vector<SelectedTransferFile> files);

    explicit FileSendPolicy(SendOperations& sending) : m_sending(sending) {}

    QCoro::Task<FileSendReport> sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                          std::optional<TransferKind> kind);

private:
    QCoro::Task<FileSendReport> sendPicked(std::string peerId, std::vector<SelectedTransferFile> files,
                                           TransferKind kind);
    QCoro::Task<FileSendReport> sendDropped(std::string peerId, std::vector<SelectedTransferFile> files);

    SendOperations& m_sending;
};

} // namespace vantrel
