#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QSslSocket>

namespace vantrel {

// One signal for everything that can move a connection along: bytes left for the network, bytes
// arrived, the connection came up, was encrypted, ended or failed. A coroutine driving the connection
// awaits `happened` (with a time limit) and then looks at the socket's state, instead of awaiting each
// of these separately.
class SocketActivity final : public QObject {
    Q_OBJECT

public:
    explicit SocketActivity(QSslSocket& socket) {
        connect(&socket, &QAbstractSocket::connected, this, &SocketActivity::happened);
        connect(&socket, &QSslSocket::encrypted, this, &SocketActivity::happened);
        connect(&socket, &QAbstractSocket::bytesWritten, this, &SocketActivity::happened);
        connect(&socket, &QSslSocket::encryptedBytesWritten, this, &SocketActivity::happened);
        connect(&socket, &QIODevice::readyRead, this, &SocketActivity::happened);
        connect(&socket, &QAbstractSocket::disconnected, this, &SocketActivity::happened);
        connect(&socket, &QAbstractSocket::errorOccurred, this, &SocketActivity::happened);
    }

Q_SIGNALS:
    void happened();
};

} // namespace vantrel
