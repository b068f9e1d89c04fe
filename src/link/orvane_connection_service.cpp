#include "link/orvane_connection_service.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "link/address_share.h"
#include "models/local_platform.h"
#include "utils/clock.h"
#include "utils/shared_result.h"
#include "utils/transfer_debug_log.h"

Q_LOGGING_CATEGORY(lcPeerConnection, "vantrel.conn")

namespace vantrel {
namespace {

constexpr std::string_view kLoopbackAddress = "127.0.0.1";

QCoro::Task<bool> settled(bool value) {
    co_return value;
}

// The link's answers reach the other layers as values: work that stopped because the service went
// away ends with `fallback`, as it did before the service's tasks were bound to it.
template <typename T> QCoro::Task<T> orWhenStopped(OwnedTask<T> task, T fallback) {
    try {
        co_return co_await std::move(task);
    } catch (const TaskStopped&) {
        co_return fallback;
    }
}

// "::" stands for the dual-stack any-address; QHostAddress would read it as IPv6 only.
QHostAddress bindAddress(const std::string& address) {
    return address == "::" ? QHostAddress(QHostAddress::Any) : QHostAddress(QString::fromStdString(address));
}

std::optional<std::string_view> peerOf(const PeerSocket* socket) {
    if (const auto& peerId = socket->peerId()) {
        return std::string_view(*peerId);
    }
    return std::nullopt;
}

// The connection that gives way when a bound is reached; of equally idle ones the first (the oldest).
PeerSocket* leastRecentlyActive(const std::vector<PeerSocket*>& sockets) {
    return *std::min_element(sockets.begin(), sockets.end(), [](const PeerSocket* a, const PeerSocket* b) {
        return a->lastActive() < b->lastActive();
    });
}

} // namespace

std::vector<ConnectionCandidate> connectionCandidates(const DiscoveredPeer& peer) {
    std::vector<std::string> addresses{peer.address};
    std::vector<int> ports{peer.port};
    if (peer.id == OrvaneConnectionService::kSimulatorPeerId) {
        addresses.emplace_back(kLoopbackAddress);
        ports.push_back(OrvaneConnectionService::kListenPort);
        ports.push_back(OrvaneConnectionService::kSimulatorAlternatePort);
    }
    std::vector<ConnectionCandidate> candidates;
    for (const auto& address : addresses) {
        for (const int port : ports) {
            ConnectionCandidate candidate{address, port};
            if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
                candidates.push_back(std::move(candidate));
            }
        }
    }
    return candidates;
}

int defaultMaxIdentifiedSockets() {
    constexpr rlim_t kFewest = 16;
    constexpr rlim_t kMost = 1024;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return static_cast<int>(kMost);
    }
    return static_cast<int>(std::clamp(limit.rlim_cur / 4, kFewest, kMost));
}

std::string defaultDeviceName() {
    const QString hostName = QSysInfo::machineHostName().trimmed();
    return hostName.isEmpty() ? std::string("Windows PC") : hostName.toStdString();
}

OrvaneConnectionService::OrvaneConnectionService(Identity identity, TransferDebugLog& log, Clock& clock, Config config,
                                                 QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_log(log), m_clock(clock), m_config(std::move(config)),
      m_lineBudget(m_config.maxUnfinishedLineBytes) {}

OrvaneConnectionService::~OrvaneConnectionService() {
    dispose();
}

// ---- Server ----

QCoro::Task<> OrvaneConnectionService::start() {
    if (m_server != nullptr || m_disposed || m_config.bindAddresses.empty()) {
        co_return;
    }
    std::vector<std::pair<QHostAddress, int>> attempts;
    for (const auto& address : m_config.bindAddresses) {
        attempts.emplace_back(bindAddress(address), m_config.listenPort);
    }
    attempts.emplace_back(bindAddress(m_config.bindAddresses.back()), 0);

    // QTcpServer reuses addresses in TIME_WAIT but never shares a port with another listener, so a
    // second instance falls back to a free port.
    auto* server = new QTcpServer(this);
    for (const auto& [address, port] : attempts) {
        if (server->listen(address, static_cast<quint16>(port))) {
            m_server = server;
            m_port = server->serverPort();
            connect(server, &QTcpServer::newConnection, this, &OrvaneConnectionService::acceptPending);
            connect(server, &QTcpServer::acceptError, this, &OrvaneConnectionService::onAcceptFailed);
            co_return;
        }
    }
    delete server;
}

void OrvaneConnectionService::acceptPending() {
    m_acceptedThisRound = true;
    while (m_server != nullptr && m_server->hasPendingConnections()) {
        PeerSocket* socket = adoptSocket(m_server->nextPendingConnection(), std::nullopt, false);
        makeRoomFor(socket);
        socket->startReading();
    }
}

void OrvaneConnectionService::onAcceptFailed() {
    // Qt's listener keeps its first error: once an accept failed, every later round of accepting that
    // ends because nobody else waits reports it again (and pauses). A round that let someone in ended
    // so, and accepting goes on; a real failure shows again in the next round, which lets nobody in.
    if (std::exchange(m_acceptedThisRound, false)) {
        m_server->resumeAccepting();
        return;
    }
    // The listener stays readable while a connection waits, so accepting again at once would fail in a
    // loop when no descriptor is left; a moment later the connection that waits, or a real peer behind
    // it, gets in.
    m_server->pauseAccepting();
    m_log.conn("accept_paused", std::nullopt, {{"error", m_server->errorString().toStdString()}});
    m_acceptResume = m_clock.startTimer(m_config.acceptPause, false, [this]() {
        m_acceptResume.reset();
        if (m_server != nullptr) {
            m_server->resumeAccepting();
        }
    });
}

void OrvaneConnectionService::makeRoomFor(const PeerSocket* newcomer) {
    std::vector<PeerSocket*> sameAddress;
    std::vector<PeerSocket*> unidentified;
    for (PeerSocket* socket : findChildren<PeerSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket == newcomer || socket->isClosing()) {
            continue;
        }
        if (socket->source() == newcomer->source()) {
            sameAddress.push_back(socket);
        }
        if (!socket->peerId()) {
            unidentified.push_back(socket);
        }
    }
    if (std::ssize(sameAddress) >= m_config.maxSocketsPerAddress) {
        PeerSocket* evicted = leastRecentlyActive(sameAddress);
        m_log.conn("drop", peerOf(evicted), {{"reason", "address_bound"}});
        closeSocket(evicted);
        std::erase(unidentified, evicted);
    }
    if (std::ssize(unidentified) >= m_config.maxUnidentifiedSockets) {
        // Children come in creation order: the first is the oldest.
        PeerSocket* evicted = unidentified.front();
        m_log.conn("drop", std::nullopt, {{"reason", "unidentified_bound"}});
        closeSocket(evicted);
    }
}

void OrvaneConnectionService::makeRoomForIdentified(PeerSocket* newcomer) {
    std::vector<PeerSocket*> identified{newcomer};
    for (PeerSocket* socket : findChildren<PeerSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket != newcomer && !socket->isClosing() && socket->peerId()) {
            identified.push_back(socket);
        }
    }
    // The newcomer counts with its address (a host that holds the most replaces its own), but stays.
    if (std::ssize(identified) <= m_config.maxIdentifiedSockets) {
        return;
    }
    auto candidates = itemsOfAddressHoldingMost(
        identified, [](const PeerSocket* socket) { return socket->source(); },
        [](const PeerSocket*) { return 1; });
    std::erase(candidates, newcomer);
    if (candidates.empty()) {
        return;
    }
    PeerSocket* evicted = leastRecentlyActive(candidates);
    m_log.conn("drop", peerOf(evicted), {{"reason", "identified_bound"}});
    closeSocket(evicted);
}

PeerSocket* OrvaneConnectionService::adoptSocket(QTcpSocket* socket, std::optional<std::string> peerId,
                                                 bool helloSent) {
    auto* peerSocket =
        new PeerSocket(socket, std::move(peerId), helloSent, m_clock, m_lineBudget, m_config.socketLimits, this);
    // The sender is alive while it emits, so the raw pointer in these handlers is safe.
    connect(peerSocket, &PeerSocket::packetRead, this,
            [this, peerSocket](ReceivedPacket& packet) { onPacket(peerSocket, packet); });
    connect(peerSocket, &PeerSocket::lineUnreadable, this,
            [this, peerSocket](const std::string& error, std::size_t lineLength) {
                onLineUnreadable(peerSocket, error, lineLength);
            });
    connect(peerSocket, &PeerSocket::inputEnded, this,
            [this, peerSocket](PeerSocket::Ending ending, const std::string& error) {
                onInputEnded(peerSocket, ending, error);
            });
    return peerSocket;
}

// ---- Connecting ----

QCoro::Task<bool> OrvaneConnectionService::connectToPeer(DiscoveredPeer peer) {
    return orWhenStopped(openPeerConnection(std::move(peer)), false);
}

OwnedTask<bool> OrvaneConnectionService::openPeerConnection(DiscoveredPeer peer) {
    if (m_disposed) {
        co_return false;
    }
    const QPointer<OrvaneConnectionService> self(this);
    const std::string peerId = peer.id;
    if (hasConnection(peerId)) {
        const bool alive = co_await verifyConnection(peerId);
        if (m_disposed) {
            co_return false;
        }
        if (alive) {
            emitState(peerId, PeerLinkState::connected);
            co_return true;
        }
        // The failed keepalive has removed the dead socket; a new one is opened below.
    }
    if (!m_connectingPeers.insert(peerId).second) {
        co_return hasConnection(peerId);
    }
    // The frame may end after the service (a stop at a later resumption): the guard checks first.
    const auto leave = qScopeGuard([self, peerId]() {
        if (!self.isNull()) {
            self->m_connectingPeers.erase(peerId);
        }
    });
    emitState(peerId, PeerLinkState::connecting);

    for (const auto& candidate : connectionCandidates(peer)) {
        std::unique_ptr<QTcpSocket> opened = co_await openSocket(candidate);
        if (m_disposed) {
            co_return false;
        }
        if (opened) {
            PeerSocket* socket = adoptSocket(opened.release(), peerId, true);
            if (attachSocket(peerId, socket, false)) {
                makeRoomForIdentified(socket);
                socket->startReading();
                // The peer's hello, and with it the `connected` event, follows on this socket.
                co_return sendHello(socket);
            }
        }
        // Refused by the duplicate rule, or not reachable: the peer may have connected to us meanwhile.
        if (hasConnection(peerId)) {
            emitState(peerId, PeerLinkState::connected);
            co_return true;
        }
    }
    emitState(peerId, PeerLinkState::failed);
    co_return false;
}

OwnedTask<std::unique_ptr<QTcpSocket>> OrvaneConnectionService::openSocket(ConnectionCandidate candidate) {
    auto socket = std::make_unique<QTcpSocket>();
    SharedResult<bool> outcome;
    // Queued, so the coroutine never resumes (and never deletes the socket) inside the socket's own signal.
    connect(
        socket.get(), &QTcpSocket::connected, this, [outcome]() mutable { outcome.setValue(true); },
        Qt::QueuedConnection);
    connect(
        socket.get(), &QTcpSocket::errorOccurred, this, [outcome]() mutable { outcome.setValue(false); },
        Qt::QueuedConnection);
    const auto deadline =
        m_clock.startTimer(m_config.connectTimeout, false, [outcome]() mutable { outcome.setValue(false); });
    socket->connectToHost(QString::fromStdString(candidate.address), static_cast<quint16>(candidate.port));
    const bool connected = co_await outcome;
    if (!connected || socket->state() != QAbstractSocket::ConnectedState) {
        co_return std::unique_ptr<QTcpSocket>();
    }
    QObject::disconnect(socket.get(), nullptr, this, nullptr);
    co_return socket;
}

bool OrvaneConnectionService::hasConnection(std::string_view peerId) const {
    return liveSocket(peerId) != nullptr;
}

std::string OrvaneConnectionService::remoteAddress(std::string_view peerId) const {
    const PeerSocket* socket = liveSocket(peerId);
    return socket != nullptr ? socket->remoteAddress().toStdString() : std::string();
}

bool OrvaneConnectionService::isConnecting(std::string_view peerId) const {
    return m_connectingPeers.contains(peerId);
}

// ---- Reading and the handshake ----

void OrvaneConnectionService::onPacket(PeerSocket* socket, ReceivedPacket& packet) {
    if (packet.kind == ReceivedPacket::Kind::Hello) {
        handleHello(socket, packet);
        return;
    }
    m_events.add(std::move(packet.event));
}

void OrvaneConnectionService::onLineUnreadable(PeerSocket* socket, const std::string& error, std::size_t lineLength) {
    m_log.conn("line_parse_failed", peerOf(socket), {{"error", error}, {"lineLen", lineLength}});
    qCDebug(lcPeerConnection).noquote() << "Incoming socket line parse failed:" << QString::fromStdString(error);
}

void OrvaneConnectionService::onInputEnded(PeerSocket* socket, PeerSocket::Ending ending, const std::string& error) {
    switch (ending) {
    case PeerSocket::Ending::Done:
        m_log.conn("socket_done", peerOf(socket));
        break;
    case PeerSocket::Ending::StreamError:
        m_log.conn("socket_stream_error", peerOf(socket), {{"error", error}});
        qCDebug(lcPeerConnection).noquote() << "Incoming socket stream error:" << QString::fromStdString(error);
        break;
    case PeerSocket::Ending::InvalidInput:
        m_log.conn("socket_listen_error", peerOf(socket), {{"error", error}});
        qCDebug(lcPeerConnection).noquote() << "Incoming socket stream error:" << QString::fromStdString(error);
        break;
    case PeerSocket::Ending::WriteStalled:
        // Our own decision, like the bounds that close a connection: the peer takes nothing we send.
        m_log.conn("drop", peerOf(socket), {{"reason", error}});
        break;
    }
    closeSocket(socket);
}

void OrvaneConnectionService::handleHello(PeerSocket* socket, ReceivedPacket& packet) {
    if (packet.probe) {
        // A subnet probe only wants to know who listens here.
        socket->stopReading();
        if (socket->writeLine(packetLine(HelloPacket{m_identity.peerId}, profileBlock()))) {
            m_tasks.start(flushThenClose(socket));
        } else {
            closeSocket(socket);
        }
        return;
    }
    if (packet.helloPeerId == m_identity.peerId) {
        // A connection to ourselves (our own announcement reached us).
        socket->stopReading();
        m_tasks.start(flushThenClose(socket));
        return;
    }
    const std::string& announced = packet.helloPeerId;
    if (socket->peerId() && *socket->peerId() != announced) {
        detachSocket(socket->peerId(), socket);
    }
    if (socket->peerId() != announced) {
        const bool newlyIdentified = !socket->peerId();
        socket->setPeerId(announced);
        if (!attachSocket(announced, socket, true)) {
            return;
        }
        if (newlyIdentified) {
            makeRoomForIdentified(socket);
        }
    }
    if (!socket->helloSent() && !sendHello(socket)) {
        return;
    }
    m_events.add(std::move(packet.event));
}

OwnedTask<> OrvaneConnectionService::flushThenClose(PeerSocket* socket) {
    const QPointer<PeerSocket> guard(socket);
    co_await socket->flush();
    if (m_disposed || guard.isNull()) {
        co_return;
    }
    closeSocket(guard);
}

bool OrvaneConnectionService::sendHello(PeerSocket* socket) {
    socket->markHelloSent();
    if (socket->writeLine(packetLine(HelloPacket{m_identity.peerId}, profileBlock()))) {
        return true;
    }
    closeSocket(socket);
    return false;
}

// ---- Attaching and detaching ----

bool OrvaneConnectionService::attachSocket(const std::string& peerId, PeerSocket* socket, bool incoming) {
    // Callers detach a socket from its previous peer before attaching it anew.
    Q_ASSERT(!m_peerBySocket.contains(socket));
    PeerSocket* previous = liveSocket(peerId);
    if (previous != nullptr && previous != socket) {
        // Both devices apply this rule with opposite views, so of two crossing connections they keep
        // the same one: the connection opened by the device whose peer id sorts last. Peer ids compare
        // as UTF-16 code units, as every peer does.
        const bool keepIncoming = QString::fromStdString(m_identity.peerId) < QString::fromStdString(peerId);
        if (incoming != keepIncoming) {
            closeSocket(socket);
            return false;
        }
        // Unmapped before it closes, so its end reports nothing.
        m_peerBySocket.erase(previous);
        setLiveSocket(peerId, socket);
        m_peerBySocket[socket] = peerId;
        closeSocket(previous);
        return true;
    }
    setLiveSocket(peerId, socket);
    m_peerBySocket[socket] = peerId;
    return true;
}

void OrvaneConnectionService::detachSocket(const std::optional<std::string>& peerId, PeerSocket* socket) {
    std::optional<std::string> peer;
    std::string_view via;
    if (const auto mapped = m_peerBySocket.find(socket);
        mapped != m_peerBySocket.end() && liveSocket(mapped->second) == socket) {
        peer = mapped->second;
        via = "attached";
    } else if (peerId && liveSocket(*peerId) == socket) {
        peer = *peerId;
        via = "peerId";
    }
    m_peerBySocket.erase(socket);
    if (!peer) {
        return;
    }
    m_log.conn("detach", *peer, {{"via", via}});
    eraseLiveSocket(*peer);
    emitState(*peer, PeerLinkState::disconnected);
}

void OrvaneConnectionService::closeSocket(PeerSocket* socket) {
    detachSocket(socket->peerId(), socket);
    socket->close();
}

void OrvaneConnectionService::dropConnection(std::string_view peerId) {
    PeerSocket* socket = liveSocket(peerId);
    if (socket == nullptr) {
        return;
    }
    const std::string peer(peerId);
    eraseLiveSocket(peer);
    m_log.conn("drop", peer, {{"reason", "explicit"}});
    m_peerBySocket.erase(socket);
    emitState(peer, PeerLinkState::disconnected);
    socket->close();
}

// ---- Sending ----
//
// Every line is handed to the socket in one write, so lines never interleave, whoever writes them. A
// flush waits for the bytes written before it (a byte count, not "the buffer is empty"), so flushes of
// different writers never wait for each other's later lines and never fail each other.
//
// Direct writes (a "message" packet, the profile broadcast) therefore go out at once, beside the chain: a
// direct write that meets a chained packet whose flush is under way is appended behind that packet's
// line, and its own flush waits for everything queued up to its line. It neither waits for the chain
// nor disturbs the pending flush, and a "message" is written and flushed before its send completes.

QCoro::Task<bool> OrvaneConnectionService::send(std::string peerId, PeerPacket packet, Flush flush) {
    if (auto* message = std::get_if<MessagePacket>(&packet)) {
        return orWhenStopped(writeMessage(std::move(peerId), std::move(message->message)), false);
    }
    // Built before returning: a chunk's bytes belong to the caller.
    QByteArray line = packetLine(packet, profileBlock());
    return sendJsonPacket(std::move(peerId), std::move(line), packetType(packet), flush == Flush::yes);
}

QCoro::Task<bool> OrvaneConnectionService::sendJsonPacket(std::string peerId, QByteArray line, std::string_view type,
                                                          bool flush) {
    const std::string key = peerId;
    return m_packetChains.enqueue<bool>(
        key, [self = QPointer<OrvaneConnectionService>(this), peerId = std::move(peerId), line = std::move(line), type,
              flush]() mutable -> QCoro::Task<bool> {
            if (self.isNull()) {
                return settled(false);
            }
            return orWhenStopped(self->runChainedWrite(std::move(peerId), std::move(line), type, flush), false);
        });
}

OwnedTask<bool> OrvaneConnectionService::runChainedWrite(std::string peerId, QByteArray line, std::string_view type,
                                                         bool flush) {
    PeerSocket* found = m_disposed ? nullptr : liveSocket(peerId);
    if (found == nullptr) {
        co_return false;
    }
    const QPointer<PeerSocket> socket(found);
    bool written = co_await socket->waitForRoom();
    if (m_disposed) {
        co_return false;
    }
    written = written && !socket.isNull() && socket->writeLine(line);
    if (written && flush) {
        written = co_await socket->flush();
        if (m_disposed) {
            co_return false;
        }
    }
    if (!written) {
        m_log.conn("send_failed", peerId,
                   {{"type", type}, {"error", socket.isNull() ? std::string("closed") : socket->errorText()}});
        if (!socket.isNull()) {
            closeSocket(socket);
        }
    }
    co_return written;
}

QCoro::Task<bool> OrvaneConnectionService::flush(std::string peerId) {
    const std::string key = peerId;
    return m_packetChains.enqueue<bool>(
        key, [self = QPointer<OrvaneConnectionService>(this), peerId = std::move(peerId)]() mutable -> QCoro::Task<bool> {
            if (self.isNull()) {
                return settled(false);
            }
            return orWhenStopped(self->runChainedFlush(std::move(peerId)), false);
        });
}

void OrvaneConnectionService::setReadingHeld(std::string_view peerId, bool held) {
    if (held) {
        m_heldPeers.emplace(peerId);
    } else if (const auto found = m_heldPeers.find(peerId); found != m_heldPeers.end()) {
        m_heldPeers.erase(found);
    }
    if (PeerSocket* socket = liveSocket(peerId)) {
        socket->setHeld(held);
    }
}

OwnedTask<bool> OrvaneConnectionService::runChainedFlush(std::string peerId) {
    PeerSocket* found = m_disposed ? nullptr : liveSocket(peerId);
    if (found == nullptr) {
        co_return false;
    }
    const QPointer<PeerSocket> socket(found);
    const bool flushed = co_await socket->flush();
    if (m_disposed) {
        co_return false;
    }
    if (!flushed) {
        m_log.conn("flush_failed", peerId, {{"error", socket.isNull() ? std::string("closed") : socket->errorText()}});
        if (!socket.isNull()) {
            closeSocket(socket);
        }
    }
    co_return flushed;
}

QCoro::Task<bool> OrvaneConnectionService::verifyConnection(std::string peerId) {
    if (!hasConnection(peerId)) {
        return settled(false);
    }
    return send(std::move(peerId), KeepalivePacket{});
}

QCoro::Task<std::vector<std::string>> OrvaneConnectionService::verifyAllConnections() {
    return orWhenStopped(verifyEachConnection(), std::vector<std::string>());
}

OwnedTask<std::vector<std::string>> OrvaneConnectionService::verifyEachConnection() {
    std::vector<std::string> peers;
    for (const auto& [peerId, socket] : m_socketsByPeer) {
        peers.push_back(peerId);
    }
    std::vector<std::string> answered;
    for (auto& peerId : peers) {
        const bool alive = co_await verifyConnection(peerId);
        if (alive) {
            answered.push_back(std::move(peerId));
        }
    }
    co_return answered;
}

void OrvaneConnectionService::updateProfile(std::string avatarAsset, std::string avatarImageBase64,
                                            std::string /*linkId*/, std::string name) {
    m_identity.name = std::move(name);
    m_identity.avatarAsset = std::move(avatarAsset);
    m_identity.avatarImageBase64 = std::move(avatarImageBase64);
    if (m_socketsByPeer.empty()) {
        return;
    }
    const QByteArray line = packetLine(ProfilePacket{m_identity.peerId}, profileBlock());
    // A copy: closing a socket changes the table. The socket sends on its own; nobody waits for it.
    const auto sockets = m_socketsByPeer;
    for (const auto& [peerId, socket] : sockets) {
        if (!socket->writeLine(line)) {
            closeSocket(socket);
        }
    }
}

OwnedTask<bool> OrvaneConnectionService::writeMessage(std::string peerId, TransferMessage message) {
    PeerSocket* found = liveSocket(peerId);
    if (found == nullptr) {
        co_return false;
    }
    const QPointer<PeerSocket> socket(found);
    bool sent = socket->writeLine(packetLine(MessagePacket{std::move(message)}, profileBlock()));
    if (sent) {
        sent = co_await socket->flush();
        if (m_disposed) {
            co_return false;
        }
    }
    if (!sent && !socket.isNull()) {
        closeSocket(socket);
    }
    co_return sent;
}

// ---- Lifecycle and helpers ----

void OrvaneConnectionService::dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_acceptResume.reset();
    m_socketsByPeer.clear();
    m_peerBySocket.clear();
    m_connectingPeers.clear();
    // Closed sockets report nothing more; coroutines waiting on them resume and see the service disposed.
    for (PeerSocket* socket : findChildren<PeerSocket*>(Qt::FindDirectChildrenOnly)) {
        socket->close();
    }
    if (m_server != nullptr) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
        m_port = 0;
    }
    m_events.close();
}

ProfileBlock OrvaneConnectionService::profileBlock() const {
    return ProfileBlock{
        .stableDeviceId = m_identity.stableDeviceId,
        .name = m_identity.name,
        .avatarAsset = m_identity.avatarAsset,
        .avatarImageBase64 = m_identity.avatarImageBase64,
        .deviceName = m_config.deviceName,
        .platform = std::string(local_platform::kOperatingSystemKey),
        .port = m_port,
    };
}

void OrvaneConnectionService::emitState(const std::string& peerId, PeerLinkState state) {
    PeerLinkEvent event;
    event.peerId = peerId;
    event.state = state;
    m_events.add(std::move(event));
}

PeerSocket* OrvaneConnectionService::liveSocket(std::string_view peerId) const {
    const auto found = std::find_if(m_socketsByPeer.begin(), m_socketsByPeer.end(),
                                    [peerId](const auto& entry) { return entry.first == peerId; });
    return found == m_socketsByPeer.end() ? nullptr : found->second;
}

void OrvaneConnectionService::setLiveSocket(const std::string& peerId, PeerSocket* socket) {
    socket->setHeld(m_heldPeers.contains(peerId));
    const auto found = std::find_if(m_socketsByPeer.begin(), m_socketsByPeer.end(),
                                    [&peerId](const auto& entry) { return entry.first == peerId; });
    if (found != m_socketsByPeer.end()) {
        found->second = socket;
    } else {
        m_socketsByPeer.emplace_back(peerId, socket);
    }
}

void OrvaneConnectionService::eraseLiveSocket(std::string_view peerId) {
    std::erase_if(m_socketsByPeer, [peerId](const auto& entry) { return entry.first == peerId; });
}

} // namespace vantrel
