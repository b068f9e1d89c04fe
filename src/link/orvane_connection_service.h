#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "link/peer_link.h"
#include "link/peer_link_packets.h"
#include "link/peer_socket.h"
#include "link/unfinished_line_budget.h"
#include "utils/broadcast_stream.h"
#include "utils/date_time.h"
#include "utils/serial_chain.h"
#include "utils/owned_task.h"

class QTcpServer;
class QTcpSocket;

namespace vantrel {

class Clock;
class TimerHandle;
class TransferDebugLog;

// One address and port to try when connecting to a peer.
struct ConnectionCandidate {
    std::string address;
    int port = 0;

    friend bool operator==(const ConnectionCandidate&, const ConnectionCandidate&) = default;
};

// The addresses and ports tried for a peer, in order and without repeats: its own address and port;
// the peer "ts-ios-simulator" (a simulator on a developer's machine shares its host's network) is also
// tried on the loopback address and on the two default link ports.
std::vector<ConnectionCandidate> connectionCandidates(const DiscoveredPeer& peer);

// The host name, trimmed; "Windows PC" when it is empty.
std::string defaultDeviceName();

// Who this device is on the peer link.
struct OrvaneConnectionIdentity {
    std::string peerId;
    std::string stableDeviceId;
    std::string name;
    std::string avatarAsset;
    std::string avatarImageBase64; // "" for none
};

// A quarter of the process's limit of open files, from 16 to 1,024 connections.
int defaultMaxIdentifiedSockets();

struct OrvaneConnectionConfig {
    static constexpr int kListenPort = 45322;

    int listenPort = kListenPort;
    // Tried in order on listenPort; then the last one on any free port. "::" is the dual-stack
    // any-address (it accepts IPv4 too).
    std::vector<std::string> bindAddresses{"::", "0.0.0.0"};
    std::chrono::milliseconds connectTimeout{2000}; // per candidate
    std::string deviceName = defaultDeviceName();
    // Connections from one remote address (as sourceOfAddress reads it): a peer needs
    // one or two. A newcomer past the bound closes the least recently active connection of its address,
    // so a flood never locks a real peer out.
    int maxSocketsPerAddress = 8;
    // Accepted connections that have not said hello yet: a newcomer past the bound closes the oldest.
    int maxUnidentifiedSockets = 64;
    // Connections that said hello (or that this side opened), all addresses together: well below the
    // limit of open files, which the message store, received files and the web server share. A
    // newcomer past the bound closes the least recently active connection of the address holding the
    // most, so a host with many addresses never locks a real peer out.
    int maxIdentifiedSockets = defaultMaxIdentifiedSockets();
    // Unfinished lines that all connections hold together; past it, the connection holding the longest
    // line of the address holding the most is closed.
    std::size_t maxUnfinishedLineBytes = std::size_t{256} * 1024 * 1024;
    // Accepting stops this long after an accept failed (no descriptor left, most likely): the waiting
    // connection stays queued, and trying again at once would only fail again.
    std::chrono::milliseconds acceptPause{1000};
    PeerSocket::Limits socketLimits;
};

// The TCP side of the peer link: one listening server, at most one live connection per peer, the
// hello handshake that names a connection's peer, the rule that keeps one of two crossing
// connections, one ordered packet chain per peer, and one stream of link events.
//
// Everything runs on the thread's event loop. Sockets are children of the service; every coroutine
// re-checks after each wait that the service still exists and is not disposed, and that the socket it
// holds is still there.
class OrvaneConnectionService final : public QObject, public PeerLink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OrvaneConnectionService)

public:
    static constexpr int kListenPort = OrvaneConnectionConfig::kListenPort;
    // Also tried for the simulator: the port a second instance on the same host may use.
    static constexpr int kSimulatorAlternatePort = 45323;
    static constexpr std::string_view kSimulatorPeerId = "ts-ios-simulator";

    using Identity = OrvaneConnectionIdentity;
    using Config = OrvaneConnectionConfig;

    OrvaneConnectionService(Identity identity, TransferDebugLog& log, Clock& clock, Config config = {},
                            QObject* parent = nullptr);
    ~OrvaneConnectionService() override;

    const std::string& peerId() const { return m_identity.peerId; }
    const std::string& stableDeviceId() const { return m_identity.stableDeviceId; }
    const std::string& name() const { return m_identity.name; }
    const std::string& avatarAsset() const { return m_identity.avatarAsset; }
    const std::string& avatarImageBase64() const { return m_identity.avatarImageBase64; }
    // The port the server listens on; 0 while there is none.
    int port() const { return m_port; }

    // Binds and listens (addresses of the config in order, then any free port); does nothing when a
    // server exists. When no bind works the service runs without a server and a later start tries
    // again. Completes before it returns.
    QCoro::Task<> start() override;

    // A second call while one runs returns hasConnection at once.
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer) override;
    bool hasConnection(std::string_view peerId) const override;
    bool isConnecting(std::string_view peerId) const override;
    bool hasConnections() const override { return !m_socketsByPeer.empty(); }
    std::string remoteAddress(std::string_view peerId) const override;

    // Sends "keepalive" through the packet chain.
    QCoro::Task<bool> verifyConnection(std::string peerId) override;
    // The ids that passed come in the order the peers were connected.
    QCoro::Task<std::vector<std::string>> verifyAllConnections() override;
    void dropConnection(std::string_view peerId) override;
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId,
                       std::string name) override;

    // "message" is written at once, outside the packet chain (see the .cpp for how it meets a pending
    // flush); every other packet goes through the peer's packet chain, in call order.
    QCoro::Task<bool> send(std::string peerId, PeerPacket packet, Flush flush = Flush::yes) override;
    QCoro::Task<bool> flush(std::string peerId) override;
    void setReadingHeld(std::string_view peerId, bool held) override;

    BroadcastStream<PeerLinkEvent>& events() override { return m_events; }

    // Closes every connection and the server and closes the event stream; the service is not used again.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const TaskLifetime& taskLifetime() const { return m_tasks; }

private:
    void acceptPending();
    // An accept failed: accepting pauses for a moment, then goes on.
    void onAcceptFailed();
    // Closes a connection so that `newcomer` fits in the bounds of its address and of the
    // connections that have not said hello.
    void makeRoomFor(const PeerSocket* newcomer);
    // Closes a connection so that `newcomer`, about to be identified, fits in the bound of identified
    // connections.
    void makeRoomForIdentified(PeerSocket* newcomer);
    PeerSocket* adoptSocket(QTcpSocket* socket, std::optional<std::string> peerId, bool helloSent);
    // connectToPeer's work, a task of the service.
    OwnedTask<bool> openPeerConnection(DiscoveredPeer peer);
    OwnedTask<std::unique_ptr<QTcpSocket>> openSocket(ConnectionCandidate candidate);

    void onPacket(PeerSocket* socket, ReceivedPacket& packet);
    void onLineUnreadable(PeerSocket* socket, const std::string& error, std::size_t lineLength);
    void onInputEnded(PeerSocket* socket, PeerSocket::Ending ending, const std::string& error);
    void handleHello(PeerSocket* socket, ReceivedPacket& packet);
    OwnedTask<> flushThenClose(PeerSocket* socket);

    bool attachSocket(const std::string& peerId, PeerSocket* socket, bool incoming);
    void detachSocket(const std::optional<std::string>& peerId, PeerSocket* socket);
    // Detaches (reporting the peer's loss when it was its live socket) and closes.
    void closeSocket(PeerSocket* socket);
    // Marks the hello sent and writes it; a socket that cannot take it is closed (false).
    bool sendHello(PeerSocket* socket);

    QCoro::Task<bool> sendJsonPacket(std::string peerId, QByteArray line, std::string_view type, bool flush = true);
    OwnedTask<bool> writeMessage(std::string peerId, TransferMessage message);
    OwnedTask<bool> runChainedWrite(std::string peerId, QByteArray line, std::string_view type, bool flush);
    OwnedTask<bool> runChainedFlush(std::string peerId);
    // verifyAllConnections' work, a task of the service.
    OwnedTask<std::vector<std::string>> verifyEachConnection();

    ProfileBlock profileBlock() const;
    void emitState(const std::string& peerId, PeerLinkState state);
    PeerSocket* liveSocket(std::string_view peerId) const;
    void setLiveSocket(const std::string& peerId, PeerSocket* socket);
    void eraseLiveSocket(std::string_view peerId);

    Identity m_identity;
    TransferDebugLog& m_log;
    Clock& m_clock;
    Config m_config;
    BroadcastStream<PeerLinkEvent> m_events;
    // The live socket of each identified peer, in the order the peers were attached.
    std::vector<std::pair<std::string, PeerSocket*>> m_socketsByPeer;
    // The peer of every attached socket.
    std::map<PeerSocket*, std::string> m_peerBySocket;
    std::set<std::string, std::less<>> m_connectingPeers;
    // Peers whose reading the application holds; a socket attached for one of them starts held.
    std::set<std::string, std::less<>> m_heldPeers;
    UnfinishedLineBudget m_lineBudget;
    SerialChain<std::string> m_packetChains;
    QTcpServer* m_server = nullptr; // child
    std::unique_ptr<TimerHandle> m_acceptResume; // while accepting pauses after a failure
    bool m_acceptedThisRound = false;            // since the last failure Qt reported
    int m_port = 0;
    bool m_disposed = false;
    // Last: the service's tasks (and those nobody awaits) end before the members they use.
    TaskLifetime m_tasks;
};

} // namespace vantrel
