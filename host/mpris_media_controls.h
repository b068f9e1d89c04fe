#pragma once

#include <memory>

#include <QDBusConnection>
#include <QString>

#include "host/media_session_channel.h"

namespace vantrel {

// The media controls of a Linux desktop: an MPRIS player ("org.mpris.MediaPlayer2.vantrel.instance<pid>")
// on the session bus, which the shell's media applet and the media keys talk to. Without a session bus
// it shows nothing and sends nothing (logged once).
class MprisMediaControls final : public MediaControls {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MprisMediaControls)

public:
    explicit MprisMediaControls(QDBusConnection bus = QDBusConnection::sessionBus());
    ~MprisMediaControls() override;

    void show(const MediaControlsState& state) override;
    void clear() override;

    // What the player's properties say now (the adaptors read them).
    const std::optional<MediaControlsState>& state() const { return m_state; }
    std::uint64_t trackNumber() const { return m_trackNumber; }
    void command(Command command, std::int64_t positionMs = 0) { Q_EMIT commanded(command, positionMs); }
    bool registered() const { return m_registered; }
    const QString& serviceName() const { return m_serviceName; }

private:
    void announce(const QVariantMap& changed);

    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered = false;
    std::optional<MediaControlsState> m_state;
    // A new number for each title shown, so the applet sees a new track.
    std::uint64_t m_trackNumber = 0;
};

} // namespace vantrel
