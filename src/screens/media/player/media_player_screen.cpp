/*
 * Joins a playback to the widgets that show it. The constructors choose a shared or an owned
 * playback and build the body; the first show starts bootstrap(), which finds a readable file and
 * a queue and starts playing. From then on the playback's change signal drives the screen:
 * onPlaybackChanged() refreshes the controls, or rebuilds everything when the file shown switches
 * between audio and another kind. Button presses go back to the playback, some by way of methods
 * that add a notice. The facade is held weakly, so code resuming after a wait checks it again.
 */
#include "screens/media/player/media_player_screen.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "app/facades/playback_facade.h"
#include "screens/media/file_actions/file_action_menu.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/media_text.h"
#include "screens/media/player/media_player_controls.h"
#include "screens/media/player/player_button.h"
#include "screens/media/player/queue_sheet.h"
#include "screens/media/player/video_stage.h"
#include "screens/media/player/vinyl_audio_stage.h"
#include "screens/media/playlist_picker_sheet.h"
#include "widgets/notice.h"

namespace vantrel {

namespace {

constexpr QRgb kFavoriteRed = 0xFFFF2D55;
// Three seconds, in microseconds to match position(). skipPrevious() tests for more than this, so
// exactly 3 s still counts as the start.
constexpr std::chrono::microseconds kRestartWindow{3'000'000};

// The controls over the video, on a backdrop that fades in from the top when the chrome is plain.
class VideoControlsBackdrop final : public QWidget {
public:
    // Copies the palette, so it keeps its look until rebuild() replaces the whole body.
    VideoControlsBackdrop(const MediaPlayerPalette& palette, QWidget* parent) : QWidget(parent), m_palette(palette) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_palette.floatingChrome) {
            return;
        }
        QPainter painter(this);
        QLinearGradient backdrop(0, 0, 0, height());
        backdrop.setColorAt(0, m_palette.controlsBackdrop[0]);
        backdrop.setColorAt(0.4, m_palette.controlsBackdrop[1]);
        backdrop.setColorAt(1, m_palette.controlsBackdrop[2]);
        painter.fillRect(rect(), backdrop);
    }

private:
    MediaPlayerPalette m_palette;
};

// The video stage filling the body with the controls at its bottom.
class VideoBody final : public QWidget {
public:
    // Takes over both widgets as children, so deleting the body deletes the stage and the controls
    // with it.
    VideoBody(VideoStage* stage, QWidget* controls, QWidget* parent) : QWidget(parent), m_stage(stage), m_controls(controls) {
        m_stage->setParent(this);
        m_controls->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_stage->setGeometry(rect());
        // Adds 40px to the height the controls ask for and pins the strip to the bottom: with a
        // hint of 180 in a body 600 high, it is 220 high and starts at y = 380, over the stage.
        const int controlsHeight = m_controls->sizeHint().height() + 40;
        m_controls->setGeometry(0, height() - controlsHeight, width(), controlsHeight);
        // The stage covers the whole body, so the controls must be on top of it to be seen and
        // clicked.
        m_controls->raise();
    }

private:
    VideoStage* m_stage;
    QWidget* m_controls;
};

} // namespace

MediaPlayerScreen::MediaPlayerScreen(MediaFacade& media, MediaPlayerScreenOptions options, QWidget* parent)
    : MediaPlayerScreen(&media, nullptr, media.languageCode(),
                        media.effectiveBrightness(), std::move(options), parent) {}

MediaPlayerScreen::MediaPlayerScreen(MediaPlayerFactory players, std::string_view languageCode, Brightness brightness,
                                     MediaPlayerScreenOptions options, QWidget* parent)
    : MediaPlayerScreen(nullptr, std::make_unique<PlaybackFacade>(std::move(players)), languageCode, brightness,
                        std::move(options), parent) {}

MediaPlayerScreen::MediaPlayerScreen(MediaFacade* media, std::unique_ptr<PlaybackFacade> ownPlayback,
                                     std::string_view languageCode, Brightness brightness,
                                     MediaPlayerScreenOptions options, QWidget* parent)
    : QWidget(parent), m_media(media), m_standalone(media == nullptr), m_ownPlayback(std::move(ownPlayback)),
      m_playback(m_ownPlayback ? m_ownPlayback.get() : &media->player()), m_file(std::move(options.file)),
      m_queue(std::move(options.queue)), m_closable(options.closable),
      m_texts(AppLocalizations::forLanguageCode(languageCode)), m_brightness(brightness) {
    // Either the facade or an own playback comes in, not both. The initialisers use that:
    // m_playback points into m_ownPlayback when there is one, which needs m_ownPlayback declared
    // first, and otherwise to the facade's player. m_standalone is recorded now because m_media
    // can turn null later, and that must not make a shared screen look standalone.
    setObjectName("mediaPlayerScreen");
    connect(m_playback, &PlaybackFacade::changed, this, &MediaPlayerScreen::onPlaybackChanged);
    if (m_media) {
        connect(m_media.data(), &MediaFacade::changed, this, &MediaPlayerScreen::onStateChanged);
    }
    // Last, since it reads the playback, texts and brightness set above. A shared playback may
    // already have a current file, and that one decides the first body.
    rebuild();
}

// A standalone screen's playback stops with it; the shared one plays on under the mini player.
MediaPlayerScreen::~MediaPlayerScreen() {
    // Comes first, so that a change signalled during the teardown cannot reach onPlaybackChanged()
    // and build a new body on a dying screen.
    disconnect(m_playback, nullptr, this, nullptr);
    // The stages let go of playback before a playback of the screen's own goes.
    delete m_body;
}

const MediaFileRef& MediaPlayerScreen::shownFile() const {
    // The playback's current file wins, as Next or the queue may have moved on from m_file; m_file
    // serves until there is one.
    return m_playback->current() ? *m_playback->current() : m_file;
}

// The start-up runs after the first frame, once.
void MediaPlayerScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the screen is hidden and shown, so the flag keeps playback
    // from being started anew.
    if (!m_bootstrapStarted) {
        m_bootstrapStarted = true;
        // With `this` as context the timer is dropped if the screen goes first, and m_tasks ties
        // the coroutine to the screen's lifetime.
        QTimer::singleShot(0, this, [this] { m_tasks.start(bootstrap()); });
    }
}

OwnedTask<> MediaPlayerScreen::bootstrap() {
    MediaFileRef resolved = m_file;
    if (m_media) {
        std::optional<MediaFileRef> readable = co_await m_media->resolveReadableMediaFile(m_file);
        // The facade may have gone during the wait; the QPointer is null then, and nothing below
        // may use it.
        if (!m_media) {
            co_return;
        }
        // Without a readable version the file goes on as it was given, and start() decides whether
        // it plays.
        if (readable) {
            resolved = std::move(*readable);
        }
    }
    std::vector<MediaFileRef> queue = m_queue;
    // A queue of two or more is used as given. One of none or one is replaced: by the facade's
    // queue around the file, or, without a facade, by the file alone.
    if (queue.size() < 2) {
        queue = m_media ? m_media->playableQueueAround(resolved) : std::vector<MediaFileRef>{resolved};
    }
    // The outcome decides who reports to the mini player: this method after a start, the change
    // notifications when overtaken, handOver() after a failure.
    switch (co_await m_playback->start(resolved, queue)) {
    case PlaybackStart::started:
        if (m_media) {
            // Asks the playback what is current, with the resolved file as the fallback, so the
            // session names what is really loaded.
            const MediaFileRef current = m_playback->current().value_or(resolved);
            m_media->setMiniPlayerSession(current, m_playback->isPlaying(), queue);
        }
        break;
    case PlaybackStart::overtaken:
        // Next, or a queue row, was pressed while the file opened: what was asked for last plays, and
        // the mini player follows it through the playback's notifications.
        break;
    case PlaybackStart::failed:
        co_await handOver(resolved, queue);
        break;
    }
    // Also reached when handOver() returns early, since its co_return ends only its own coroutine.
    Q_EMIT bootstrapped();
}

// In-app playback failed. The shared playback keeps the file and its queue (Next still moves on and
// the queue sheet lists them); the system's application opens the file, and the mini player holds it.
OwnedTask<> MediaPlayerScreen::handOver(MediaFileRef resolved, std::vector<MediaFileRef> queue) {
    if (m_media) {
        // The system's application gets the file as the caller named it, while the session below
        // holds the resolved one.
        const bool opened = co_await m_media->openMediaFilePath(m_file);
        if (!m_media) {
            co_return;
        }
        // Set even if opening failed, so the mini player has the file either way; `opened` takes
        // the place that isPlaying() has in the other calls.
        m_media->setMiniPlayerSession(std::move(resolved), opened, std::move(queue));
        if (opened) {
            co_return;
        }
    }
    notice(TextKey::cannotOpenFile, kNoticeDuration);
}

void MediaPlayerScreen::onPlaybackChanged() {
    // Done before the body is looked at, because the rebuild below returns early and the session
    // would miss this change. With no current file the session is left alone.
    if (m_media && m_playback->current()) {
        m_media->setMiniPlayerSession(*m_playback->current(), m_playback->isPlaying(),
                                                       m_playback->queue());
    }
    const bool audio = shownFile().kind == MediaFileKind::audio;
    // Audio and video need different stages and palettes, so a change of kind replaces the whole
    // body. rebuild() refreshes the new controls itself, which is why nothing follows it here.
    if (audio != m_bodyIsAudio) {
        rebuild();
        return;
    }
    // Null while the video stage is shown; within audio, a new track only needs its file passed
    // on.
    if (m_audioStage) {
        m_audioStage->setFile(shownFile());
    }
    m_controls->refresh(*m_playback);
}

void MediaPlayerScreen::onStateChanged() {
    if (!m_media) {
        return;
    }
    // Compares the codes of the loaded texts, not the raw language code, so two codes that lead to
    // the same texts cause no rebuild. Colours and texts are fixed when widgets are made, hence
    // the full rebuild on a difference.
    if (m_media->effectiveBrightness() != m_brightness ||
        m_texts.code() != AppLocalizations::forLanguageCode(m_media->languageCode()).code()) {
        m_brightness = m_media->effectiveBrightness();
        m_texts = AppLocalizations::forLanguageCode(m_media->languageCode());
        rebuild();
        return;
    }
    // The signal does not say what changed, so the favourite mark is read again on the remaining
    // changes.
    refreshFavorite();
}

void MediaPlayerScreen::setBrightness(Brightness brightness) {
    // An unchanged brightness keeps the body, and with it the stage and any drag in progress.
    if (brightness != m_brightness) {
        m_brightness = brightness;
        rebuild();
    }
}

// The body for the kind of the file shown, its controls and the top bar over it, in the palette of
// the theme now in force.
void MediaPlayerScreen::rebuild() {
    // Stored first: the palette depends on it, and onPlaybackChanged() compares against it to
    // notice the next change of kind.
    m_bodyIsAudio = shownFile().kind == MediaFileKind::audio;
    m_palette = MediaPlayerPalette::of(m_brightness, !m_bodyIsAudio);
    // Takes the old stage and controls with it as its children, so the pointers to them are stale
    // from here until they are reset or replaced.
    delete m_body;
    m_audioStage = nullptr;
    m_videoStage = nullptr;
    // Made without a parent; the layout it is added to below gives it one.
    m_controls = new MediaPlayerControls(m_palette, m_texts);
    // Play or pause, speed and seeking go straight to the playback. Mode, previous and next pass
    // through the screen, which may have to explain the outcome in a notice.
    connect(m_controls, &MediaPlayerControls::playModeClicked, this, &MediaPlayerScreen::cyclePlayMode);
    connect(m_controls, &MediaPlayerControls::previousClicked, this, &MediaPlayerScreen::skipPrevious);
    connect(m_controls, &MediaPlayerControls::playPauseClicked, m_playback, &PlaybackFacade::togglePlayPause);
    connect(m_controls, &MediaPlayerControls::nextClicked, this, &MediaPlayerScreen::skipNext);
    connect(m_controls, &MediaPlayerControls::queueClicked, this, &MediaPlayerScreen::showQueueSheet);
    connect(m_controls, &MediaPlayerControls::speedChosen, m_playback, &PlaybackFacade::setSpeed);
    connect(m_controls, &MediaPlayerControls::seekRequested, m_playback,
            [this](std::chrono::milliseconds position) { m_playback->seek(position); });
    if (m_bodyIsAudio) {
        m_body = new QWidget(this);
        auto* column = new QVBoxLayout(m_body);
        // Keeps the audio stage clear of the top bar; the video stage has no such margin and runs
        // beneath it.
        column->setContentsMargins(0, kTopBarHeight, 0, 0);
        column->setSpacing(0);
        // The facade pointer is null on a standalone screen.
        m_audioStage = new VinylAudioStage(*m_playback, m_media.data(), shownFile(), m_palette, m_texts, m_body);
        column->addWidget(m_audioStage, 1);
        column->addWidget(m_controls);
    } else {
        m_videoStage =
            new VideoStage(*m_playback, m_palette, qText(m_texts, TextKey::mediaPlayerFallbackHint));
        // Starts without a parent, like the stage above; VideoBody adopts both.
        auto* backdrop = new VideoControlsBackdrop(m_palette, nullptr);
        auto* backdropLayout = new QVBoxLayout(backdrop);
        backdropLayout->setContentsMargins(0, 32, 0, 0);
        backdropLayout->addWidget(m_controls);
        m_body = new VideoBody(m_videoStage, backdrop, this);
    }
    // The body is in no layout, so its size is set here and again in resizeEvent().
    m_body->setGeometry(rect());
    // Needed because a child made while its parent is already visible stays hidden until shown.
    m_body->show();
    // New controls start at 00:00 and 1.0x; this puts the real state in without waiting for the
    // next notification.
    m_controls->refresh(*m_playback);
    // Follows the body, since a new child is stacked on top and would cover an older bar.
    buildTopBar();
    // The screen paints its own background from the palette, so a new palette needs a repaint here
    // as well.
    update();
}

void MediaPlayerScreen::buildTopBar() {
    delete m_topBar;
    // The button was a child of the bar just deleted; left set, refreshFavorite() would reach into
    // freed memory.
    m_favorite = nullptr;
    m_topBar = new QWidget(this);
    m_topBar->setObjectName("playerTopBar");
    auto* row = new QHBoxLayout(m_topBar);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(4);
    const bool floating = m_palette.floatingChrome;
    const int side = floating ? 40 : 40;
    const QColor fill = floating ? m_palette.floatingFill : QColor();
    const QColor border = floating ? m_palette.floatingBorder : QColor(Qt::transparent);
    auto* leading = new PlayerButton(m_closable ? QStringLiteral("close") : QStringLiteral("arrow_back"), side, 22, m_topBar);
    leading->setObjectName(m_closable ? "playerClose" : "playerBack");
    if (m_closable) {
        leading->setToolTip(qText(m_texts, TextKey::close));
    }
    leading->setColors(m_palette.icon, fill, border);
    connect(leading, &PlayerButton::clicked, this, &MediaPlayerScreen::close);
    row->addWidget(leading);
    row->addStretch();
    // The file's actions need the media facade: the detached window has none.
    if (m_media) {
        m_favorite = new PlayerButton(QStringLiteral("favorite_border"), side, 22, m_topBar);
        m_favorite->setObjectName("playerFavorite");
        connect(m_favorite, &PlayerButton::clicked, this, [this] { m_tasks.start(toggleFavorite()); });
        row->addWidget(m_favorite);
        refreshFavorite();
        // Makes one action button. `run` is a template parameter because each lambda passed in has
        // its own type; it is copied into the connection, so it outlives this call.
        const auto action = [&](const char* glyph, const char* name, TextKey tooltip, auto run) {
            auto* button = new PlayerButton(QString::fromLatin1(glyph), side, 22, m_topBar);
            button->setObjectName(name);
            if (!floating) {
                button->setToolTip(qText(m_texts, tooltip));
            }
            button->setColors(m_palette.icon, fill, border);
            connect(button, &PlayerButton::clicked, this, run);
            row->addWidget(button);
        };
        action("playlist_add", "playerAddToPlaylist", TextKey::addToPlaylist, [this] {
            m_tasks.start(PlaylistPickerSheet::show(this, *m_media, {m_file.id}));
        });
        action("share", "playerShare", TextKey::fileActionShare,
               [this] { m_tasks.start(MediaFileOperations::shareLibraryFile(this, *m_media, m_file)); });
        action("more_vert", "playerMore", TextKey::more, [this] {
            m_tasks.start(FileActionMenu::show(this, *m_media, FileActionContext::viewer, m_file));
        });
    }
    if (floating) {
        row->addSpacing(8);
    }
    m_topBar->setGeometry(0, 0, width(), kTopBarHeight);
    m_topBar->show();
    // Keeps the bar above the body, which covers the whole screen.
    m_topBar->raise();
}

void MediaPlayerScreen::refreshFavorite() {
    // Either can be missing: the button exists only if there was a facade when the bar was built,
    // and the facade may have gone since.
    if (!m_favorite || !m_media) {
        return;
    }
    const bool favorite = m_media->isFavoriteFile(m_file.id);
    m_favorite->setGlyph(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
    // Puts the state on the widget as a Qt property, readable without comparing glyphs.
    m_favorite->setProperty("favorite", favorite);
    const QColor glyph = favorite ? QColor::fromRgba(kFavoriteRed) : m_palette.icon;
    // setColors() takes the colours together, so fill and border are repeated with the values
    // buildTopBar() gives the other buttons.
    m_favorite->setColors(glyph, m_palette.floatingChrome ? m_palette.floatingFill : QColor(),
                          m_palette.floatingChrome ? m_palette.floatingBorder : QColor(Qt::transparent));
}

OwnedTask<> MediaPlayerScreen::toggleFavorite() {
    if (!m_media) {
        co_return;
    }
    co_await m_media->toggleFavoriteFile(m_file.id);
    // The wait may have seen the bar rebuilt or the facade go; the method reads both pointers
    // afresh.
    refreshFavorite();
}

void MediaPlayerScreen::close() { Q_EMIT closeRequested(); }

void MediaPlayerScreen::skipNext() {
    if (m_playback->playNext()) {
        return;
    }
    // A notice appears only when there was nothing to move to, and its text depends on the play
    // mode, which is the reason under single loop.
    notice(m_playback->playMode() == MediaPlayMode::singleLoop ? TextKey::playModeSingleLoopHint : TextKey::noNextTrack,
           kSkipNoticeDuration);
}

void MediaPlayerScreen::skipPrevious() {
    // Id and position are read before the call because playPrevious() can change both. An empty
    // optional differs from every id, so starting from no current file counts as having moved on.
    const std::optional<std::string> previousId =
        m_playback->current() ? std::optional<std::string>(m_playback->current()->id) : std::nullopt;
    const std::chrono::microseconds position = m_playback->position();
    if (m_playback->playPrevious()) {
        // With two or more files a successful step needs no words. With fewer, the press may have
        // had no visible effect: a lone track at 1.2 s that stays current gets the notice, while
        // at 12 s, beyond the restart window, it does not.
        if (m_playback->queue().size() > 1) {
            return;
        }
        const bool movedOn = m_playback->current() && m_playback->current()->id != previousId;
        if (movedOn || position > kRestartWindow || m_playback->playMode() == MediaPlayMode::singleLoop) {
            return;
        }
    }
    // Also reached when playPrevious() refused; a longer queue then stays silent.
    if (m_playback->queue().size() < 2) {
        notice(TextKey::noPreviousTrack, kSkipNoticeDuration);
    }
}

void MediaPlayerScreen::cyclePlayMode() {
    m_playback->cyclePlayMode();
    // Read after the change, so the hint describes the mode just entered.
    switch (m_playback->playMode()) {
    case MediaPlayMode::singleLoop:
        notice(TextKey::playModeSingleLoopHint, kModeHintDuration);
        break;
    case MediaPlayMode::listSequential:
        notice(TextKey::playModeListSequentialHint, kModeHintDuration);
        break;
    case MediaPlayMode::listShuffle:
        notice(TextKey::playModeListShuffleHint, kModeHintDuration);
        break;
    }
}

void MediaPlayerScreen::showQueueSheet() {
    const std::string currentId = m_playback->current() ? m_playback->current()->id : std::string();
    auto* sheet =
        new QueueSheet(m_playback->queue(), currentId, qText(m_texts, TextKey::nowPlayingQueue), m_palette, this);
    // playFromQueue() gives a task, which m_tasks runs so that it ends with the screen.
    connect(sheet, &QueueSheet::fileChosen, this,
            [this](const MediaFileRef& file) { m_tasks.start(m_playback->playFromQueue(file)); });
    sheet->setGeometry(rect());
    sheet->show();
    sheet->raise();
}

void MediaPlayerScreen::notice(TextKey key, std::chrono::milliseconds duration) {
    NoticeOptions options;
    options.duration = duration;
    // Asks for the notice on show to be replaced, so quick presses on the mode button show the
    // latest mode instead of queueing.
    options.replacesCurrent = true;
    showNotice(this, qText(m_texts, key), options);
}

void MediaPlayerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_body) {
        m_body->setGeometry(rect());
    }
    if (m_topBar) {
        m_topBar->setGeometry(0, 0, width(), kTopBarHeight);
    }
    // Each press of the queue button makes its own sheet, so there can be several. Only direct
    // children are searched, as showQueueSheet() parents them to the screen.
    for (QueueSheet* sheet : findChildren<QueueSheet*>(QString(), Qt::FindDirectChildrenOnly)) {
        sheet->setGeometry(rect());
    }
}

void MediaPlayerScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The audio gradient spans the full height, top bar included, so the bar and the stage share
    // one backdrop.
    if (m_bodyIsAudio) {
        QLinearGradient backdrop(0, 0, 0, height());
        backdrop.setColorAt(0, m_palette.audioBackdrop[0]);
        backdrop.setColorAt(0.5, m_palette.audioBackdrop[1]);
        backdrop.setColorAt(1, m_palette.audioBackdrop[2]);
        painter.fillRect(rect(), backdrop);
    } else {
        painter.fillRect(rect(), m_palette.pageBackground);
    }
}

} // namespace vantrel
