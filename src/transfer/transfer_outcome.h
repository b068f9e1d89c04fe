#pragma once

#include <optional>
#include <string_view>

#include "models/transfer_records.h"

namespace vantrel {

// Why an outgoing transfer failed. The names go to the transfer log.
enum class TransferFailure {
    notConnected,       // no connection to the peer
    announceFailed,     // "fileStart", "folderStart" or "folderFile" could not be written
    fileUnreadable,     // the file (or a folder's file) could not be opened or read
    sizeChanged,        // the file ended before, or went past, the size announced for it
    chunkSendFailed,    // the link did not take a chunk
    ackTimeout,         // the peer did not acknowledge a chunk in time
    completeSendFailed, // "fileComplete" or "folderComplete" could not be written
};

std::string_view failureName(TransferFailure failure);
// What the failed message tells the user, where the failure has something to tell.
std::optional<TransferFailureReason> shownFailureReason(TransferFailure failure);

// How a run of a transfer's send loop ended: exactly one of these, whatever happened. `stopped`: the
// run ended without ending the transfer (it was paused, its peer went away, a newer run took over, or
// the engine closed); every other kind ends it.
struct TransferOutcome {
    enum class Kind { completed, stopped, cancelled, refused, failed };

    Kind kind = Kind::completed;
    std::optional<TransferFailure> failure; // with `failed` only

    static TransferOutcome completed() { return {Kind::completed, std::nullopt}; }
    static TransferOutcome stopped() { return {Kind::stopped, std::nullopt}; }
    static TransferOutcome cancelled() { return {Kind::cancelled, std::nullopt}; }
    static TransferOutcome refused() { return {Kind::refused, std::nullopt}; }
    static TransferOutcome failed(TransferFailure why) { return {Kind::failed, why}; }

    bool isCompleted() const { return kind == Kind::completed; }
    bool isFailed() const { return kind == Kind::failed; }
    bool operator==(const TransferOutcome&) const = default;
};

} // namespace vantrel
