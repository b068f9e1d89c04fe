/*
 * Runs MprisMediaControls against a private D-Bus daemon and talks to it as a desktop applet
 * would, over a second connection. States passed to show() are read back as MPRIS properties, and
 * the applet's method calls must come back as commanded signals, collected in order in one list.
 * Player and applet share a single thread, so the applet's calls keep the event loop turning until
 * their replies are in. MPRIS counts time in microseconds and the controls in milliseconds, so the
 * expected numbers differ by a factor of 1000.
 */
#include "host/mpris_media_controls.h"

#include <vector>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace vantrel {
namespace {

// A session bus of the test's own.
class PrivateBus {
public:
    // The daemon prints its address as a line on standard output once it listens. If it can't
    // start, or prints nothing within the timeouts, the address stays empty and started() is
    // false.
    PrivateBus() {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    // Both named connections are dropped before the daemon they lead to is killed. The names must
    // match those the test passes to connect().
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus("mpris-player");
        QDBusConnection::disconnectFromBus("mpris-applet");
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool started() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
};

// The applet's side: calls that wait on the event loop, because the player answers from this thread.
class Applet {
public:
    Applet(QDBusConnection bus, QString service) : m_bus(std::move(bus)), m_service(std::move(service)) {}

    // A blocking call would stall here, since the reply is produced by this same thread. Should
    // the call not have finished, reply() gives an invalid message without arguments, which
    // property() turns into an empty QVariant.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_service, "/org/mpris/MediaPlayer2", interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message);
        engine::processEventsUntil([&pending] { return pending.isFinished(); });
        return pending.reply();
    }
    QDBusMessage player(const QString& method, const QVariantList& arguments = {}) const {
        return call("org.mpris.MediaPlayer2.Player", method, arguments);
    }
    // Get returns its value wrapped in a D-Bus variant, which is taken off here.
    QVariant property(const QString& name) const {
        const QDBusMessage reply =
            call("org.freedesktop.DBus.Properties", "Get", {QString("org.mpris.MediaPlayer2.Player"), name});
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().front().value<QDBusVariant>().variant();
    }
    // The map arrives still marshalled as a QDBusArgument, so it has to be cast before its entries
    // can be looked up.
    QVariantMap metadata() const {
        return qdbus_cast<QVariantMap>(property("Metadata").value<QDBusArgument>());
    }

private:
    QDBusConnection m_bus;
    QString m_service;
};

TEST(MprisMediaControlsTest, AnAppletSeesTheFileAndItsCommandsComeBack) {
    // Declared first, so the daemon outlives the controls and the applet that use its connections.
    const PrivateBus bus;
    if (!bus.started()) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    MprisMediaControls controls(bus.connect("mpris-player"));
    ASSERT_TRUE(controls.registered());
    std::vector<std::pair<MediaControls::Command, std::int64_t>> commands;
    QObject::connect(&controls, &MediaControls::commanded, &controls,
                     [&commands](MediaControls::Command command, std::int64_t positionMs) {
                         commands.emplace_back(command, positionMs);
                     });
    const Applet applet(bus.connect("mpris-applet"), controls.serviceName());
    EXPECT_EQ(applet.property("PlaybackStatus").toString(), "Stopped");
    EXPECT_FALSE(applet.property("CanPlay").toBool());
    EXPECT_EQ(applet
                  .call("org.freedesktop.DBus.Properties", "Get",
                        {QString("org.mpris.MediaPlayer2"), QString("Identity")})
                  .arguments()
                  .value(0)
                  .value<QDBusVariant>()
                  .variant()
                  .toString(),
              "Vantrel");

    controls.show({"a.mp3", true, 1500, 200'000, true});
    EXPECT_EQ(applet.property("PlaybackStatus").toString(), "Playing");
    // 1500 ms is 1'500'000 µs. The exact match also means that the position isn't advanced by a
    // clock between show() and this read.
    EXPECT_EQ(applet.property("Position").toLongLong(), 1'500'000);
    EXPECT_TRUE(applet.property("CanGoNext").toBool());
    const QVariantMap metadata = applet.metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), "a.mp3");
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 200'000'000);

    for (const char* method : {"PlayPause", "Pause", "Play", "Next", "Previous", "Stop"}) {
        EXPECT_EQ(applet.player(method).type(), QDBusMessage::ReplyMessage) << method;
    }
    // Ten seconds on from 1.5 s; then a place in the track shown, and one in a track no longer shown.
    applet.player("Seek", {qlonglong(10'000'000)});
    // The id the player itself published; SetPosition has to name the current track to take
    // effect.
    const QVariant track = metadata.value("mpris:trackid");
    applet.player("SetPosition", {track, qlonglong(42'000'000)});
    applet.player("SetPosition",
                  {QVariant::fromValue(QDBusObjectPath("/org/vantrel/track/999")), qlonglong(1)});
    // Nine calls are made but eight commands expected, because the SetPosition for the other track
    // must be ignored.
    ASSERT_TRUE(engine::processEventsUntil([&commands] { return commands.size() >= 8; }));
    // Lets a ninth command, had there been one, reach the list before it is compared.
    engine::drainEvents();
    using C = MediaControls::Command;
    // Stop arrives as a pause. Seek is relative, 1500 ms + 10'000 ms = 11'500 ms, whereas
    // SetPosition is absolute, 42'000'000 µs = 42'000 ms.
    const std::vector<std::pair<C, std::int64_t>> expected = {
        {C::toggle, 0},   {C::pause, 0}, {C::play, 0},      {C::next, 0},
        {C::previous, 0}, {C::pause, 0}, {C::seek, 11'500}, {C::seek, 42'000}};
    EXPECT_EQ(commands, expected);

    controls.clear();
    EXPECT_EQ(applet.property("PlaybackStatus").toString(), "Stopped");
    EXPECT_FALSE(applet.property("CanSeek").toBool());
}

} // namespace
} // namespace vantrel
