// A stand-in for the desktop portal's appearance setting on the current session bus, for screenshots
// and manual runs: serves "color-scheme" (0 no preference, 1 dark, 2 light) and, for each number read
// from standard input, changes it and announces the change as the portal does.
// Usage: fake_portal <scheme>   (run inside dbus-run-session, never on a user's own bus)
#include <iostream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakePortal(uint scheme) : m_scheme(scheme) {}

    void change(uint scheme) {
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(scheme));
        QDBusConnection::sessionBus().send(signal);
        std::cout << "color-scheme " << scheme << std::endl;
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& settingNamespace, const QString& key) {
        const bool scheme = settingNamespace == QLatin1String("org.freedesktop.appearance") &&
                            key == QLatin1String("color-scheme");
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme ? m_scheme : 0u)));
    }

private:
    uint m_scheme;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    FakePortal portal(argc > 1 ? QString::fromLocal8Bit(argv[1]).toUInt() : 0u);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QString::fromLatin1(kPath), &portal, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::cerr << "fake_portal: cannot register on the session bus" << std::endl;
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &portal, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            return;
        }
        portal.change(QString::fromStdString(line).trimmed().toUInt());
    });
    std::cout << "fake portal ready" << std::endl;
    return QCoreApplication::exec();
}

#include "fake_portal.moc"
