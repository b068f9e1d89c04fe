/*
 * Publishes the playback state as an MPRIS player on D-Bus and turns D-Bus calls into commands.
 * show() and clear() change m_state and announce what changed, while the two adaptors, children of
 * MprisMediaControls, answer property reads, the player one from that same state. Calls such as
 * Play or Seek go through command() as the commanded signal and do not touch m_state, so the
 * applet sees a change once show() delivers it. Times are milliseconds in the state and
 * microseconds on the bus.
 */
#include "host/mpris_media_controls.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcMpris, "vantrel.host.mpris")

namespace vantrel {
namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

// A distinct object path for each track number, such as /org/vantrel/track/3 for 3; SetPosition
// compares against it.
QDBusObjectPath trackPath(std::uint64_t number) {
    return QDBusObjectPath(QStringLiteral("/org/vantrel/track/%1").arg(number));
}

} // namespace

// org.mpris.MediaPlayer2: who the player is. It can neither be raised nor quit from the applet.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisMediaControls* controls) : QDBusAbstractAdaptor(controls) {}

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vantrel"); }
    QString desktopEntry() const { return QStringLiteral("vantrel"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the file that plays and the transport commands.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ rate WRITE setRate)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ hasFile)
    Q_PROPERTY(bool CanGoPrevious READ hasFile)
    Q_PROPERTY(bool CanPlay READ hasFile)
    Q_PROPERTY(bool CanPause READ hasFile)
    Q_PROPERTY(bool CanSeek READ hasFile)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisMediaControls* controls)
        : QDBusAbstractAdaptor(controls), m_controls(*controls) {}

    QString playbackStatus() const {
        const auto& state = m_controls.state();
        return !state             ? QStringLiteral("Stopped")
               : state->isPlaying ? QStringLiteral("Playing")
                                  : QStringLiteral("Paused");
    }
    // Backs Rate, both of its limits and Volume, so each of them reads 1.0; setRate takes a
    // written value and drops it.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const {
        const auto& state = m_controls.state();
        if (!state) {
            return {{QStringLiteral("mpris:trackid"),
                     QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
        }
        QVariantMap data{
            {QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(m_controls.trackNumber()))},
            {QStringLiteral("xesam:title"), QString::fromStdString(state->title)}};
        // 0 stands for an unknown length, and the key is then left out; 180000 ms is sent as
        // 180000000.
        if (state->durationMs > 0) {
            data.insert(QStringLiteral("mpris:length"), qlonglong(state->durationMs * 1000));
        }
        return data;
    }
    // The position of the last update, not carried forward by a clock: 5000 ms reads as 5000000,
    // and 0 is given with no file.
    qlonglong position() const {
        const auto& state = m_controls.state();
        return state ? qlonglong(state->positionMs * 1000) : 0;
    }
    bool hasFile() const { return m_controls.state().has_value(); }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Play() { m_controls.command(MediaControls::Command::play); }
    void Pause() { m_controls.command(MediaControls::Command::pause); }
    void PlayPause() { m_controls.command(MediaControls::Command::toggle); }
    // The application has no stop that keeps the file: a stop pauses it.
    void Stop() { m_controls.command(MediaControls::Command::pause); }
    void Next() { m_controls.command(MediaControls::Command::next); }
    void Previous() { m_controls.command(MediaControls::Command::previous); }
    // `offset` in microseconds, from the position now.
    void Seek(qlonglong offset) {
        if (hasFile()) {
            // At 5000 ms, an offset of 2500000 gives 7500000 and seeks to 7500 ms; an offset of
            // -8000000 would give -3000000 and is held at 0.
            m_controls.command(MediaControls::Command::seek,
                               std::max<qlonglong>(0, position() + offset) / 1000);
        }
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        // A request for an earlier track is dropped: with number 4 showing, one for
        // /org/vantrel/track/3 does not move the new file.
        if (hasFile() && track == trackPath(m_controls.trackNumber()) && position >= 0) {
            m_controls.command(MediaControls::Command::seek, position / 1000);
        }
    }
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisMediaControls& m_controls;
};

MprisMediaControls::MprisMediaControls(QDBusConnection bus)
    : m_bus(std::move(bus)), m_serviceName(QStringLiteral("org.mpris.MediaPlayer2.vantrel.instance%1")
                                               .arg(QCoreApplication::applicationPid())) {
    // Made even without a bus, because show() and clear() look the player adaptor up with
    // findChild() and call its metadata(). As the parent, this object owns both.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!m_bus.isConnected()) {
        qCInfo(lcMpris) << "no session bus: the desktop's media controls are not served";
        return;
    }
    // The object goes up before the name, so whoever sees the name appear finds the player there.
    // If the name fails, the object is taken down again below.
    m_registered = m_bus.registerObject(kObjectPath, this) && m_bus.registerService(m_serviceName);
    if (!m_registered) {
        qCWarning(lcMpris) << "the media controls could not be registered:" << m_bus.lastError().message();
        m_bus.unregisterObject(kObjectPath);
    }
}

MprisMediaControls::~MprisMediaControls() {
    if (m_registered) {
        m_bus.unregisterService(m_serviceName);
        m_bus.unregisterObject(kObjectPath);
    }
}

void MprisMediaControls::show(const MediaControlsState& state) {
    if (m_state == state) {
        return;
    }
    // Compared with the old state, so these come before the assignment below. `newTrack` is true
    // when there is no old state, which keeps the next line from reading through an empty
    // optional. Going from title "A" to "B" of the same length while playing sets newTrack and
    // newMetadata but not newStatus.
    const bool newTrack = !m_state || m_state->title != state.title;
    const bool newMetadata = newTrack || m_state->durationMs != state.durationMs;
    const bool newStatus = !m_state || m_state->isPlaying != state.isPlaying;
    if (newTrack) {
        ++m_trackNumber;
    }
    // Stored before the signal is built: metadata() reads m_state, and would describe the previous
    // file otherwise.
    m_state = state;
    QVariantMap changed;
    if (newStatus) {
        changed.insert(QStringLiteral("PlaybackStatus"),
                       state.isPlaying ? QStringLiteral("Playing") : QStringLiteral("Paused"));
    }
    if (newMetadata) {
        changed.insert(QStringLiteral("Metadata"), findChild<MprisPlayerAdaptor*>()->metadata());
        // These five follow hasFile(), which turns true with the first file; a later change of
        // title or length repeats them unchanged.
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) {
            changed.insert(QString::fromLatin1(name), true);
        }
    }
    // A change of position or isAudio alone leaves the map empty, and announce() then sends
    // nothing.
    announce(changed);
}

void MprisMediaControls::clear() {
    if (!m_state) {
        return;
    }
    // Emptied first, so metadata() below returns the no-track entry. The track number stays, so
    // the same title shown again gets a new one.
    m_state.reset();
    auto* player = findChild<MprisPlayerAdaptor*>();
    QVariantMap changed{{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")},
                        {QStringLiteral("Metadata"), player->metadata()}};
    for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) {
        changed.insert(QString::fromLatin1(name), false);
    }
    announce(changed);
}

// The applet learns of changed properties from the standard signal; the position it reads itself.
void MprisMediaControls::announce(const QVariantMap& changed) {
    if (!m_registered || changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The signal's fixed order: interface, changed values, then the names of properties announced
    // without a value, none here.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}

} // namespace vantrel

#include "mpris_media_controls.moc"
