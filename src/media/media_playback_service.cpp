/*
 * Runs playback as a coroutine that checks the file, takes over the queue, lets go of the old
 * player, creates a new one and waits for it to open. Moves through the queue, and a resume that
 * finds no player, go through startPlay, which leaves the start running in the task lifetime. A
 * generation counter, raised both by releasePlayer and by start, tells a waiting start that it has
 * been replaced. m_shouldResume records that playback is wanted, separately from whether the
 * player is running, and the app's return and the ad notes depend on it.
 */
#include "media/media_playback_service.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "models/media_format_utils.h"

Q_LOGGING_CATEGORY(lcPlayback, "vantrel.media.playback")

namespace vantrel {

namespace {

// Matches the exact lower-case prefixes; start treats any other path as a local file and checks
// that it exists.
bool isNetworkAddress(const std::string& path) { return path.starts_with("http://") || path.starts_with("https://"); }

std::optional<std::size_t> indexById(const std::vector<MediaFileRef>& files, const std::string& id) {
    const auto found = std::find_if(files.begin(), files.end(), [&id](const MediaFileRef& f) { return f.id == id; });
    if (found == files.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - files.begin());
}

// A player is deleted on a later turn of the event loop: the service may let go of it from inside one
// of the player's own signals (the end of a file starts the next one).
std::shared_ptr<MediaPlayer> sharedPlayer(std::unique_ptr<MediaPlayer> player) {
    // The pointer must not be null: a shared_ptr with its own deleter calls it for a null pointer
    // too, so start checks the factory's result first.
    return std::shared_ptr<MediaPlayer>(player.release(), [](MediaPlayer* p) { p->deleteLater(); });
}

} // namespace

MediaPlaybackService::MediaPlaybackService(MediaPlayerFactory players, std::optional<std::uint32_t> shuffleSeed,
                                           QObject* parent)
    : QObject(parent), m_players(std::move(players)), m_random(shuffleSeed ? *shuffleSeed : std::random_device{}()) {}

MediaPlaybackService::~MediaPlaybackService() { dispose(); }

OwnedTask<bool> MediaPlaybackService::play(MediaFileRef file, std::vector<MediaFileRef> queue) {
    // An overtaken start counts as false here, the same as a failed one.
    co_return co_await start(std::move(file), std::move(queue)) == PlaybackStart::started;
}

OwnedTask<PlaybackStart> MediaPlaybackService::start(MediaFileRef file, std::vector<MediaFileRef> queue) {
    if (m_disposed) {
        co_return PlaybackStart::failed;
    }
    const std::string path = file.localPath.value_or(std::string());
    // Rejected before anything but the error changes, so the current file, its queue and its
    // player stay as they were.
    if (path.empty() || path.starts_with("content://")) {
        qCWarning(lcPlayback) << "no playable path for" << QString::fromStdString(file.id);
        m_playbackError = std::string(kErrorUnavailable);
        Q_EMIT changed();
        co_return PlaybackStart::failed;
    }
    const bool network = isNetworkAddress(path);
    if (!network && !QFileInfo::exists(QString::fromStdString(path))) {
        qCWarning(lcPlayback) << "file to play is missing:" << QString::fromStdString(path);
        m_playbackError = std::string(kErrorMissing);
        m_current = std::move(file);
        Q_EMIT changed();
        co_return PlaybackStart::failed;
    }

    MediaFileRef playable = normalizedPlayableRef(file);
    if (queue.empty()) {
        queue.push_back(playable);
    }
    // Must be stored before resyncShuffle, which compares the shuffled order with m_queue.
    m_queue = std::move(queue);
    if (m_playMode == MediaPlayMode::listShuffle) {
        // Runs while `current` is still the previous file, so a rebuild puts that one first.
        resyncShuffle(playable);
    }
    releasePlayer();
    m_current = std::move(playable);
    m_playbackError.reset();
    m_isLoading = true;
    Q_EMIT changed();

    // Taken after releasePlayer has raised the counter itself. If the counter was 4, the release
    // makes it 5 and this start holds 6; a stop during the wait makes it 7, and the check after
    // the wait sees that 6 is out of date.
    const std::uint64_t generation = ++m_startGeneration;
    std::unique_ptr<MediaPlayer> created = m_players ? m_players(MediaSource{path, network}) : nullptr;
    std::optional<std::string> error;
    if (!created) {
        error = "no audio and video player is available";
    } else {
        // This local reference keeps the player alive across the wait, even when a stop or a later
        // start resets m_player meanwhile.
        const std::shared_ptr<MediaPlayer> player = sharedPlayer(std::move(created));
        // Set before the player has opened, so that releasePlayer and setVideoOutput reach it
        // during the wait. m_isLoading is what keeps resume and setSpeed from using it too early.
        m_player = player;
        player->setVideoOutput(m_videoOutput.data());
        connect(player.get(), &MediaPlayer::changed, this, &MediaPlaybackService::changed);
        connect(player.get(), &MediaPlayer::ended, this, [this] {
            Q_EMIT ended();
            // With nothing to move to, playback is no longer wanted; otherwise returning to the
            // app would start the finished file again.
            if (!playNext()) {
                m_shouldResume = false;
                Q_EMIT changed();
            }
        });
        error = co_await player->initialize();
        if (generation != m_startGeneration) {
            // A later start or stop took over; the player was let go there.
            co_return PlaybackStart::overtaken;
        }
        if (!error) {
            player->setSpeed(std::clamp(m_speed, kMinSpeed, kMaxSpeed));
            player->play();
            m_shouldResume = true;
            m_isLoading = false;
            Q_EMIT changed();
            co_return PlaybackStart::started;
        }
    }
    // Reached with an error in both cases: no player was created, or the player reported one while
    // opening.
    qCWarning(lcPlayback) << "cannot play" << QString::fromStdString(path) << ":" << QString::fromStdString(*error);
    m_playbackError = std::move(error);
    m_isLoading = false;
    releasePlayer();
    Q_EMIT changed();
    co_return PlaybackStart::failed;
}

void MediaPlaybackService::resume() {
    m_shouldResume = true;
    // While a file loads, the running start calls play itself once the player has opened.
    if (!m_current || m_isLoading) {
        return;
    }
    if (m_player) {
        m_player->play();
        Q_EMIT changed();
        return;
    }
    // No player is left, for example after a failed open, so the file goes through a complete new
    // start.
    startPlay(*m_current);
}

void MediaPlaybackService::pause() {
    m_shouldResume = false;
    if (m_player) {
        m_player->pause();
    }
    Q_EMIT changed();
}

void MediaPlaybackService::togglePlayPause() {
    if (isPlaying()) {
        pause();
    } else {
        resume();
    }
}

void MediaPlaybackService::stop() {
    m_shouldResume = false;
    // Cleared so that an ad dismissed after the stop does not call resume.
    m_pausedForAd = false;
    releasePlayer();
    m_current.reset();
    m_queue.clear();
    m_playbackError.reset();
    m_isLoading = false;
    Q_EMIT changed();
}

void MediaPlaybackService::seek(std::chrono::microseconds position) {
    if (m_player) {
        m_player->seek(position);
    }
}

void MediaPlaybackService::setSpeed(double value) {
    // Every comparison with NaN is false, so clamp would let it through into m_speed.
    if (std::isnan(value)) {
        return;
    }
    m_speed = std::clamp(value, kMinSpeed, kMaxSpeed);
    // A speed chosen during loading is only stored; start applies it once the player has opened.
    if (m_player && !m_isLoading) {
        m_player->setSpeed(m_speed);
    }
    Q_EMIT changed();
}

void MediaPlaybackService::setVideoOutput(QObject* output) {
    m_videoOutput = output;
    if (m_player) {
        m_player->setVideoOutput(output);
    }
}

void MediaPlaybackService::setPlayMode(MediaPlayMode mode) {
    // Choosing shuffle again keeps the order in use instead of drawing a new one.
    if (mode == m_playMode) {
        return;
    }
    m_playMode = mode;
    if (mode == MediaPlayMode::listShuffle) {
        rebuildShuffle();
    }
    Q_EMIT changed();
}

void MediaPlaybackService::cyclePlayMode() {
    switch (m_playMode) {
    case MediaPlayMode::singleLoop:
        setPlayMode(MediaPlayMode::listSequential);
        break;
    case MediaPlayMode::listSequential:
        setPlayMode(MediaPlayMode::listShuffle);
        break;
    case MediaPlayMode::listShuffle:
        setPlayMode(MediaPlayMode::singleLoop);
        break;
    }
}

void MediaPlaybackService::updateQueue(std::vector<MediaFileRef> files) {
    if (files.empty()) {
        return;
    }
    m_queue = std::move(files);
    // Without a current file there is no place to find; the next start in shuffle mode compares
    // the order with its queue anyway.
    if (m_playMode == MediaPlayMode::listShuffle && m_current) {
        resyncShuffle(*m_current);
    }
    Q_EMIT changed();
}

bool MediaPlaybackService::playNext() {
    if (!m_current || m_queue.empty()) {
        return false;
    }
    switch (m_playMode) {
    case MediaPlayMode::singleLoop:
        restartCurrent();
        return true;
    case MediaPlayMode::listShuffle:
        if (m_shuffledQueue.empty()) {
            rebuildShuffle();
        }
        // Adding on the left avoids size() - 1, which would wrap around for an empty list. With 3
        // files, position 1 moves on to 2, and position 2 ends the list without wrapping to the
        // front.
        if (m_shufflePosition + 1 >= m_shuffledQueue.size()) {
            return false;
        }
        ++m_shufflePosition;
        startPlay(m_shuffledQueue[m_shufflePosition]);
        return true;
    case MediaPlayMode::listSequential:
        break;
    }
    const std::optional<std::size_t> index = queueIndexOfCurrent();
    if (!index || *index + 1 >= m_queue.size()) {
        return false;
    }
    startPlay(m_queue[*index + 1]);
    return true;
}

bool MediaPlaybackService::playPrevious() {
    if (!m_current || m_queue.empty()) {
        return false;
    }
    // Exactly 3,000,000 microseconds still goes back a file; one more restarts the current one.
    if (position() > kRestartThreshold || m_playMode == MediaPlayMode::singleLoop) {
        restartCurrent();
        return true;
    }
    if (m_playMode == MediaPlayMode::listShuffle) {
        if (m_shuffledQueue.empty()) {
            rebuildShuffle();
        }
        if (m_shufflePosition == 0) {
            restartCurrent();
            return true;
        }
        --m_shufflePosition;
        startPlay(m_shuffledQueue[m_shufflePosition]);
        return true;
    }
    const std::optional<std::size_t> index = queueIndexOfCurrent();
    if (!index) {
        return false;
    }
    if (*index == 0) {
        restartCurrent();
        return true;
    }
    startPlay(m_queue[*index - 1]);
    return true;
}

QCoro::Task<> MediaPlaybackService::handleAppLifecycle(AppLifecycleState state) {
    // A desktop window going to the background keeps playing, so only the return matters: playback
    // that was wanted but stopped meanwhile starts again.
    if (state == AppLifecycleState::resumed && m_shouldResume && !isPlaying() && !m_pausedForAd) {
        resume();
    }
    co_return;
}

// Pauses nothing; it only remembers that playback was wanted or running, which holds back the
// lifecycle resume until noteAdDismissed.
void MediaPlaybackService::noteAdWillShow() { m_pausedForAd = m_shouldResume || isPlaying(); }

void MediaPlaybackService::noteAdDismissed() {
    if (!m_pausedForAd) {
        return;
    }
    m_pausedForAd = false;
    resume();
}

void MediaPlaybackService::dispose() {
    // The destructor calls this again after an explicit dispose.
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_tasks.end();
    releasePlayer();
}

bool MediaPlaybackService::isPlaying() const { return m_player && m_player->isPlaying(); }

std::chrono::microseconds MediaPlaybackService::position() const {
    return m_player ? m_player->position() : std::chrono::microseconds{0};
}

std::chrono::microseconds MediaPlaybackService::duration() const {
    return m_player ? m_player->duration() : std::chrono::microseconds{0};
}

double MediaPlaybackService::progress() const {
    const auto total = duration();
    // Guards the division while the duration is unknown. At 30 s of 120 s the result is 0.25, and
    // the clamp covers a position beyond the reported duration.
    if (total.count() <= 0) {
        return 0.0;
    }
    return std::clamp(static_cast<double>(position().count()) / static_cast<double>(total.count()), 0.0, 1.0);
}

bool MediaPlaybackService::shouldSuppressAppOpenAd() const { return m_shouldResume || isPlaying() || m_pausedForAd; }

// Both arguments are copies, because the start replaces m_queue and may rebuild the shuffled list
// the file came from. Passing the same queue lets resyncShuffle keep the order and move only the
// position.
void MediaPlaybackService::startPlay(MediaFileRef file) { m_tasks.start(play(std::move(file), m_queue)); }

void MediaPlaybackService::releasePlayer() {
    // Raised even without a player, so any start still waiting is overtaken.
    ++m_startGeneration;
    if (!m_player) {
        return;
    }
    // Disconnected before the pause, so signals from the outgoing player no longer reach this
    // service.
    disconnect(m_player.get(), nullptr, this, nullptr);
    m_player->pause();
    m_player.reset();
}

void MediaPlaybackService::rebuildShuffle() {
    m_shuffledQueue = m_queue;
    m_shufflePosition = 0;
    if (m_shuffledQueue.empty()) {
        return;
    }
    std::shuffle(m_shuffledQueue.begin(), m_shuffledQueue.end(), m_random);
    if (!m_current) {
        return;
    }
    const std::optional<std::size_t> index = indexById(m_shuffledQueue, m_current->id);
    if (index && *index > 0) {
        const auto at = m_shuffledQueue.begin() + static_cast<std::ptrdiff_t>(*index);
        // Moves the current file to the front and shifts those before it by one: C, A, B with A
        // current becomes A, C, B. At position 0, all the other files are then still to come.
        std::rotate(m_shuffledQueue.begin(), at, at + 1);
    }
}

void MediaPlaybackService::resyncShuffle(const MediaFileRef& file) {
    // Compares by id and ignores order, so a merely re-sorted queue keeps its shuffle.
    const bool sameFiles =
        m_queue.size() == m_shuffledQueue.size() &&
        std::all_of(m_queue.begin(), m_queue.end(),
                    [this](const MediaFileRef& queued) { return indexById(m_shuffledQueue, queued.id).has_value(); });
    if (!sameFiles) {
        rebuildShuffle();
    }
    // After a rebuild to A, C, B during a start of C, the position becomes 1 and B comes next. A
    // file that is not in the list leaves the position as it is.
    if (const std::optional<std::size_t> index = indexById(m_shuffledQueue, file.id)) {
        m_shufflePosition = *index;
    }
}

std::optional<std::size_t> MediaPlaybackService::queueIndexOfCurrent() const {
    return m_current ? indexById(m_queue, m_current->id) : std::nullopt;
}

void MediaPlaybackService::restartCurrent() {
    // Does nothing without a player; resume then starts the file anew.
    seek(std::chrono::microseconds{0});
    resume();
}

} // namespace vantrel
