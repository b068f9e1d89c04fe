/*
 * Tests PortalColorScheme against a fake settings portal on a private bus, through to the look of
 * the detached player window. The fake answers the first read from its stored scheme and announces
 * later changes by signal; the scheme object turns both into prefersDark() and changed().
 * Everything crosses the bus asynchronously, so results are waited for in the event loop. In each
 * test the bus is declared first and so outlives the objects connected to it. FakePortal is a
 * Q_OBJECT class in a .cpp file, which is why the moc output is included at the end.
 */
#include "host/portal_color_scheme.h"

#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QWidget>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include "host/media_player_window.h"
#include "host_test_support.h"
#include "private_session_bus.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

// The portal's settings interface with one stored colour scheme; Read answers it wrapped in a variant
// twice, as the portal does.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The object is registered before the service name, so whoever finds the name also finds the
    // object. Exporting all slots is what makes Read callable over the bus.
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {
        m_bus.registerObject(QString::fromLatin1(PortalColorScheme::kPath), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QString::fromLatin1(PortalColorScheme::kService));
    }

    // The portal's values: 0 is no preference, 1 dark and 2 light. It has to stay a uint, because
    // the D-Bus type on the wire follows from the C++ type.
    uint scheme = 0;

    // Sends SettingChanged for whatever setting is named, so a test can also send settings that
    // the scheme has to ignore. The value is wrapped in one variant here, unlike the two in the
    // reply of Read.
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
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon (Debian dbus-daemon) is needed";
    FakePortal portal(bus.connect(QStringLiteral("portal")));
    portal.scheme = 1; // prefers dark

    // Created after the portal is on the bus and its scheme is set, so the first read already
    // finds dark.
    PortalColorScheme scheme(bus.connect(QStringLiteral("application")));
    int changes = 0;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&changes] { ++changes; });
    // The constructor doesn't wait for the portal; the reply is handled once qWaitFor runs the
    // event loop.
    EXPECT_FALSE(scheme.prefersDark()) << "light until the portal answers";
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 5000));
    // The first answer counts as a change, because it turns the initial light into dark.
    EXPECT_EQ(changes, 1);

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 0);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2); // light
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.prefersDark(); }, 5000));
    EXPECT_EQ(changes, 2) << "other settings change nothing";

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0); // no preference
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 5000));
    // No preference counts as light, so going from 2 to 0 changes nothing and the 1 after it takes
    // the count from 2 to 3. Signals from one connection arrive in order, so the 0 has been
    // handled by the time dark shows.
    EXPECT_EQ(changes, 3);
}

TEST(PortalColorSchemeTest, WithoutAPortalTheSchemeIsLight) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    PortalColorScheme scheme(bus.connect(QStringLiteral("lonely")));
    int changes = 0;
    QObject::connect(&scheme, &DesktopColorScheme::changed, [&changes] { ++changes; });
    QTest::qWait(300); // the failed read has come back by now
    EXPECT_FALSE(scheme.prefersDark());
    EXPECT_EQ(changes, 0);

    // A QDBusConnection made from an unknown name isn't connected; the scheme must cope with that
    // and stay light.
    PortalColorScheme noBus(QDBusConnection(QStringLiteral("never connected")));
    EXPECT_FALSE(noBus.prefersDark());
}

// The detached player window takes the desktop's scheme from the portal the main window follows, when it
// opens and at every change while it is open: its page, its popups' look and its title bar.
TEST(PortalColorSchemeTest, TheDetachedPlayerWindowOpensInThePortalsSchemeAndFollowsIt) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon (Debian dbus-daemon) is needed";
    FakePortal portal(bus.connect(QStringLiteral("portal")));
    portal.scheme = 1; // prefers dark
    PortalColorScheme scheme(bus.connect(QStringLiteral("application")));
    // Dark has to be known before the window opens. Otherwise the first check below could pass
    // through a later change instead of the opening itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.prefersDark(); }, 5000)) << "read as the host starts";

    FakeTitleBarTheme titleBar;
    QtPlayerWindowOpener opener(titleBar, scheme);
    std::unique_ptr<PlayerWindow> opened = opener.open("{}", [] {});
    ASSERT_NE(opened, nullptr);
    // The cast is to a reference, so a window of another type throws std::bad_cast here instead of
    // giving a null pointer.
    QWidget* frame = dynamic_cast<MediaPlayerWindow&>(*opened).window();
    const auto* root = frame->findChild<QWidget*>("mediaPlayerWindowRoot");
    ASSERT_NE(root, nullptr);
    // True once the page's background, its style sheet and the title bar all agree. The title bar
    // fake keeps a list of what was applied, so the last entry counts, and it must name this
    // frame.
    const auto showsLook = [&](Brightness brightness) {
        const AppTheme theme = buildAppTheme(brightness);
        return root->palette().color(QPalette::Window) == theme.colors.background &&
               root->styleSheet() == theme.styleSheet && !titleBar.applied.empty() &&
               titleBar.applied.back() == std::pair(frame, brightness == Brightness::dark);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLook(Brightness::dark); }, 5000)) << "opened dark";

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLook(Brightness::light); }, 5000)) << "switched to light";
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsLook(Brightness::dark); }, 5000)) << "back to dark";
}

} // namespace
} // namespace vantrel

#include "portal_color_scheme_test.moc"
