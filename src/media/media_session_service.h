#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "utils/task_lifetime.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

class MediaPlaybackService;

// Mirrors what a playback service plays to the desktop's media controls over "tessary/media_session"
// and turns the controls' commands into calls of that service.
//  - to the host: "update" {"title", "artist" (always ""), "isPlaying", "positionMs", "durationMs",
//    "isAudio"} when playback starts or pauses and every 500 ms while a file is current; "clear" once
//    the service has no current file. Failed or unserved calls are ignored.
//  - from the host: "play" (resume), "pause", "toggle", "next", "previous", "seek" {"positionMs":
//    number}; each is answered null; a "seek" without a number does nothing; anything else is not
//    implemented.
// The newest session of an engine takes the commands; the handler goes with it.
class MediaSessionService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaSessionService)

public:
    static constexpr std::string_view kChannel = "tessary/media_session";
    static constexpr std::chrono::milliseconds kSyncInterval{500};

    MediaSessionService(engine::BinaryMessenger& messenger, MediaPlaybackService& playback,
                        QObject* parent = nullptr);
    ~MediaSessionService() override;

private:
    void playbackChanged();
    void push();

    QPointer<engine::BinaryMessenger> m_messenger;
    MediaPlaybackService& m_playback;
    QTimer m_sync;
    // What the last push said: the current file's id and whether it played; none after a clear.
    std::optional<std::pair<std::string, bool>> m_pushed;
    TaskLifetime m_tasks;
};

} // namespace vantrel
