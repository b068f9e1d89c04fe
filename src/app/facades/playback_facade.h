#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "media/media_player.h"
#include "media/playback_start.h"
#include "models/lrc_lyrics.h"
#include "models/media_play_mode.h"
#include "models/media_records.h"

namespace vantrel {

class MediaPlaybackService;

// What the players see of playback: the file playing and its queue, where it stands, and the commands
// that move it. The main window's players share the application's playback service; the detached
// player window's facade has a service of its own that stops when the facade goes.
// It holds no state of its own: reads and commands go to the service, and `changed` follows it.
class PlaybackFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaybackFacade)

public:
    // Follows `shared`, which outlives the facade.
    explicit PlaybackFacade(MediaPlaybackService& shared, QObject* parent = nullptr);
    // A playback service of its own over `players` (none: nothing plays and every start fails).
    explicit PlaybackFacade(MediaPlayerFactory players, QObject* parent = nullptr);
    ~PlaybackFacade() override;

    // ---- Reads
    const std::optional<MediaFileRef>& current() const;
    const std::vector<MediaFileRef>& queue() const;
    bool isLoading() const;
    // Why the last start failed; none while it did not.
    const std::optional<std::string>& playbackError() const;
    // The current file could not start (the player screen then hands it to the system's application).
    bool startFailed() const;
    double speed() const;
    MediaPlayMode playMode() const;
    bool isPlaying() const;
    std::chrono::microseconds position() const;
    // Zero while unknown.
    std::chrono::microseconds duration() const;
    // 0..1; 0 while the duration is unknown.
    double progress() const;
    // Where the pictures go; null: nowhere.
    QObject* videoOutput() const;
    // The index of the lyric line sung at the position now; -1 before the first line or for no lines.
    int lyricLineNow(const LrcLyrics& lyrics) const;

    // ---- Commands
    // Starts `file` with `queue` (empty: the file alone); false when it could not start.
    QCoro::Task<bool> play(MediaFileRef file, std::vector<MediaFileRef> queue);
    // The same, telling a failure from a start that a later one took over.
    QCoro::Task<PlaybackStart> start(MediaFileRef file, std::vector<MediaFileRef> queue);
    // Plays `file` within the queue that plays now.
    QCoro::Task<bool> playFromQueue(MediaFileRef file);
    void togglePlayPause();
    void stop();
    void seek(std::chrono::microseconds position);
    void setSpeed(double value);
    void cyclePlayMode();
    // Whether a move was made.
    bool playNext();
    bool playPrevious();
    // The pictures of the current and every later file go to `output` (a video sink).
    void setVideoOutput(QObject* output);
    // Stops sending pictures to `output` when they still go there.
    void releaseVideoOutput(QObject* output);
    // The lyrics of the lyrics file beside the audio file at `audioPath`; empty when there is none.
    QCoro::Task<LrcLyrics> lyricsFor(std::optional<std::string> audioPath) const;

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<MediaPlaybackService> m_own;
    MediaPlaybackService& m_playback;
};

} // namespace vantrel
