/*
 * Plays one file or network address through a QMediaPlayer and turns its signals into changed()
 * and ended(). The constructor only wires things up; initialize() sets the source, so it has to
 * run before there is anything to play. It suspends on a timer that status and error signals cut
 * short, then judges the player's state. The remaining controls forward to the player, converting
 * between its milliseconds and the interface's microseconds.
 */
#include "host/qt_media_player.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include <QCoroTimer>

#include "host/multimedia_backend.h"

Q_LOGGING_CATEGORY(lcQtPlayer, "vantrel.host.player")

namespace vantrel {

namespace {

// LoadingMedia and StalledMedia do not count, so the opening goes on waiting through them.
bool isOpened(QMediaPlayer::MediaStatus status) {
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
           status == QMediaPlayer::BufferedMedia;
}

} // namespace

// fromLocalFile() keeps characters such as "#" as part of the path, where parsing the path as a
// URL would give them a meaning.
QtMediaPlayer::QtMediaPlayer(const MediaSource& source, std::chrono::milliseconds openLimit)
    : m_source(source.isNetworkAddress ? QUrl(QString::fromStdString(source.location))
                                       : QUrl::fromLocalFile(QString::fromStdString(source.location))),
      m_openLimit(openLimit) {
    m_player.setAudioOutput(&m_audio);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::changed);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::changed);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPlayer::changed);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            Q_EMIT ended();
        }
    });
    // Stays connected for the player's whole life; errors after the opening are only logged.
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        qCWarning(lcQtPlayer) << "playing" << m_source.toDisplayString() << "failed:" << text;
    });
}

QtMediaPlayer::~QtMediaPlayer() {
    // Stopped before the audio output goes, which the player still refers to.
    m_player.stop();
}

// Returns nothing on success, else the reason as text. Members are used after the wait, so the
// player must live until the task finishes.
QCoro::Task<std::optional<std::string>> QtMediaPlayer::initialize() {
    if (!multimediaBackendInstalled()) {
        qCWarning(lcQtPlayer) << "GStreamer or its base plugins are missing; nothing can be played";
        co_return std::string("the multimedia back end (GStreamer) is not installed");
    }
    if (!m_player.isAvailable()) {
        co_return std::string("no multimedia back end is available");
    }
    // Ends on the first status that settles the opening, on an error, or when the limit is over.
    QTimer settled;
    settled.setSingleShot(true);
    // With the timer as context, the connections end with it, so the lambdas do not reach for this
    // call's locals later.
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, &settled, [&settled](QMediaPlayer::MediaStatus status) {
        if (isOpened(status) || status == QMediaPlayer::InvalidMedia) {
            // Replaces the rest of the limit with zero, so the wait ends on a coming pass of the
            // event loop.
            settled.start(0);
        }
    });
    // The first error says why; later ones only follow from it ("Internal data stream error").
    QString firstError;
    connect(&m_player, &QMediaPlayer::errorOccurred, &settled,
            [&settled, &firstError](QMediaPlayer::Error, const QString& text) {
                if (firstError.isEmpty()) {
                    firstError = text;
                }
                settled.start(0);
            });
    // Started before setSource(), which may already emit a status or an error: started afterwards,
    // the limit would override that start(0), and a settled opening would still wait the full
    // time, 15 s by default.
    settled.start(m_openLimit);
    m_player.setSource(m_source);
    co_await settled; // not the timeout signal: Qt hands its private tag to a coroutine as a null reference

    // The timer does not tell why it fired, so the player's state decides. Invalid media without
    // an error text gets the general message.
    if (m_player.error() != QMediaPlayer::NoError || m_player.mediaStatus() == QMediaPlayer::InvalidMedia) {
        co_return firstError.isEmpty() ? std::string("the file cannot be played") : firstError.toStdString();
    }
    if (!isOpened(m_player.mediaStatus())) {
        qCWarning(lcQtPlayer) << "opening" << m_source.toDisplayString() << "did not finish in" << m_openLimit.count()
                              << "ms";
        co_return std::string("the file cannot be played: opening it did not finish");
    }
    co_return std::nullopt;
}

void QtMediaPlayer::setSpeed(double speed) { m_player.setPlaybackRate(speed); }

void QtMediaPlayer::play() { m_player.play(); }

void QtMediaPlayer::pause() { m_player.pause(); }

// Cuts to whole milliseconds: 1999 microseconds seek to 1 ms.
void QtMediaPlayer::seek(std::chrono::microseconds position) {
    m_player.setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}

bool QtMediaPlayer::isPlaying() const { return m_player.playbackState() == QMediaPlayer::PlayingState; }

std::chrono::microseconds QtMediaPlayer::position() const { return std::chrono::milliseconds(m_player.position()); }

std::chrono::microseconds QtMediaPlayer::duration() const { return std::chrono::milliseconds(m_player.duration()); }

void QtMediaPlayer::setVideoOutput(QObject* output) { m_player.setVideoOutput(output); }

MediaPlayerFactory QtMediaPlayer::factory() {
    return [](const MediaSource& source) -> std::unique_ptr<MediaPlayer> {
        return std::make_unique<QtMediaPlayer>(source);
    };
}

} // namespace vantrel
