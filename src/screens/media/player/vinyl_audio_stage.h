#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "localization/app_localizations.h"
#include "models/media_records.h"
#include "screens/media/player/media_player_palette.h"
#include "utils/owned_task.h"

class QLabel;
class QStackedLayout;

namespace vantrel {

class DesktopShellElidedLabel;
class ElidedText;
class MediaFacade;
class LyricsView;
class PlaybackFacade;
class VinylDisc;

// The audio stage of the player: the record player (or, after a tap, the synchronised lyrics of the
// .lrc file beside the audio) and the track's title under it. It follows playback: the
// disc turns and the arm lies on the record while the track plays, and the highlighted lyric line
// follows the position.
class VinylAudioStage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VinylAudioStage)

public:
    static constexpr int kCrossFadeMs = 320;

    struct Title {
        QString title;
        QString subtitle;
    };
    // "Artist - Title.mp3" gives "Artist" and "Title.mp3"; a name without " - ", or one that begins
    // with it, is all title.
    static Title splitTitle(const QString& displayName);

    // `media` null: the standalone player, whose files are read as given.
    VinylAudioStage(PlaybackFacade& playback, MediaFacade* media, MediaFileRef file,
                    const MediaPlayerPalette& palette, const AppLocalizations& texts, QWidget* parent = nullptr);

    // Another id loads that file's lyrics (unless its local path is the one loaded).
    void setFile(MediaFileRef file);
    void toggleLyrics();
    bool lyricsShown() const { return m_lyricsShown; }
    VinylDisc* disc() const { return m_disc; }
    LyricsView* lyrics() const { return m_lyrics; }
    // The local path whose lyrics were loaded last.
    const std::optional<std::string>& loadedPath() const { return m_loadedPath; }
    const TaskLifetime& taskLifetime() const { return m_tasks; }

Q_SIGNALS:
    // The lyrics of a file finished loading (the lines may be empty).
    void lyricsLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLabelImage();
    void followPlayback();
    OwnedTask<> loadLyrics();
    void showPage(QWidget* page);

    PlaybackFacade& m_playback;
    QPointer<MediaFacade> m_media;
    MediaFileRef m_file;
    AppLocalizations m_texts;
    bool m_lyricsShown = false;
    std::optional<std::string> m_loadedPath;
    QWidget* m_area;
    QStackedLayout* m_pages;
    VinylDisc* m_disc;
    LyricsView* m_lyrics;
    ElidedText* m_title;
    DesktopShellElidedLabel* m_subtitle;
    QLabel* m_hint;
    // Last, so it ends first: the lyrics load stops before anything it touches goes.
    TaskLifetime m_tasks;
};

} // namespace vantrel
