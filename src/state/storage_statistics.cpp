#include "state/storage_statistics.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "state/conversations.h"
#include "state/message_store.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"

namespace vantrel {

namespace {

// The decoded size of a base64 text: length * 3 / 4, halves rounded up.
std::int64_t decodedPayloadBytes(const std::optional<std::string>& payload) {
    if (!payload || payload->empty()) {
        return 0;
    }
    return (static_cast<std::int64_t>(payload->size()) * 3 + 2) / 4;
}

// Whether an inline payload only caches a file of its own: its path names a file (or folder) that is
// there, not a photo-library reference. A payload without one is the only copy there is (a picture
// whose file could not be written, a file gone since), and clearing the cache keeps it.
bool hasFileOfItsOwn(const std::optional<std::string>& path) {
    return path && !LocalPath(*path).isPhotosReference() && pathExists(*path);
}

bool sameAttachments(const std::vector<TransferAttachment>& left,
                     const std::vector<TransferAttachment>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.bytes, a.payloadBase64, a.localPath) ==
               std::tie(b.name, b.bytes, b.payloadBase64, b.localPath);
    });
}

// Whether a cache clear drops this payload of the message: one that only caches a file of its own.
// A message with attachments keeps a payload of its own; a pending one keeps every payload, which is
// all there is until the user decides.
bool isCachedPayload(const TransferMessage& message, const std::optional<std::string>& payload,
                     const std::optional<std::string>& path) {
    return message.status != TransferStatus::pending && payload && hasFileOfItsOwn(path);
}

// The message without the payloads a cache clear drops, or nothing when it keeps them all.
std::optional<TransferMessage> withoutCachedPayloads(const TransferMessage& message) {
    if (!message.attachments.empty()) {
        std::vector<TransferAttachment> attachments = message.attachments;
        for (TransferAttachment& attachment : attachments) {
            if (isCachedPayload(message, attachment.payloadBase64, attachment.localPath)) {
                attachment = attachment.copyWith({.clearPayloadBase64 = true});
            }
        }
        if (sameAttachments(attachments, message.attachments)) {
            return std::nullopt;
        }
        return message.copyWith({.attachments = std::move(attachments)});
    }
    if (!isCachedPayload(message, message.payloadBase64, message.localPath)) {
        return std::nullopt;
    }
    return message.copyWith({.clearPayloadBase64 = true});
}

// The decoded size of the payloads withoutCachedPayloads drops.
std::int64_t cachedPayloadBytes(const TransferMessage& message) {
    if (message.attachments.empty()) {
        return isCachedPayload(message, message.payloadBase64, message.localPath)
                   ? decodedPayloadBytes(message.payloadBase64)
                   : 0;
    }
    std::int64_t total = 0;
    for (const TransferAttachment& attachment : message.attachments) {
        if (isCachedPayload(message, attachment.payloadBase64, attachment.localPath)) {
            total += decodedPayloadBytes(attachment.payloadBase64);
        }
    }
    return total;
}

} // namespace

StorageStatistics::StorageStatistics(AppStateServices& services, const StorageMeter& meter,
                                     Conversations& conversations, MessageStore& store)
    : m_services(services), m_meter(meter), m_conversations(conversations), m_store(store) {}

OwnedTask<> StorageStatistics::refreshStorageStats() {
    try {
        StorageSnapshot snapshot;
        snapshot.usedBytes = co_await uniqueDirectorySize(m_meter.usedFolders());
        const std::int64_t tempBytes = co_await m_meter.tempArchiveBytes();
        snapshot.cacheBytes = payloadCacheBytes() + tempBytes;
        snapshot.totalBytes = co_await m_meter.storageTotalBytes();
        m_snapshot = snapshot;
    } catch (const std::exception&) {
        co_return; // the old figures stay
    }
    m_services.changes.announce();
}

OwnedTask<> StorageStatistics::clearCache() {
    m_meter.deleteTempArchives();
    std::vector<TransferMessage> changed;
    for (const auto& [contactId, messages] : m_conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            if (auto cleared = withoutCachedPayloads(message)) {
                changed.push_back(std::move(*cleared));
            }
        }
    }
    for (const TransferMessage& message : changed) {
        m_conversations.replaceMessage(message.contactId, message.id, message);
    }
    if (!changed.empty()) {
        co_await m_store.save();
    }
    co_await refreshStorageStats();
    m_services.changes.announce();
}

std::int64_t StorageStatistics::payloadCacheBytes() const {
    std::int64_t total = 0;
    for (const auto& [contactId, messages] : m_conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            total += cachedPayloadBytes(message);
        }
    }
    return total;
}

} // namespace vantrel
