#include "transfer/peer_notices.h"

#include <utility>

#include "link/peer_link.h"

namespace vantrel {

QCoro::Task<bool> sendReceiveFailed(PeerLink& link, std::string peerId, std::string transferId) {
    return link.send(std::move(peerId), MessageDecisionPacket{std::move(transferId), false, std::string("receiveFailed")});
}

} // namespace vantrel
