#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QObject>

#include "host/channel_registration.h"
#include "utils/task_lifetime.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// What the desktop's media controls show of the file that plays.
struct MediaControlsState {
    std::string title;
    bool isPlaying = false;
    std::int64_t positionMs = 0;
    std::int64_t durationMs = 0; // 0: unknown
    bool isAudio = false;

    bool operator==(const MediaControlsState&) const = default;
};

// The desktop's media controls (media keys, the shell's player applet). They show one state or
// nothing, and report what the user asks of them.
class MediaControls : public QObject {
    Q_OBJECT

public:
    // The commands the controls send, with the method names of the channel.
    enum class Command { play, pause, toggle, next, previous, seek };

    ~MediaControls() override = default;
    virtual void show(const MediaControlsState& state) = 0;
    virtual void clear() = 0;

Q_SIGNALS:
    // `positionMs` only for seek: where to go, from the start of the file.
    void commanded(MediaControls::Command command, std::int64_t positionMs);
};

// "tessary/media_session" on the main engine: "update" {"title", "artist", "isPlaying", "positionMs",
// "durationMs", "isAudio"} shows the state in the controls (a malformed update shows nothing new),
// "clear" empties them; both answer null, anything else is not implemented. The controls' commands go to
// the application as "play", "pause", "toggle", "next", "previous" and "seek" {"positionMs"}. The
// controls are cleared when this object goes.
class MediaSessionChannel {
public:
    static constexpr std::string_view kName = "tessary/media_session";

    MediaSessionChannel(engine::BinaryMessenger& messenger, MediaControls& controls);
    ~MediaSessionChannel();

    MediaSessionChannel(const MediaSessionChannel&) = delete;
    MediaSessionChannel& operator=(const MediaSessionChannel&) = delete;

private:
    engine::BinaryMessenger& m_messenger;
    MediaControls& m_controls;
    QMetaObject::Connection m_commands;
    ChannelRegistration m_registration;
    TaskLifetime m_tasks;
};

} // namespace vantrel
