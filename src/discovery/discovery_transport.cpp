#include "discovery/discovery_transport.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDiscoveryTransport, "vantrel.discovery.transport")

namespace vantrel {
namespace {

bool setFlag(int descriptor, int option) {
    const int on = 1;
    return ::setsockopt(descriptor, SOL_SOCKET, option, &on, sizeof on) == 0;
}

class UdpDatagramSocket final : public DatagramSocket {
public:
    explicit UdpDatagramSocket(std::unique_ptr<QUdpSocket> socket) : m_socket(std::move(socket)) {}

    ~UdpDatagramSocket() override {
        // The socket may be destroyed from inside its own read handler: let the loop delete it.
        m_socket->disconnect();
        m_socket->close();
        m_socket.release()->deleteLater();
    }

    int localPort() const override { return m_socket->localPort(); }

    void enableBroadcast() override {
        if (!setFlag(static_cast<int>(m_socket->socketDescriptor()), SO_BROADCAST)) {
            qCInfo(lcDiscoveryTransport, "broadcast not enabled: %s", std::strerror(errno));
        }
    }

    bool joinMulticastGroup(const std::string& group) override {
        return m_socket->joinMulticastGroup(QHostAddress(QString::fromStdString(group)));
    }

    SendResult send(std::string_view bytes, const std::string& address, int port) override {
        // Qt reports a failed write through the error signal as well; here it counts only as the result.
        m_sending = true;
        const qint64 written =
            m_socket->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()),
                                    QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
        m_sending = false;
        if (written < 0) {
            return SendResult::Failed;
        }
        return written == 0 ? SendResult::NothingWritten : SendResult::Sent;
    }

    void setHandlers(DatagramHandler onDatagram, std::function<void()> onError) override {
        m_socket->disconnect();
        QUdpSocket* socket = m_socket.get();
        QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, onDatagram = std::move(onDatagram)] {
            // A handler that destroys the wrapper closes the socket, which ends this loop.
            while (socket->isOpen() && socket->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket->receiveDatagram();
                if (!datagram.isValid()) {
                    break; // an error while receiving ends this round
                }
                const QByteArray data = datagram.data();
                onDatagram(std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                           datagram.senderAddress().toString().toStdString());
            }
        });
        QObject::connect(socket, &QUdpSocket::errorOccurred, socket, [this, onError = std::move(onError)] {
            if (!m_sending) {
                onError();
            }
        });
    }

private:
    std::unique_ptr<QUdpSocket> m_socket;
    bool m_sending = false;
};

} // namespace

std::unique_ptr<DatagramSocket> UdpDatagramTransport::bind(int port) {
    // Made by hand because Qt offers no port reuse on this platform; several instances on one machine
    // then all hear the multicast and broadcast beacons.
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        qCInfo(lcDiscoveryTransport, "no UDP socket: %s", std::strerror(errno));
        return nullptr;
    }
    setFlag(descriptor, SO_REUSEADDR);
    setFlag(descriptor, SO_REUSEPORT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        qCInfo(lcDiscoveryTransport, "UDP port %d not bound: %s", port, std::strerror(errno));
        ::close(descriptor);
        return nullptr;
    }
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::BoundState)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<UdpDatagramSocket>(std::move(socket));
}

} // namespace vantrel
