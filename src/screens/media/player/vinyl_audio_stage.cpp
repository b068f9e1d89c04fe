#include "screens/media/player/vinyl_audio_stage.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "app/facades/playback_facade.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/media/media_text.h"
#include "screens/media/player/lyrics_view.h"
#include "screens/media/player/vinyl_disc.h"
#include "screens/presentation/card_parts.h"

namespace vantrel {

namespace {


QString labelStyle(const QColor& color, int size, int weight) {
    return QStringLiteral("color:rgba(%1,%2,%3,%4);font-size:%5px;font-weight:%6;background:transparent;")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3))
        .arg(size)
        .arg(weight);
}

} // namespace

VinylAudioStage::Title VinylAudioStage::splitTitle(const QString& displayName) {
    const qsizetype separator = displayName.indexOf(QStringLiteral(" - "));
    if (separator >= 1) {
        return {displayName.left(separator).trimmed(), displayName.mid(separator + 3).trimmed()};
    }
    return {displayName, {}};
}

VinylAudioStage::VinylAudioStage(PlaybackFacade& playback, MediaFacade* media, MediaFileRef file,
                                 const MediaPlayerPalette& palette, const AppLocalizations& texts, QWidget* parent)
    : QWidget(parent), m_playback(playback), m_media(media), m_file(std::move(file)), m_texts(texts) {
    setObjectName("vinylAudioStage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 8);
    column->setSpacing(0);

    m_area = new QWidget(this);
    m_area->setObjectName("vinylStageArea");
    m_area->setCursor(Qt::PointingHandCursor);
    m_area->installEventFilter(this);
    m_pages = new QStackedLayout(m_area);
    m_disc = new VinylDisc(m_area);
    m_lyrics = new LyricsView(palette, qText(texts, TextKey::noLyricsFound), m_area);
    m_lyrics->installEventFilter(this);
    m_pages->addWidget(m_disc);
    m_pages->addWidget(m_lyrics);
    column->addWidget(m_area, 1);
    column->addSpacing(20);

    const Title title = splitTitle(QString::fromStdString(m_file.displayName));
    // A song's name is the file's: two lines at most, the second cut with an ellipsis.
    m_title = new ElidedText(2, this);
    m_title->setObjectName("playerTitle");
    m_title->setTextStyle(26, QFont::ExtraBold);
    m_title->setColor(palette.icon);
    m_title->setText(title.title);
    column->addWidget(m_title);
    m_subtitle = new DesktopShellElidedLabel(this);
    m_subtitle->setObjectName("playerSubtitle");
    m_subtitle->setFullText(title.subtitle);
    m_subtitle->setStyleSheet(labelStyle(palette.subtitle, 16, 500) + QStringLiteral("margin-top:6px;"));
    m_subtitle->setVisible(!title.subtitle.isEmpty());
    column->addWidget(m_subtitle);
    column->addSpacing(8);
    m_hint = new QLabel(qText(texts, TextKey::tapDiscForLyrics), this);
    m_hint->setObjectName("lyricsHint");
    m_hint->setStyleSheet(labelStyle(palette.tapHint, 12, 400));
    column->addWidget(m_hint);

    showLabelImage();
    // A track that already plays shows the arm on the record at once.
    m_disc->setPlaying(m_playback.isPlaying(), /*animate=*/false);
    connect(&m_playback, &PlaybackFacade::changed, this, &VinylAudioStage::followPlayback);
    m_tasks.start(loadLyrics());
}

void VinylAudioStage::setFile(MediaFileRef file) {
    if (file.id == m_file.id) {
        // The same file may have been given its preview meanwhile.
        if (file.previewPath != m_file.previewPath) {
            m_file.previewPath = file.previewPath;
            showLabelImage();
        }
        return;
    }
    m_file = std::move(file);
    showLabelImage();
    const Title title = splitTitle(QString::fromStdString(m_file.displayName));
    m_title->setText(title.title);
    m_subtitle->setFullText(title.subtitle);
    m_subtitle->setVisible(!title.subtitle.isEmpty());
    m_tasks.start(loadLyrics());
}

// The file's preview picture on the label; the disc keeps its gradient label when there is none or it
// cannot be read.
void VinylAudioStage::showLabelImage() {
    m_disc->setLabelImage(QString::fromStdString(m_file.previewPath.value_or(std::string())));
}

void VinylAudioStage::followPlayback() {
    m_disc->setPlaying(m_playback.isPlaying());
    if (m_lyricsShown) {
        m_lyrics->setCurrentIndex(m_playback.lyricLineNow(m_lyrics->lyrics()));
    }
}

void VinylAudioStage::toggleLyrics() {
    m_lyricsShown = !m_lyricsShown;
    m_hint->setText(qText(m_texts, m_lyricsShown ? TextKey::tapLyricsForDisc : TextKey::tapDiscForLyrics));
    showPage(m_lyricsShown ? static_cast<QWidget*>(m_lyrics) : m_disc);
    if (m_lyricsShown) {
        m_lyrics->setCurrentIndex(m_playback.lyricLineNow(m_lyrics->lyrics()));
    }
}

// The new page fades in over the cross-fade time; the effect goes when it is done, so the turning
// disc is not drawn through it.
void VinylAudioStage::showPage(QWidget* page) {
    m_pages->setCurrentWidget(page);
    auto* fade = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(kCrossFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start();
}

bool VinylAudioStage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggleLyrics();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

OwnedTask<> VinylAudioStage::loadLyrics() {
    MediaFileRef readable = m_file;
    if (m_media) {
        std::optional<MediaFileRef> resolved = co_await m_media->resolveReadableMediaFile(m_file);
        if (resolved) {
            readable = std::move(*resolved);
        }
    }
    if (readable.localPath == m_loadedPath) {
        co_return;
    }
    m_loadedPath = readable.localPath;
    LrcLyrics lyrics = co_await m_playback.lyricsFor(readable.localPath);
    m_lyrics->setLyrics(std::move(lyrics));
    if (m_lyricsShown) {
        m_lyrics->setCurrentIndex(m_playback.lyricLineNow(m_lyrics->lyrics()));
    }
    Q_EMIT lyricsLoaded();
}

} // namespace vantrel
