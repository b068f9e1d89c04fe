#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "media/media_player.h"
#include "media/playback_port.h"
#include "media/playback_start.h"
#include "models/media_play_mode.h"
#include "models/media_records.h"
#include "utils/owned_task.h"

namespace vantrel {

// Plays one library file at a time through the platform's player, keeps the play queue and the play
// mode, and moves to the next or previous file. Views listen to `changed` and read the state again.
//
// Starts may overlap (a resume from the desktop's media keys while a start runs): every start counts
// as a new generation, and a start that finishes after a later one began gives its player up, so the
// file asked for last is the one that plays.
class MediaPlaybackService final : public QObject, public PlaybackPort {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlaybackService)

public:
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 2.0;
    // playPrevious within this much of the start goes to the previous file; later it restarts.
    static constexpr std::chrono::microseconds kRestartThreshold{3'000'000};
    static constexpr std::string_view kErrorUnavailable = "unavailable";
    static constexpr std::string_view kErrorMissing = "missing";

    // `players` null: no player exists here and every start fails. `shuffleSeed` fixes the shuffle
    // for tests; by default it is random.
    explicit MediaPlaybackService(MediaPlayerFactory players, std::optional<std::uint32_t> shuffleSeed = {},
                                  QObject* parent = nullptr);
    ~MediaPlaybackService() override;

    // Starts `file` with `queue` (empty: the file alone). `failed` with `playbackError` set when the
    // file has no usable path, is missing, or the player fails to open it; after a player's failure the
    // file and its queue stay current, so the queue still moves on from it.
    OwnedTask<PlaybackStart> start(MediaFileRef file, std::vector<MediaFileRef> queue);
    // The same, true only when the file started.
    OwnedTask<bool> play(MediaFileRef file, std::vector<MediaFileRef> queue);
    // Playback is wanted: a paused player continues where it stopped, otherwise the current file
    // starts again.
    void resume();
    void pause();
    void togglePlayPause();
    void stop() override;
    void seek(std::chrono::microseconds position);
    // Clamped to 0.5..2.0; applied to the running player and to every later start.
    void setSpeed(double value);
    void setPlayMode(MediaPlayMode mode);
    void cyclePlayMode();
    // Where the pictures of the current and every later player go; null: nowhere.
    void setVideoOutput(QObject* output);
    QObject* videoOutput() const { return m_videoOutput.data(); }
    // An empty list is ignored.
    void updateQueue(std::vector<MediaFileRef> files);
    // Whether a move was made (the start itself runs on unawaited).
    bool playNext();
    bool playPrevious();

    QCoro::Task<> handleAppLifecycle(AppLifecycleState state) override;
    void noteAdWillShow() override;
    void noteAdDismissed() override;
    void dispose() override;

    const std::optional<MediaFileRef>& current() const { return m_current; }
    const std::vector<MediaFileRef>& queue() const { return m_queue; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& playbackError() const { return m_playbackError; }
    double speed() const { return m_speed; }
    MediaPlayMode playMode() const { return m_playMode; }
    bool isPlaying() const;
    std::chrono::microseconds position() const;
    std::chrono::microseconds duration() const;
    // 0..1; 0 while the duration is unknown.
    double progress() const;
    bool shouldSuppressAppOpenAd() const;
    // The shuffled play order and the current file's place in it.
    const std::vector<MediaFileRef>& shuffledQueue() const { return m_shuffledQueue; }
    std::size_t shufflePosition() const { return m_shufflePosition; }

    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    void changed();
    // The current file played to its end.
    void ended();

private:
    void startPlay(MediaFileRef file);
    void releasePlayer();
    void rebuildShuffle();
    void resyncShuffle(const MediaFileRef& file);
    std::optional<std::size_t> queueIndexOfCurrent() const;
    void restartCurrent();

    MediaPlayerFactory m_players;
    QPointer<QObject> m_videoOutput;
    std::shared_ptr<MediaPlayer> m_player;
    std::optional<MediaFileRef> m_current;
    std::vector<MediaFileRef> m_queue;
    bool m_isLoading = false;
    std::optional<std::string> m_playbackError;
    double m_speed = 1.0;
    MediaPlayMode m_playMode = MediaPlayMode::listSequential;
    bool m_shouldResume = false;
    bool m_pausedForAd = false;
    std::mt19937 m_random;
    std::vector<MediaFileRef> m_shuffledQueue;
    std::size_t m_shufflePosition = 0;
    std::uint64_t m_startGeneration = 0;
    bool m_disposed = false;
    // Last, so it ends first (or at dispose): a start that waits for its player stops with it.
    TaskLifetime m_tasks;
};

} // namespace vantrel
