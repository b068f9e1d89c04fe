#pragma once

// Fixtures for the connection service tests: services and raw peers over 127.0.0.1, and a bounded
// "process events until" wait (never a fixed sleep).

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

#include "link/orvane_connection_service.h"
#include "utils/transfer_debug_log.h"

namespace vantrel::connection_test {

// Processes events until `done` holds or `limit` of real time passed; whether it held.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Delivers everything already posted (queued events of the stream included).
inline void drainPostedEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Waits for a task of the service with real time bounding it: its value (for a task without value,
// whether it ended), or nothing when it did not end in time.
template<class T>
auto awaitTask(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const bool ended = processEventsUntil([&task]() { return task.isReady(); }, limit);
    if constexpr (std::is_void_v<T>) {
        if (ended) {
            QCoro::waitFor(task);
        }
        return ended;
    } else {
        return ended ? std::optional<T>(QCoro::waitFor(task)) : std::nullopt;
    }
}

// Every event of one service, in arrival order.
class EventRecorder {
public:
    explicit EventRecorder(BroadcastStream<PeerLinkEvent>& stream)
        : m_subscription(stream.subscribe(&m_context, [this](const PeerLinkEvent& event) { events.push_back(event); })) {}

    std::size_t count(PeerLinkState state) const {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [state](const PeerLinkEvent& event) {
            return event.state == state;
        }));
    }
    // Events that carry a packet's profile (hello or profile), not plain state changes.
    std::vector<PeerLinkEvent> profileEvents() const {
        std::vector<PeerLinkEvent> found;
        std::copy_if(events.begin(), events.end(), std::back_inserter(found), [](const PeerLinkEvent& event) {
            return event.state == PeerLinkState::connected && event.stableDeviceId.has_value() && !event.message &&
                   !event.fileTransfer;
        });
        return found;
    }
    bool waitForCount(std::size_t total) {
        return processEventsUntil([this, total]() { return events.size() >= total; });
    }

    std::vector<PeerLinkEvent> events;

private:
    QObject m_context;
    BroadcastStream<PeerLinkEvent>::Subscription m_subscription;
};

// The lines of one event in a log.
inline std::vector<std::string> linesOf(const TransferDebugLog& log, std::string_view event) {
    const std::string marker = " event=" + std::string(event);
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        const auto at = line.find(marker);
        if (at != std::string::npos &&
            (at + marker.size() == line.size() || line[at + marker.size()] == ' ')) {
            found.push_back(line);
        }
    }
    return found;
}

// One service with its own log and event recorder, listening on 127.0.0.1 (any free port).
struct Node {
    Node(std::string peerId, Clock& clock, OrvaneConnectionConfig config = testConfig())
        : log(clock),
          service(OrvaneConnectionIdentity{peerId, "sd-" + peerId, "Name of " + peerId, "avatar.fox", ""}, log, clock,
                  std::move(config)),
          recorder(service.events()) {}

    static OrvaneConnectionConfig testConfig() {
        OrvaneConnectionConfig config;
        config.listenPort = 0;
        config.bindAddresses = {"127.0.0.1"};
        config.deviceName = "test-device";
        return config;
    }

    bool start() {
        auto started = service.start();
        return awaitTask(started) && service.port() != 0;
    }

    DiscoveredPeer asPeer() const {
        DiscoveredPeer peer;
        peer.id = service.peerId();
        peer.address = "127.0.0.1";
        peer.port = service.port();
        return peer;
    }

    TransferDebugLog log;
    OrvaneConnectionService service;
    EventRecorder recorder;
};

// A hand-driven end of a connection: collects every byte it receives, so lines that arrived before
// the peer closed are still there.
class RawPeer {
public:
    explicit RawPeer(QTcpSocket* socket) : m_socket(socket) {
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(),
                         [this]() { m_received += m_socket->readAll().toStdString(); });
        if (m_socket->isOpen()) {
            m_received += m_socket->readAll().toStdString();
        }
    }

    static std::unique_ptr<RawPeer> connectTo(int port) {
        auto raw = std::make_unique<RawPeer>(new QTcpSocket());
        raw->m_socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!processEventsUntil([&raw]() { return raw->m_socket->state() == QAbstractSocket::ConnectedState; })) {
            return nullptr;
        }
        return raw;
    }

    void write(std::string_view bytes) {
        m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // The next complete line (without its line feed), waiting for it.
    std::optional<std::string> nextLine() {
        processEventsUntil([this]() { return m_received.find('\n') != std::string::npos || isClosed(); });
        const auto end = m_received.find('\n');
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = m_received.substr(0, end);
        m_received.erase(0, end + 1);
        return line;
    }

    bool isClosed() const { return m_socket->state() == QAbstractSocket::UnconnectedState; }
    bool waitClosed() {
        return processEventsUntil([this]() { return isClosed(); });
    }
    const std::string& received() const { return m_received; }
    QTcpSocket& socket() { return *m_socket; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    std::string m_received;
};

// Lines a hand-driven peer sends.
inline ProfileBlock floodProfile() {
    return ProfileBlock{.stableDeviceId = "sd-flood", .name = "Flood", .avatarAsset = "", .avatarImageBase64 = "",
                        .deviceName = "flood", .platform = "android", .port = 0};
}

inline std::string helloLine(const std::string& peerId) {
    return packetLine(HelloPacket{peerId}, floodProfile()).toStdString();
}

inline std::string textLine(const std::string& id, const std::string& text) {
    TransferMessage message;
    message.id = id;
    message.kind = TransferKind::text;
    message.text = text;
    return packetLine(MessagePacket{message}, floodProfile()).toStdString();
}

// A raw connection from `source` (a loopback address) to the service on 127.0.0.1, driven by hand.
inline std::unique_ptr<RawPeer> connectFrom(const char* source, int port) {
    auto* socket = new QTcpSocket();
    if (!socket->bind(QHostAddress(QString::fromLatin1(source)), 0)) {
        delete socket;
        return nullptr;
    }
    auto raw = std::make_unique<RawPeer>(socket);
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!processEventsUntil([socket] { return socket->state() == QAbstractSocket::ConnectedState; })) {
        return nullptr;
    }
    return raw;
}

// Whether the node reported a text from `peerId`.
inline bool heardText(const Node& node, const std::string& peerId) {
    return std::any_of(node.recorder.events.begin(), node.recorder.events.end(), [&peerId](const auto& event) {
        return event.peerId == peerId && event.message.has_value();
    });
}

// A listener for connections the service opens.
class RawServer {
public:
    RawServer() { m_server.listen(QHostAddress::LocalHost, 0); }

    int port() const { return m_server.serverPort(); }

    // A discovered peer that lives at this server: it accepts connections and never says hello.
    DiscoveredPeer asPeer(std::string id) const {
        DiscoveredPeer peer;
        peer.id = std::move(id);
        peer.address = "127.0.0.1";
        peer.port = port();
        return peer;
    }

    std::unique_ptr<RawPeer> accept() {
        if (!processEventsUntil([this]() { return m_server.hasPendingConnections(); })) {
            return nullptr;
        }
        QTcpSocket* socket = m_server.nextPendingConnection();
        socket->setParent(nullptr);
        return std::make_unique<RawPeer>(socket);
    }

private:
    QTcpServer m_server;
};

} // namespace vantrel::connection_test
