#include "host/portal_color_scheme.h"

#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A bus of the test's own (a dbus-daemon with the session configuration), so nothing reaches the
// desktop the tests run on.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        for (const QString& name : m_connections) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool running() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The portal's settings interface with one stored colour scheme; Read answers it wrapped in a variant
// twice, as the portal does.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {
        m_bus.registerObject(QString::fromLatin1(PortalColorScheme::kPath), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QString::fromLatin1(PortalColorScheme::kService));
    }

    uint scheme = 0;

    void change(const QString& settingNamespace, const QString& key, uint value) {
        if (settingNamespace == QLatin1String(PortalColorScheme::kNamespace)) {
            scheme = value;
        }
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalColorScheme::kPath),
                                                         QString::fromLatin1(PortalColorScheme::kInterface),
                                                         QStringLiteral("SettingChanged"));
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& settingNamespace, const QString& key) {
        if (settingNamespace != QLatin1String(PortalColorScheme::kNamespace) ||
            key != QLatin1String(PortalColorScheme::kKey)) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(0))));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

private:
    QDBusConnection m_bus;
};

TEST(PortalColorSchemeTest, ReadsThePortalAndFollowsItsChanges) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon (Debian dbus-daemon) is needed";
    FakePortal portal(bus.connect(QStringLiteral("portal")));
    portal.scheme = 1; // prefers dark

    PortalColorScheme scheme(bus.connect(QStringLiteral("application")));
    int changes = 0;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&changes] { ++changes; });
    EXPECT_FALSE(scheme.prefersDark()) << "light until the portal answers";
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 5000));
    EXPECT_EQ(changes, 1);

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 0);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2); // light
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.prefersDark(); }, 5000));
    EXPECT_EQ(changes, 2) << "other settings change nothing";

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0); // no preference
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 5000));
    EXPECT_EQ(changes, 3);
}

TEST(PortalColorSchemeTest, WithoutAPortalTheSchemeIsLight) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    PortalColorScheme scheme(bus.connect(QStringLiteral("lonely")));
    int changes = 0;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&changes] { ++changes; });
    QTest::qWait(300); // the failed read has come back by now
    EXPECT_FALSE(scheme.prefersDark());
    EXPECT_EQ(changes, 0);

    PortalColorScheme noBus(QDBusConnection(QStringLiteral("never connected")));
    EXPECT_FALSE(noBus.prefersDark());
}

} // namespace
} // namespace vantrel

#include "portal_color_scheme_test.moc"
