/*
 * Carries packets between two objects of one process through Qt's event loop. write() turns a
 * packet into a line and post() queues it for the other end, where receive() puts it in the inbox
 * and readInbox() hands it to read(), which adds an event to m_events or passes a hello on to
 * handleHello(). Each delivery carries a connection number from a counter both ends share, by
 * which read() tells the current connection from one already left. connectToPeer() and cut() also
 * touch the other end's members directly, so both ends must live in one thread.
 */
#include "link/loopback_peer_link.h"

#include <utility>

#include <QMetaObject>

#include "utils/clock.h"

namespace vantrel {
namespace {

// Callers finish their work first and pass in the result, so a packet is written and counted
// before the task exists, awaited or not.
QCoro::Task<bool> settled(bool value) {
    co_return value;
}

QCoro::Task<> done() {
    co_return;
}

// Every line starts with its type, as the writers put it first.
std::string_view typeOfLine(const QByteArray& line) {
    constexpr std::string_view kStart = R"({"type":")";
    const std::string_view text(line.constData(), static_cast<std::size_t>(line.size()));
    if (!text.starts_with(kStart)) {
        return {};
    }
    // The prefix is 9 characters long: in a line starting {"type":"abc" the closing quote is found
    // at 12, and the 3 characters from 9 on give abc. The result points into the line, so read()
    // copies it.
    const std::size_t end = text.find('"', kStart.size());
    return end == std::string_view::npos ? std::string_view() : text.substr(kStart.size(), end - kStart.size());
}

std::size_t countOf(const std::map<std::string, std::size_t, std::less<>>& counts, std::string_view type) {
    const auto found = counts.find(type);
    return found == counts.end() ? 0 : found->second;
}

} // namespace

std::pair<std::unique_ptr<LoopbackPeerLink>, std::unique_ptr<LoopbackPeerLink>>
LoopbackPeerLink::createPair(Identity first, Identity second, Clock& clock) {
    // Incremented before each use, so the first connection is 1 and 0 stays free to mean none.
    auto ids = std::make_shared<std::uint64_t>(0);
    const std::string firstId = first.peerId;
    const std::string secondId = second.peerId;
    std::unique_ptr<LoopbackPeerLink> a(new LoopbackPeerLink(std::move(first), secondId, ids, clock));
    std::unique_ptr<LoopbackPeerLink> b(new LoopbackPeerLink(std::move(second), firstId, ids, clock));
    a->m_remote = b.get();
    b->m_remote = a.get();
    return {std::move(a), std::move(b)};
}

LoopbackPeerLink::LoopbackPeerLink(Identity identity, std::string remotePeerId,
                                   std::shared_ptr<std::uint64_t> connectionIds, Clock& clock)
    : m_identity(std::move(identity)), m_remotePeerId(std::move(remotePeerId)),
      m_connectionIds(std::move(connectionIds)), m_clock(clock) {}

LoopbackPeerLink::~LoopbackPeerLink() {
    m_events.close();
}

DiscoveredPeer LoopbackPeerLink::remotePeer() const {
    DiscoveredPeer peer;
    peer.id = m_remotePeerId;
    peer.stableDeviceId = m_remotePeerId;
    peer.address = "127.0.0.1";
    return peer;
}

QCoro::Task<> LoopbackPeerLink::start() {
    m_accepting = true;
    return done();
}

void LoopbackPeerLink::stop() {
    m_accepting = false;
    dropConnection(m_remotePeerId);
}

QCoro::Task<bool> LoopbackPeerLink::connectToPeer(DiscoveredPeer peer) {
    // An existing connection is kept: it gets a keepalive and `connected` is reported again,
    // without a new number or hello.
    if (m_connection != 0 && isRemote(peer.id)) {
        const bool alive = write(KeepalivePacket{}, Flush::yes);
        emitState(PeerLinkState::connected);
        return settled(alive);
    }
    PeerLinkEvent connecting;
    connecting.peerId = peer.id;
    connecting.state = PeerLinkState::connecting;
    m_events.add(std::move(connecting));
    if (!isRemote(peer.id) || m_remote.isNull() || !m_remote->m_accepting) {
        PeerLinkEvent failed;
        failed.peerId = peer.id;
        failed.state = PeerLinkState::failed;
        m_events.add(std::move(failed));
        return settled(false);
    }
    // The side that opens a connection says hello first; `connected` follows with the answer.
    m_connection = ++*m_connectionIds;
    return settled(write(HelloPacket{m_identity.peerId}, Flush::yes));
}

// True as soon as connectToPeer() has taken a number, before the other end's hello arrives, so
// packets can already be sent while `connected` is still to come.
bool LoopbackPeerLink::hasConnection(std::string_view peerId) const {
    return m_connection != 0 && isRemote(peerId);
}

std::string LoopbackPeerLink::remoteAddress(std::string_view peerId) const {
    return hasConnection(peerId) ? std::string("in-process") : std::string();
}

bool LoopbackPeerLink::isConnecting(std::string_view) const {
    // A connect ends within the call that starts it.
    return false;
}

QCoro::Task<bool> LoopbackPeerLink::verifyConnection(std::string peerId) {
    return send(std::move(peerId), KeepalivePacket{});
}

QCoro::Task<std::vector<std::string>> LoopbackPeerLink::verifyAllConnections() {
    std::vector<std::string> answered;
    if (m_connection != 0 && write(KeepalivePacket{}, Flush::yes)) {
        answered.push_back(m_remotePeerId);
    }
    co_return answered;
}

void LoopbackPeerLink::dropConnection(std::string_view peerId) {
    if (!hasConnection(peerId)) {
        return;
    }
    // Posted before leaveConnection(), which sets the number to 0. The End queues behind lines
    // already written, so the other end reads those first, and an end whose reading is held
    // reports `disconnected` only once it reads on.
    post(Delivery{Delivery::Kind::End, m_connection, {}});
    leaveConnection();
    emitState(PeerLinkState::disconnected);
}

// Posts no End but changes the other end directly, so both events are added within this call, even
// where reading is held.
void LoopbackPeerLink::cut() {
    if (m_connection != 0) {
        leaveConnection();
        emitState(PeerLinkState::disconnected);
    }
    if (!m_remote.isNull() && m_remote->m_connection != 0) {
        m_remote->leaveConnection();
        m_remote->emitState(PeerLinkState::disconnected);
    }
}

QCoro::Task<bool> LoopbackPeerLink::send(std::string peerId, PeerPacket packet, Flush flush) {
    return settled(isRemote(peerId) && write(packet, flush));
}

QCoro::Task<bool> LoopbackPeerLink::flush(std::string peerId) {
    if (!hasConnection(peerId)) {
        return settled(false);
    }
    // Nothing is buffered on this side, so a flush has only to be counted.
    ++m_flushes;
    return settled(true);
}

void LoopbackPeerLink::updateProfile(std::string avatarAsset, std::string avatarImageBase64, std::string /*linkId*/,
                                     std::string name) {
    m_identity.profile.avatarAsset = std::move(avatarAsset);
    m_identity.profile.avatarImageBase64 = std::move(avatarImageBase64);
    m_identity.profile.name = std::move(name);
    // The profile is stored first because write() builds the line from it. Without a connection
    // nothing is sent, but the new profile stays for later lines.
    write(ProfilePacket{m_identity.peerId}, Flush::no);
}

void LoopbackPeerLink::setReadingHeld(std::string_view peerId, bool held) {
    // Repeating the current setting does nothing, so releasing twice queues one read. If reading
    // is held again before that read runs, readInbox() finds m_held set and leaves the inbox
    // alone.
    if (!isRemote(peerId) || m_held == held) {
        return;
    }
    m_held = held;
    if (!held) {
        // Reading goes on in a later turn, as a socket's would.
        QMetaObject::invokeMethod(this, &LoopbackPeerLink::readInbox, Qt::QueuedConnection);
    }
}

std::size_t LoopbackPeerLink::sentCount(std::string_view type) const {
    return countOf(m_sent, type);
}

std::size_t LoopbackPeerLink::flushedSendCount(std::string_view type) const {
    return countOf(m_flushedSends, type);
}

std::size_t LoopbackPeerLink::readCount(std::string_view type) const {
    return countOf(m_read, type);
}

bool LoopbackPeerLink::write(const PeerPacket& packet, Flush flush) {
    if (m_connection == 0) {
        return false;
    }
    const std::string type(packetType(packet));
    ++m_sent[type];
    if (flush == Flush::yes) {
        ++m_flushedSends[type];
    }
    m_crossings.push_back({Crossing::Way::written, type, flush == Flush::yes});
    // The line is built now, so a later profile change does not alter lines on their way. It
    // counts as sent even when the other end is gone and post() discards it.
    post(Delivery{Delivery::Kind::Line, m_connection, packetLine(packet, m_identity.profile)});
    return true;
}

void LoopbackPeerLink::post(Delivery delivery) {
    if (m_remote.isNull()) {
        return;
    }
    // With the other end as context object, Qt discards the call if that end is destroyed before
    // its turn comes.
    QMetaObject::invokeMethod(
        m_remote.data(), [remote = m_remote, delivery = std::move(delivery)]() mutable {
            remote->receive(std::move(delivery));
        },
        Qt::QueuedConnection);
}

void LoopbackPeerLink::receive(Delivery delivery) {
    m_inbox.push_back(std::move(delivery));
    readInbox();
}

void LoopbackPeerLink::readInbox() {
    // The hold is tested before each line, so one set while a line is being read stops the loop
    // before the next.
    while (!m_held && !m_inbox.empty()) {
        const Delivery delivery = std::move(m_inbox.front());
        m_inbox.pop_front();
        read(delivery);
    }
}

void LoopbackPeerLink::read(const Delivery& delivery) {
    // Tested before the counters, so lost lines appear neither in readCount() nor in crossings().
    if (m_left.contains(delivery.connection)) {
        return; // a connection this end has left: lost, as on a closed socket
    }
    const bool current = delivery.connection == m_connection;
    if (delivery.kind == Delivery::Kind::End) {
        if (current) {
            leaveConnection();
            emitState(PeerLinkState::disconnected);
        }
        return;
    }
    const std::string type(typeOfLine(delivery.line));
    ++m_read[type];
    m_crossings.push_back({Crossing::Way::read, type, false});
    const std::string_view line(delivery.line.constData(), static_cast<std::size_t>(delivery.line.size()));
    // The reader gets the peer id only for lines of the current connection; the first hello of a
    // connection opened by the other end comes without one.
    ReceivedPacket packet = m_reader.read(
        line, current ? std::optional<std::string_view>(m_remotePeerId) : std::nullopt, m_clock.now());
    switch (packet.kind) {
    case ReceivedPacket::Kind::Hello:
        handleHello(delivery.connection, packet);
        return;
    case ReceivedPacket::Kind::Event:
        m_events.add(std::move(packet.event));
        return;
    case ReceivedPacket::Kind::Dropped:
    case ReceivedPacket::Kind::ParseFailed:
        return;
    }
}

// A hello on the current connection is the answer to our own and is only reported; one on another
// number must be accepted or refused first.
void LoopbackPeerLink::handleHello(std::uint64_t connection, ReceivedPacket& packet) {
    if (connection != m_connection) {
        // A connection the other end opened. When both opened one at once, both keep the one opened
        // by the end whose peer id sorts last, as the real link does.
        if (m_connection != 0) {
            // With ids "a" and "b", let "a" open 1 and "b" open 2 at once. "a" sorts first, so it
            // leaves 1, takes 2 and answers; "b" refuses 1 and gets that answer on 2. Both ends
            // must compare alike, or they could settle on different connections.
            const bool keepIncoming = QString::fromStdString(m_identity.peerId) < QString::fromStdString(m_remotePeerId);
            if (!keepIncoming) {
                m_left.insert(connection);
                return;
            }
            m_left.insert(m_connection);
        }
        m_connection = connection;
        // The number is set first, since write() uses it: the answer has to travel on the
        // connection the hello came on.
        write(HelloPacket{m_identity.peerId}, Flush::yes);
    }
    m_events.add(std::move(packet.event));
}

void LoopbackPeerLink::leaveConnection() {
    // Numbers are not reused, so an entry here cannot block a later connection.
    m_left.insert(m_connection);
    m_connection = 0;
}

void LoopbackPeerLink::emitState(PeerLinkState state) {
    PeerLinkEvent event;
    event.peerId = m_remotePeerId;
    event.state = state;
    m_events.add(std::move(event));
}

} // namespace vantrel
