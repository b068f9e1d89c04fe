#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace vantrel {

class PeerLink;

// The one way either side of a transfer tells the peer that it ended the transfer on a failure: a
// "messageDecision" refusing it with "receiveFailed". True when it was written.
QCoro::Task<bool> sendReceiveFailed(PeerLink& link, std::string peerId, std::string transferId);

} // namespace vantrel
