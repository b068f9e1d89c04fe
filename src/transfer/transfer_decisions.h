#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class IncomingDispatch;
struct TransferContext;

// The user's confirmation of pending incoming items and the peer's "messageDecision" applied to our
// messages. The live records of chunked and folder transfers are reached through
// TransferHandlers::liveTransfers and ::pendingFinishing; without them a pending chunked file or
// folder cannot be accepted (the accept answers false and changes nothing) and a refusal only changes
// message statuses.
class TransferDecisions {
public:
    explicit TransferDecisions(TransferContext& context);
    ~TransferDecisions();
    TransferDecisions(const TransferDecisions&) = delete;
    TransferDecisions& operator=(const TransferDecisions&) = delete;

    // Set by TransferEngine once the dispatch exists (it writes accepted inline payloads).
    void setIncomingDispatch(IncomingDispatch& dispatch) { m_dispatch = &dispatch; }

    // Only for an incoming pending item: finishes it, stores the result, answers the sender (accepted
    // when received, "receiveFailed" when it failed); true exactly when the item ends received.
    QCoro::Task<bool> acceptIncomingMessage(TransferMessage message);
    // Only for an incoming pending item: deletes its received data, stores it rejected without
    // payloads or paths, answers the sender with "rejected".
    QCoro::Task<> rejectIncomingMessage(TransferMessage message);
    // A peer's "messageDecision" about one of the conversation's messages, run at once.
    void handleTransferDecision(const std::string& peerId, const FileTransferEvent& event);

private:
    TransferContext& m_context;
    IncomingDispatch* m_dispatch = nullptr;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
