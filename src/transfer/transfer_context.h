#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class Clock;
class Conversations;
class MessageStore;
class StateChanges;
class StorageStatistics;
class TransferAnalytics;

// Ids of outgoing messages: "local-" and the current time in microseconds since the epoch. The time is
// made strictly increasing per engine, so two sends within one microsecond (or after the clock stepped
// back) never share an id: every packet of a transfer carries it, and the peer could not tell two
// transfers with one id apart.
class OutgoingIds {
public:
    static constexpr std::string_view kPrefix = "local-";

    explicit OutgoingIds(Clock& clock) : m_clock(clock) {}

    // The microseconds for the next id (or batch).
    std::int64_t nextMicros();
    // "local-<micros>".
    std::string next();
    // "local-<micros>-<position>": one file of a batch.
    static std::string batchId(std::int64_t batchMicros, std::size_t position);

private:
    Clock& m_clock;
    std::int64_t m_last = 0;
};

// The message records the parts of the transfer engine change, and how a change is saved and shown.
// Owned by TransferEngine.
struct TransferRecords {
    Conversations& conversations;
    MessageStore& store;
    StorageStatistics& storage;
    // Where a changed record is announced to the views.
    StateChanges& changes;
    // Told of every new message that starts a file transfer.
    TransferAnalytics& analytics;

    // A save of the message store that nobody waits for.
    void startSave() const;
    void notify() const;
    // An incoming item ends without being received (cancelled, rejected): what it had on disk is
    // deleted (never a "content://" entry) and its record keeps neither payloads nor local paths.
    void discardIncomingItem(const TransferMessage& message, TransferStatus status) const;
    // Whether the user cancelled this message. A cancel is final: no later step sends the message,
    // queues it or gives it another status.
    bool isCancelled(const std::string& peerId, const std::string& messageId) const;
    // Whether the user withdrew this message: cancelled it, or deleted it or its whole conversation
    // (it is no longer recorded). Each is final, like a cancel.
    bool isWithdrawn(const std::string& peerId, const std::string& messageId) const;
    // After a stored change: saves the message store, refreshes the storage figures and notifies the
    // views, in this order. Bound to `alive` (the caller's lifetime): stops once that has ended.
    OwnedTask<> saveRefreshNotify(TaskLifetime::Guard alive) const;
};

// Whether a transfer in this status may still go on (be paused, resumed or interrupted): sending,
// receiving, paused or failed. Cancelled, refused and finished transfers stay as they are.
bool isUnfinishedTransfer(TransferStatus status);

// The key of an incoming chunked or folder transfer: the peer id, "::" and the sender's transfer id, so
// two peers that use the same id never meet.
std::string transferKey(std::string_view peerId, std::string_view transferId);

} // namespace vantrel
