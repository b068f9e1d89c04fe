/*
 * Turns a transfer failure into its log name and into the reason, if there is one, that the user
 * sees.
 */
#include "transfer/transfer_outcome.h"

namespace vantrel {

std::string_view failureName(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::notConnected:
        return "not_connected";
    case TransferFailure::announceFailed:
        return "announce_failed";
    case TransferFailure::fileUnreadable:
        return "file_unreadable";
    case TransferFailure::sizeChanged:
        return "size_changed";
    case TransferFailure::chunkSendFailed:
        return "chunk_send_failed";
    case TransferFailure::ackTimeout:
        return "ack_timeout";
    case TransferFailure::completeSendFailed:
        return "complete_send_failed";
    }
    // The switch has no default label, so compilers can warn about an unhandled enumerator; this
    // line catches values outside the enumeration.
    return "unknown";
}

std::optional<TransferFailureReason> shownFailureReason(TransferFailure failure) {
    // A changed size is the one failure with a reason to show.
    if (failure == TransferFailure::sizeChanged) {
        return TransferFailureReason::fileChanged;
    }
    return std::nullopt;
}

} // namespace vantrel
