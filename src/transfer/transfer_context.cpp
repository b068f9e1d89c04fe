#include "transfer/transfer_context.h"

#include <algorithm>

#include "state/conversations.h"
#include "storage/file_utilities.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "storage/state_changes.h"
#include "utils/clock.h"
#include "utils/local_path.h"

namespace vantrel {

std::int64_t OutgoingIds::nextMicros() {
    m_last = std::max(m_clock.now().microsecondsSinceEpoch(), m_last + 1);
    return m_last;
}

std::string OutgoingIds::next() {
    return std::string(kPrefix) + std::to_string(nextMicros());
}

std::string OutgoingIds::batchId(std::int64_t batchMicros, std::size_t position) {
    return std::string(kPrefix) + std::to_string(batchMicros) + "-" + std::to_string(position);
}

OwnedTask<> TransferRecords::saveRefreshNotify(TaskLifetime::Guard) const {
    co_await store.save();
    co_await storage.refreshStorageStats();
    notify();
}

void TransferRecords::discardIncomingItem(const TransferMessage& message, TransferStatus status) const {
    if (message.localPath && !message.localPath->empty() &&
        !LocalPath(*message.localPath).isLibraryReference()) {
        deleteLocalEntity(*message.localPath);
    }
    conversations.replaceMessage(message.contactId, message.id,
                                 message.copyWith({.status = status,
                                                   .clearPayloadBase64 = true,
                                                   .clearLocalPath = true,
                                                   .clearAttachmentsPayloadBase64 = true,
                                                   .clearAttachmentsLocalPath = true}));
}

bool TransferRecords::isCancelled(const std::string& peerId, const std::string& messageId) const {
    const TransferMessage* message = conversations.findMessage(peerId, messageId);
    return message != nullptr && message->status == TransferStatus::cancelled;
}

bool TransferRecords::isWithdrawn(const std::string& peerId, const std::string& messageId) const {
    const TransferMessage* message = conversations.findMessage(peerId, messageId);
    return message == nullptr || message->status == TransferStatus::cancelled;
}

void TransferRecords::startSave() const {
    store.startSave();
}

void TransferRecords::notify() const {
    changes.announce();
}

std::string transferKey(std::string_view peerId, std::string_view transferId) {
    std::string key(peerId);
    key += "::";
    key += transferId;
    return key;
}

bool isUnfinishedTransfer(TransferStatus status) {
    return status == TransferStatus::sending || status == TransferStatus::receiving ||
           status == TransferStatus::paused || status == TransferStatus::failed;
}

} // namespace vantrel
