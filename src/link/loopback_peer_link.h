#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "link/peer_link.h"
#include "link/peer_link_packets.h"
#include "utils/broadcast_stream.h"

namespace vantrel {

// One end of an in-process peer link for tests: two ends made together talk to each other without
// sockets. Packets are written to lines and read back exactly as on the wire, and each line reaches
// the other end in a later turn of the event loop, in order, like bytes on a socket. Each end counts
// what it sent and read (packets by type, flushes), so tests can check the rules of the wire.
//
// The connection follows the handshake of the real link: the end that connects reports `connecting`,
// the other end reports `connected` with the first end's profile when its hello arrives, and the first
// end reports `connected` when the answer arrives. Dropping a connection or cutting it with cut()
// reports `disconnected` on this end at once and on the other end in a later turn.
class Clock;

class LoopbackPeerLink final : public QObject, public PeerLink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackPeerLink)

public:
    struct Identity {
        std::string peerId;
        ProfileBlock profile;
    };

    // Two ends that know each other. Either may be destroyed first: the other then finds no peer.
    // `clock` stamps messages whose timestamp does not read; it must outlive both ends.
    static std::pair<std::unique_ptr<LoopbackPeerLink>, std::unique_ptr<LoopbackPeerLink>>
    createPair(Identity first, Identity second, Clock& clock);
    ~LoopbackPeerLink() override;

    const std::string& peerId() const { return m_identity.peerId; }
    // The other end as a discovered peer, for connectToPeer.
    DiscoveredPeer remotePeer() const;

    QCoro::Task<> start() override;
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override;
    bool hasConnection(std::string_view peerId) const override;
    bool isConnecting(std::string_view peerId) const override;
    bool hasConnections() const override { return m_connection != 0; }
    // One fixed address: both ends live in this process.
    std::string remoteAddress(std::string_view peerId) const override;
    QCoro::Task<bool> verifyConnection(std::string peerId) override;
    QCoro::Task<std::vector<std::string>> verifyAllConnections() override;
    void dropConnection(std::string_view peerId) override;
    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush = Flush::yes) override;
    QCoro::Task<bool> flush(std::string peerId) override;
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId,
                       std::string name) override;
    void setReadingHeld(std::string_view peerId, bool held) override;
    BroadcastStream<PeerLinkEvent>& events() override { return m_events; }

    // The connection breaks as a network fault would: both ends report `disconnected`, and lines
    // still on their way are lost.
    void cut();
    // The end goes offline as a stopped application does: its connection ends (the other end hears
    // it) and connects from the other end fail until the next start().
    void stop();
    // Whether the other end can connect: from creation and start() until stop().
    bool isAccepting() const { return m_accepting; }

    // Packets of a type this end wrote (sent and profile broadcasts, hellos included).
    std::size_t sentCount(std::string_view type) const;
    // Packets of a type this end wrote with a flush (`Flush::yes`).
    std::size_t flushedSendCount(std::string_view type) const;
    // flush() calls that found a connection.
    std::size_t flushCount() const { return m_flushes; }
    // Packets of a type this end read from the other end.
    std::size_t readCount(std::string_view type) const;
    // Lines that reached this end and wait while its reading is held.
    std::size_t heldLineCount() const { return m_inbox.size(); }

    // Every packet this end wrote or read, in order, for rules that depend on the interleaving (how
    // many chunks are on their way before an acknowledgement comes back).
    struct Crossing {
        enum class Way { written, read };
        Way way = Way::written;
        std::string type;
        bool flushed = false; // written with `Flush::yes`
    };
    const std::vector<Crossing>& crossings() const { return m_crossings; }

private:
    // What travels from one end to the other, in order.
    struct Delivery {
        enum class Kind { Line, End };
        Kind kind = Kind::Line;
        std::uint64_t connection = 0; // the connection it belongs to
        QByteArray line;
    };

    LoopbackPeerLink(Identity identity, std::string remotePeerId, std::shared_ptr<std::uint64_t> connectionIds,
                     Clock& clock);

    bool isRemote(std::string_view peerId) const { return peerId == m_remotePeerId; }
    // Writes the packet's line on the current connection; false without one.
    bool write(const PeerPacket& packet, Flush flush);
    void post(Delivery delivery);
    void receive(Delivery delivery);
    void readInbox();
    void read(const Delivery& delivery);
    void handleHello(std::uint64_t connection, ReceivedPacket& packet);
    // Leaves the current connection (its later lines are ignored); the other end is not told.
    void leaveConnection();
    void emitState(PeerLinkState state);

    Identity m_identity;
    std::string m_remotePeerId;
    std::shared_ptr<std::uint64_t> m_connectionIds; // the last id given, shared by both ends
    Clock& m_clock;
    QPointer<LoopbackPeerLink> m_remote;
    BroadcastStream<PeerLinkEvent> m_events;
    PeerPacketReader m_reader;
    // The connection this end is attached to (0: none), and those it has left: what still arrives on
    // them is lost, as on a closed socket.
    std::uint64_t m_connection = 0;
    std::set<std::uint64_t> m_left;
    bool m_accepting = true;
    bool m_held = false;
    std::deque<Delivery> m_inbox;
    std::map<std::string, std::size_t, std::less<>> m_sent;
    std::map<std::string, std::size_t, std::less<>> m_flushedSends;
    std::map<std::string, std::size_t, std::less<>> m_read;
    std::size_t m_flushes = 0;
    std::vector<Crossing> m_crossings;
};

} // namespace vantrel
