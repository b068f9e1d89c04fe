#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QAudioOutput>
#include <QMediaPlayer>

#include "media/media_player.h"

namespace vantrel {

// The desktop's player: Qt Multimedia on its GStreamer back end. Without any sound device or sound
// server playback still runs silently, with its position and its end.
class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtMediaPlayer)

public:
    // How long opening may take before it counts as failed (a stalled network source).
    static constexpr std::chrono::seconds kOpenLimit{15};

    explicit QtMediaPlayer(const MediaSource& source, std::chrono::milliseconds openLimit = kOpenLimit);
    ~QtMediaPlayer() override;

    QCoro::Task<std::optional<std::string>> initialize() override;
    void setSpeed(double speed) override;
    void play() override;
    void pause() override;
    void seek(std::chrono::microseconds position) override;
    bool isPlaying() const override;
    std::chrono::microseconds position() const override;
    std::chrono::microseconds duration() const override;

    void setVideoOutput(QObject* output) override;

    // The platform's players; every one checks that the back end is installed when it opens.
    static MediaPlayerFactory factory();

private:
    QMediaPlayer m_player;
    QAudioOutput m_audio;
    QUrl m_source;
    std::chrono::milliseconds m_openLimit;
};

} // namespace vantrel
