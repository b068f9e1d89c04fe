/*
 * Starts a dbus-daemon for one test and hands out named connections to it. Check running() before
 * connect(), since the address stays empty when the daemon fails to start or print it in time.
 */
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantrel {

// A bus of the test's own (a dbus-daemon with the session configuration), so nothing reaches the
// desktop the tests run on.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    // Connections are closed by name before the daemon is killed, so none is left in Qt's registry
    // for a later test to pick up.
    ~PrivateSessionBus() {
        for (const QString& name : m_connections) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !m_address.isEmpty(); }
    // Remembers the name for the destructor; names must differ within a test, as Qt returns the
    // existing connection for a known name.
    QDBusConnection connect(const QString& name) {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace vantrel
