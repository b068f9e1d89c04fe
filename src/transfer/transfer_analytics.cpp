#include "transfer/transfer_analytics.h"

#include "state/conversations.h"

namespace vantrel {

namespace {

bool isTextKind(TransferKind kind) {
    return kind == TransferKind::text || kind == TransferKind::clipboard;
}

} // namespace

TransferAnalytics::TransferAnalytics(Conversations& conversations) {
    connect(
        &conversations, &Conversations::messageStatusChanged, this,
        [this](const TransferMessage& before, TransferStatus status) { reportStatusChange(before, status); });
}

void TransferAnalytics::reportStarted(const TransferMessage& message) {
    if (isTextKind(message.kind) ||
        (message.status != TransferStatus::sending && message.status != TransferStatus::receiving)) {
        return;
    }
    Q_EMIT transferStarted(message.kind, message.bytes.value_or(0));
}

void TransferAnalytics::reportStatusChange(const TransferMessage& before, TransferStatus status) {
    if (isTextKind(before.kind) || status == before.status) {
        return;
    }
    switch (status) {
    case TransferStatus::sent:
    case TransferStatus::received:
        Q_EMIT transferSucceeded(before.direction, before.kind);
        break;
    case TransferStatus::failed:
    case TransferStatus::rejected:
        Q_EMIT transferFailed(before.direction, before.kind, status);
        break;
    default:
        break;
    }
}

} // namespace vantrel
