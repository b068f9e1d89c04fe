#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

// What inline payloads awaiting the user's confirmation may hold: a share per peer id, a share per
// source (the host a payload came from, sourceOfAddress, since a host may say hello under any id)
// and a total.
struct PendingPayloadLimits {
    std::size_t perPeer = 0;
    std::size_t perSource = 0;
    std::size_t inAll = 0;
};

// Decides whether one more pending payload is held, and whose gives way when the total is full.
// Each payload is charged to the source it came from when it was taken; what it was taken from is
// remembered here (a peer that left keeps its charge). A payload whose source is not known (held from
// before, in the message store; moved to another peer id; its peer's connection gone) is charged to a
// source of its own peer id, never to one pool shared by all of them.
//
// When the total is full, what the source holding most holds gives way, its largest payloads
// first, so a host that filled the total never keeps an honest peer of another host out; a newcomer
// of the source holding most (with the newcomer counted, ties included) is refused instead, so a
// source never pushes out its own earlier items to make room for more of the same.
class PendingPayloadShares {
public:
    // A payload held now, by its item.
    struct Held {
        std::string peerId;
        std::string messageId;
        std::size_t bytes = 0;
    };
    struct Decision {
        // Why the newcomer is refused ("peer_share", "source_share", "total"); empty when it is held.
        std::string refusal;
        // Items that give way for the newcomer (only when it is held).
        std::vector<Held> givingWay;
    };

    explicit PendingPayloadShares(PendingPayloadLimits limits) : m_limits(limits) {}

    // `held`: every payload awaiting confirmation now. Forgets the charges of items no longer held.
    // `knownSource`: the newcomer's source (sourceOfAddress), empty when not known.
    Decision admit(const std::vector<Held>& held, const std::string& peerId, const std::string& knownSource,
                   std::size_t bytes);
    // The newcomer was stored as pending: its payload is charged to `source` (empty when not known).
    void charge(const std::string& peerId, const std::string& messageId, const std::string& source);

private:
    using Item = std::pair<std::string, std::string>; // peer id, message id

    PendingPayloadLimits m_limits;
    std::map<Item, std::string> m_sources;
};

} // namespace vantrel
