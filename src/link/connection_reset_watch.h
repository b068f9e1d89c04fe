#pragma once

#include <string>

#include <QObject>

class QAbstractSocket;
class QEvent;

namespace vantrel {

// Qt reports a connection reset by the peer exactly like an orderly end of its stream: its read turns
// the reset into "nothing more to read", its write into "remote host closed", and it closes the
// descriptor before it says so. Until Qt reads or writes, the operating system still holds the error on
// the socket, so this looks at it each time one of Qt's socket notifiers is about to act and keeps the
// first error found. A reset that arrives between that look and Qt's own read or write goes unnoticed.
class ConnectionResetWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionResetWatch)

public:
    explicit ConnectionResetWatch(QAbstractSocket& socket);

    // Qt creates a socket's write notifier with its first write: called after writes until it is watched.
    void watchNewNotifiers();
    // The socket's own error text (such as "Connection reset by peer"); empty while none was seen.
    const std::string& error() const { return m_error; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractSocket& m_socket;
    bool m_watchingWrites = false;
    std::string m_error;
};

} // namespace vantrel
