#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "localization/app_localizations.h"
#include "media/media_player.h"
#include "models/media_records.h"
#include "screens/media/player/media_player_palette.h"
#include "utils/owned_task.h"

namespace vantrel {

class MediaFacade;
class MediaPlayerControls;
class PlaybackFacade;
class PlayerButton;
class VideoStage;
class VinylAudioStage;

struct MediaPlayerScreenOptions {
    MediaFileRef file;
    // As the caller gives it; fewer than two files: the queue around the file is chosen at start-up.
    std::vector<MediaFileRef> queue;
    // A close button instead of the back button.
    bool closable = false;
};

// The full player for one audio or video file and its queue: the vinyl stage with lyrics for audio,
// the video stage for everything else, and the transport controls. On the main window it plays
// through the media facade's shared playback (and keeps the mini player's session in step with it);
// standalone, in the detached window, it owns a playback that ends with it. When in-app
// playback fails, the shared form hands the file to the system's application; a notice says so only
// when that fails too (standalone: always).
class MediaPlayerScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayerScreen)

public:
    static constexpr std::chrono::milliseconds kModeHintDuration{1200};
    static constexpr std::chrono::milliseconds kSkipNoticeDuration{1000};
    static constexpr int kTopBarHeight = 56;

    // On the media facade's shared playback.
    MediaPlayerScreen(MediaFacade& media, MediaPlayerScreenOptions options, QWidget* parent = nullptr);
    // Standalone: a playback of its own over `players`, texts in `languageCode`.
    MediaPlayerScreen(MediaPlayerFactory players, std::string_view languageCode, Brightness brightness,
                      MediaPlayerScreenOptions options, QWidget* parent = nullptr);
    ~MediaPlayerScreen() override;

    bool isStandalone() const { return m_standalone; }
    PlaybackFacade& playback() { return *m_playback; }
    const MediaFileRef& file() const { return m_file; }
    // The body in use: the audio stage or the video stage (the other is null), and the controls.
    VinylAudioStage* audioStage() const { return m_audioStage; }
    VideoStage* videoStage() const { return m_videoStage; }
    MediaPlayerControls* controls() const { return m_controls; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    // The look in force: the standalone screen follows its window's, which follows the desktop's.
    void setBrightness(Brightness brightness);

    // What the transport buttons run.
    void skipNext();
    void skipPrevious();
    void cyclePlayMode();
    void showQueueSheet();

Q_SIGNALS:
    // The close or back button was pressed; the host decides what closing means.
    void closeRequested();
    // The start-up has ended, whichever way.
    void bootstrapped();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MediaPlayerScreen(MediaFacade* media, std::unique_ptr<PlaybackFacade> ownPlayback, std::string_view languageCode,
                      Brightness brightness, MediaPlayerScreenOptions options, QWidget* parent);
    OwnedTask<> bootstrap();
    OwnedTask<> handOver(MediaFileRef resolved, std::vector<MediaFileRef> queue);
    void onPlaybackChanged();
    void onStateChanged();
    const MediaFileRef& shownFile() const;
    void rebuild();
    void buildTopBar();
    void refreshFavorite();
    OwnedTask<> toggleFavorite();
    void close();
    void notice(TextKey key, std::chrono::milliseconds duration);

    QPointer<MediaFacade> m_media;
    bool m_standalone;
    std::unique_ptr<PlaybackFacade> m_ownPlayback;
    PlaybackFacade* m_playback;
    MediaFileRef m_file;
    std::vector<MediaFileRef> m_queue;
    bool m_closable;
    AppLocalizations m_texts;
    Brightness m_brightness;
    MediaPlayerPalette m_palette;
    bool m_bootstrapStarted = false;
    bool m_bodyIsAudio = false;
    QWidget* m_body = nullptr;
    VinylAudioStage* m_audioStage = nullptr;
    VideoStage* m_videoStage = nullptr;
    MediaPlayerControls* m_controls = nullptr;
    QWidget* m_topBar = nullptr;
    PlayerButton* m_favorite = nullptr;
    // Last, so it ends first: the screen's coroutines stop before anything they touch goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel
