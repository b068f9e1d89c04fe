/*
 * Puts one interface over a playback service that is either shared with the application or owned
 * by the facade. Both constructors bind the same reference, so the reads and commands work alike
 * in either case and the service stays the single holder of the playback state. The service's
 * change signal is relayed to the views, which then read again. Ownership matters only at the end:
 * the destructor disposes of an owned service and leaves a shared one running.
 */
#include "app/facades/playback_facade.h"

#include <utility>

#include "media/lrc_parser.h"
#include "media/media_playback_service.h"

namespace vantrel {

PlaybackFacade::PlaybackFacade(MediaPlaybackService& shared, QObject* parent) : QObject(parent), m_playback(shared) {
    connect(&m_playback, &MediaPlaybackService::changed, this, &PlaybackFacade::changed);
}

// The owned service has to be built before the reference is bound to it. This holds because the
// header declares m_own before m_playback, and members are initialised in declaration order.
PlaybackFacade::PlaybackFacade(MediaPlayerFactory players, QObject* parent)
    : QObject(parent), m_own(std::make_unique<MediaPlaybackService>(std::move(players))), m_playback(*m_own) {
    connect(&m_playback, &MediaPlaybackService::changed, this, &PlaybackFacade::changed);
}

// A service of the facade's own stops with it; the shared one plays on.
PlaybackFacade::~PlaybackFacade() {
    // Comes first so that a change announced while the service is being disposed of does not reach
    // a facade, or its views, in the middle of destruction.
    disconnect(&m_playback, nullptr, this, nullptr);
    if (m_own) {
        m_own->dispose();
    }
}

const std::optional<MediaFileRef>& PlaybackFacade::current() const { return m_playback.current(); }

const std::vector<MediaFileRef>& PlaybackFacade::queue() const { return m_playback.queue(); }

bool PlaybackFacade::isLoading() const { return m_playback.isLoading(); }

const std::optional<std::string>& PlaybackFacade::playbackError() const { return m_playback.playbackError(); }

// Both parts are needed: an error left without a current file does not count, as there would be no
// file to hand over.
bool PlaybackFacade::startFailed() const {
    return current() && playbackError();
}

double PlaybackFacade::speed() const { return m_playback.speed(); }

MediaPlayMode PlaybackFacade::playMode() const { return m_playback.playMode(); }

bool PlaybackFacade::isPlaying() const { return m_playback.isPlaying(); }

std::chrono::microseconds PlaybackFacade::position() const { return m_playback.position(); }

std::chrono::microseconds PlaybackFacade::duration() const { return m_playback.duration(); }

double PlaybackFacade::progress() const { return m_playback.progress(); }

QObject* PlaybackFacade::videoOutput() const { return m_playback.videoOutput(); }

int PlaybackFacade::lyricLineNow(const LrcLyrics& lyrics) const {
    return lrc_parser::indexForPosition(lyrics.lines, m_playback.position());
}

QCoro::Task<bool> PlaybackFacade::play(MediaFileRef file, std::vector<MediaFileRef> queue) {
    return m_playback.play(std::move(file), std::move(queue));
}

QCoro::Task<PlaybackStart> PlaybackFacade::start(MediaFileRef file, std::vector<MediaFileRef> queue) {
    return m_playback.start(std::move(file), std::move(queue));
}

// Reads the queue at the moment of the call and hands it back to the service, so the file changes
// but the list around it stays.
QCoro::Task<bool> PlaybackFacade::playFromQueue(MediaFileRef file) { return m_playback.play(std::move(file), queue()); }

void PlaybackFacade::togglePlayPause() { m_playback.togglePlayPause(); }

void PlaybackFacade::stop() { m_playback.stop(); }

void PlaybackFacade::seek(std::chrono::microseconds position) { m_playback.seek(position); }

void PlaybackFacade::setSpeed(double value) { m_playback.setSpeed(value); }

void PlaybackFacade::cyclePlayMode() { m_playback.cyclePlayMode(); }

bool PlaybackFacade::playNext() { return m_playback.playNext(); }

bool PlaybackFacade::playPrevious() { return m_playback.playPrevious(); }

void PlaybackFacade::setVideoOutput(QObject* output) { m_playback.setVideoOutput(output); }

// The comparison protects a newer view. If view A set its output, view B then set its own, and A
// lets go last, the outputs differ and B keeps its pictures.
void PlaybackFacade::releaseVideoOutput(QObject* output) {
    if (m_playback.videoOutput() == output) {
        m_playback.setVideoOutput(nullptr);
    }
}

// Independent of the playback service: the lyrics depend on the given path alone, so they can be
// loaded for a file that is not playing.
QCoro::Task<LrcLyrics> PlaybackFacade::lyricsFor(std::optional<std::string> audioPath) const {
    return lrc_parser::loadForAudioPath(std::move(audioPath));
}

} // namespace vantrel
