#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vantrel {

// One audio or video player for one source, as the platform provides it. The playback service owns
// it; destroying it releases the media.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    ~MediaPlayer() override = default;

    // Opens the media. The error text on failure (the player is then of no further use), else none.
    virtual QCoro::Task<std::optional<std::string>> initialize() = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::chrono::microseconds position) = 0;

    virtual bool isPlaying() const = 0;
    virtual std::chrono::microseconds position() const = 0;
    // Zero while unknown.
    virtual std::chrono::microseconds duration() const = 0;
    // Where video frames go (a video sink of the view showing them); players without pictures ignore it.
    virtual void setVideoOutput(QObject* /*output*/) {}

Q_SIGNALS:
    // Playing state, position or duration moved.
    void changed();
    // The media played to its end.
    void ended();
};

// Where a player reads its media from.
struct MediaSource {
    std::string location; // a local path, or an http(s) address
    bool isNetworkAddress = false;
};

// Creates the platform's player for a source; null when no player can be made here.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const MediaSource& source)>;

} // namespace vantrel
