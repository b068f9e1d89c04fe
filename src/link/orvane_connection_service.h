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
#include "link/peer_link_packets.h"
#include "link/peer_socket.h"
#include "utils/broadcast_stream.h"
#include "utils/date_time.h"
#include "utils/serial_chain.h"

class QTcpServer;
class QTcpSocket;

namespace vantrel {

class Clock;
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

struct OrvaneConnectionConfig {
    static constexpr int kListenPort = 45322;

    int listenPort = kListenPort;
    // Tried in order on listenPort; then the last one on any free port. "::" is the dual-stack
    // any-address (it accepts IPv4 too).
    std::vector<std::string> bindAddresses{"::", "0.0.0.0"};
    std::chrono::milliseconds connectTimeout{2000}; // per candidate
    std::string deviceName = defaultDeviceName();
    // Connections at once (accepted, opened and closing); more accepted ones are closed at once, so
    // peers cannot exhaust memory with idle connections or invented peer ids.
    int maxSockets = 256;
    PeerSocket::Limits socketLimits;
};

// The TCP side of the peer link: one listening server, at most one live connection per peer, the
// hello handshake that names a connection's peer, the rule that keeps one of two crossing
// connections, one ordered packet chain per peer, and one stream of link events.
//
// Everything runs on the thread's event loop. Sockets are children of the service; every coroutine
// re-checks after each wait that the service still exists and is not disposed, and that the socket it
// holds is still there.
class OrvaneConnectionService final : public QObject {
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
    QCoro::Task<> start();

    // Connects to the peer unless a working connection exists. True when the peer has a connection
    // afterwards. A second call while one runs returns hasConnection at once.
    QCoro::Task<bool> connectToPeer(DiscoveredPeer peer);
    bool hasConnection(std::string_view peerId) const;
    bool isConnecting(std::string_view peerId) const;
    bool hasConnections() const { return !m_socketsByPeer.empty(); }

    // Sends "keepalive" through the packet chain: true when it was written and flushed.
    QCoro::Task<bool> verifyConnection(std::string peerId);
    // verifyConnection for each peer connected at the call, one after another; the ids that passed,
    // in the order the peers were connected.
    QCoro::Task<std::vector<std::string>> verifyAllConnections();
    // Forgets and closes the peer's connection, reporting `disconnected`; nothing without one.
    void dropConnection(std::string_view peerId);
    // A flush on the peer's packet chain: true once everything before it was sent.
    QCoro::Task<bool> flushPeerSocket(std::string peerId);
    // Stores the new profile and sends a "profile" packet to every connected peer. `linkId` is not sent.
    void updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string linkId, std::string name);

    // Written at once, outside the packet chain (see the .cpp for how it meets a pending flush);
    // true once the line was written and flushed.
    QCoro::Task<bool> sendMessage(std::string peerId, TransferMessage message);

    // The packet writers: each goes through the peer's packet chain, in call order, and is flushed
    // (a chunk only when `flush` is true). False without a connection or when writing failed.
    QCoro::Task<bool> sendFileTransferStart(std::string peerId, std::string transferId, TransferKind kind,
                                            std::string fileName, std::int64_t bytes, DateTime timestamp);
    QCoro::Task<bool> sendFileTransferChunk(std::string peerId, std::string transferId, std::int64_t chunkIndex,
                                            std::int64_t offset, std::string_view payloadBase64, bool flush);
    // The same "fileChunk" from the chunk's bytes, encoded straight into the line that goes to the
    // socket (no separate payload text, no copy of the line). `payload` is read before this returns.
    QCoro::Task<bool> sendFileTransferChunkBytes(std::string peerId, std::string_view transferId,
                                                 std::int64_t chunkIndex, std::int64_t offset,
                                                 std::span<const std::uint8_t> payload, bool flush);
    QCoro::Task<bool> sendFileTransferChunkAck(std::string peerId, std::string transferId, std::int64_t chunkIndex,
                                               std::int64_t offset);
    QCoro::Task<bool> sendFileTransferPause(std::string peerId, std::string transferId);
    QCoro::Task<bool> sendFileTransferResume(std::string peerId, std::string transferId, std::int64_t offset);
    QCoro::Task<bool> sendFileTransferComplete(std::string peerId, std::string transferId);
    QCoro::Task<bool> sendFolderTransferStart(std::string peerId, std::string transferId, std::string folderName,
                                              std::int64_t bytes, std::int64_t fileCount, DateTime timestamp);
    QCoro::Task<bool> sendFolderTransferFile(std::string peerId, std::string transferId, std::string relativePath,
                                             std::int64_t bytes);
    QCoro::Task<bool> sendFolderTransferComplete(std::string peerId, std::string transferId);
    QCoro::Task<bool> sendMessageDecision(std::string peerId, std::string messageId, bool accepted,
                                          std::optional<std::string> reason);
    QCoro::Task<bool> sendMessageRecall(std::string peerId, std::string messageId);

    // Link states, profiles, messages and transfer packets of all peers.
    BroadcastStream<PeerLinkEvent>& events() { return m_events; }

    // Closes every connection and the server and closes the event stream; the service is not used again.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void acceptPending();
    PeerSocket* adoptSocket(QTcpSocket* socket, std::optional<std::string> peerId, bool helloSent);
    QCoro::Task<std::unique_ptr<QTcpSocket>> openSocket(ConnectionCandidate candidate);

    void onPacket(PeerSocket* socket, ReceivedPacket& packet);
    void onLineUnreadable(PeerSocket* socket, const std::string& error, std::size_t lineLength);
    void onInputEnded(PeerSocket* socket, PeerSocket::Ending ending, const std::string& error);
    void handleHello(PeerSocket* socket, ReceivedPacket& packet);
    QCoro::Task<> flushThenClose(PeerSocket* socket);

    bool attachSocket(const std::string& peerId, PeerSocket* socket, bool incoming);
    void detachSocket(const std::optional<std::string>& peerId, PeerSocket* socket);
    // Detaches (reporting the peer's loss when it was its live socket) and closes.
    void closeSocket(PeerSocket* socket);
    // Marks the hello sent and writes it; a socket that cannot take it is closed (false).
    bool sendHello(PeerSocket* socket);

    QCoro::Task<bool> sendJsonPacket(std::string peerId, QByteArray line, std::string_view type, bool flush = true);
    QCoro::Task<bool> sendJsonPacket(std::string peerId, const std::string& line, std::string_view type,
                                     bool flush = true);
    QCoro::Task<bool> runChainedWrite(std::string peerId, QByteArray line, std::string_view type, bool flush);
    QCoro::Task<bool> runChainedFlush(std::string peerId);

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
    SerialChain<std::string> m_packetChains;
    QTcpServer* m_server = nullptr; // child
    int m_port = 0;
    bool m_disposed = false;
};

} // namespace vantrel
