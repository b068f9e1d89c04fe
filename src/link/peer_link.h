#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "link/peer_link_packets.h"
#include "models/peer_records.h"
#include "utils/broadcast_stream.h"

namespace vantrel {

// What the application asks of the peer link: connect to a peer and drop it, send it packets in order
// and flush them, hold reading from it, and one stream of link events of all peers. The connection
// service implements it over TCP; a loopback pair implements it in process for tests.
class PeerLink {
public:
    // Whether a send waits until the line has left this process (true) or ends once the link took it.
    enum class Flush : bool { no = false, yes = true };

    virtual ~PeerLink() = default;

    // Makes the link reachable for peers; does nothing when it already is.
    virtual QCoro::Task<> start() = 0;
    // Connects to the peer unless a working connection exists. True when the peer has a connection
    // afterwards; its `connected` event with its profile follows once it has introduced itself.
    virtual QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) = 0;
    virtual bool hasConnection(std::string_view peerId) const = 0;
    virtual bool isConnecting(std::string_view peerId) const = 0;
    virtual bool hasConnections() const = 0;
    // The remote address of the peer's live connection (an IPv4-mapped address in its IPv4 form): what
    // a host cannot choose, unlike the ids it says hello with. Empty without a connection.
    virtual std::string remoteAddress(std::string_view peerId) const = 0;
    // Sends "keepalive": true when it was written and flushed.
    virtual QCoro::Task<bool> verifyConnection(std::string peerId) = 0;
    // verifyConnection for each peer connected at the call, one after another; the ids that passed.
    virtual QCoro::Task<std::vector<std::string>> verifyAllConnections() = 0;
    // Forgets and closes the peer's connection, reporting `disconnected`; nothing without one.
    virtual void dropConnection(std::string_view peerId) = 0;

    // Sends one packet to the peer. Packets to one peer go out in call order ("message" directly, the
    // others on the peer's packet chain). False without a connection or when writing failed. A chunk's
    // bytes are read before this returns.
    virtual QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush = Flush::yes) = 0;
    // True once everything sent to the peer before the call has left this process.
    virtual QCoro::Task<bool> flush(std::string peerId) = 0;
    // Stores the new profile and sends a "profile" packet to every connected peer. `linkId` is not sent.
    virtual void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId,
                               std::string name) = 0;

    // While held, nothing more is read from the peer (its packets wait in the network, and a peer
    // that keeps sending is slowed down by it); released, reading goes on where it stopped. The
    // consumer holds a peer while its own backlog of that peer's packets is past its bound.
    virtual void setReadingHeld(std::string_view peerId, bool held) = 0;

    // Link states, profiles, messages and transfer packets of all peers.
    virtual BroadcastStream<PeerLinkEvent>& events() = 0;
};

} // namespace vantrel
