#pragma once

#include <cstdint>

#include <QObject>

#include "models/transfer_records.h"

namespace vantrel {

class Conversations;

// What analytics hears of file transfers: a file message that starts moving, and one whose status
// says it ended delivered or not. Texts and clipboard texts are never reported. The application hands
// these to the analytics service.
class TransferAnalytics final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferAnalytics)

public:
    // Hears every status change of the conversations' messages.
    explicit TransferAnalytics(Conversations& conversations);

    // A new message was recorded: reported when it is a file sending or receiving.
    void reportStarted(const TransferMessage& message);

Q_SIGNALS:
    void transferStarted(vantrel::TransferKind kind, std::int64_t bytes);
    void transferSucceeded(vantrel::TransferDirection direction, vantrel::TransferKind kind);
    // `status`: failed or rejected.
    void transferFailed(vantrel::TransferDirection direction, vantrel::TransferKind kind,
                        vantrel::TransferStatus status);

private:
    void reportStatusChange(const TransferMessage& before, TransferStatus status);
};

} // namespace vantrel
