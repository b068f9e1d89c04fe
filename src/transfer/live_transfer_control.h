#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "transfer/transfer_handlers.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class ChunkedFileReceiver;
class ChunkedFileSender;
class FolderReceiver;
class FolderSender;
struct TransferContext;

// Whether the user may cancel the item: not a text or clipboard text; incoming pending, receiving or
// paused; outgoing sending, paused or queued.
bool canCancelTransfer(const TransferMessage& message);

// How far the item's transfer has come, 0 to 1: the moved bytes (none counting as 0) held between 0
// and the size, divided by the size. Nothing without a size above 0, and nothing when no byte moved
// unless the item is sending, receiving or paused.
std::optional<double> transferProgressFor(const TransferMessage& message);

// Stops live transfers when the user cancels, the peer refuses, or the peer's link is gone for good,
// over the folder records (FolderSender, FolderReceiver) and the chunked records (ChunkedFileSender,
// ChunkedFileReceiver).
class LiveTransfers final : public LiveTransferControl {
public:
    LiveTransfers(TransferContext& context, FolderSender& folderSender, FolderReceiver& folderReceiver,
                  ChunkedFileSender& chunkedSender, ChunkedFileReceiver& chunkedReceiver);
    ~LiveTransfers() override;
    LiveTransfers(const LiveTransfers&) = delete;
    LiveTransfers& operator=(const LiveTransfers&) = delete;

    void stopTransfersRefusedByPeer(const std::string& peerId, const std::string& transferId) override;
    void discardIncomingAfterPeerCancel(const std::string& peerId, const std::string& transferId) override;
    void failIncomingAfterPeerRefusal(const std::string& peerId, const std::string& transferId) override;
    void markPeerTransfersInterrupted(const std::string& peerId) override;
    // The user's cancel of an unfinished item in either direction (also the delete of an unfinished
    // message): false when canCancelTransfer is false. The peer is told "cancelled" (and a live
    // transfer gets a "messageRecall"); a cancelled incoming folder loses its staging folder.
    QCoro::Task<bool> cancelTransfer(TransferMessage message);

private:
    QCoro::Task<> cancelPendingIncoming(TransferMessage message);
    QCoro::Task<> cancelQueued(TransferMessage message);
    QCoro::Task<> cancelLive(TransferMessage message);

    TransferContext& m_context;
    FolderSender& m_folderSender;
    FolderReceiver& m_folderReceiver;
    ChunkedFileSender& m_chunkedSender;
    ChunkedFileReceiver& m_chunkedReceiver;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
