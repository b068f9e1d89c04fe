#include "screens/media/player/floating_mini_player.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QChildEvent>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "app/facades/playback_facade.h"
#include "localization/app_localizations.h"
#include "screens/media/file_actions/media_file_operations.h"
#include "screens/media/media_text.h"
#include "screens/media/player/player_button.h"
#include "screens/media/player/player_geometry.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"
#include "widgets/asset_icon.h"

namespace vantrel {

namespace {

namespace geometry = player_geometry;

constexpr qreal kCornerRadius = 38;
constexpr qreal kTabCover = 48;
constexpr qreal kBarCover = 50;
constexpr qreal kMetaFadeStart = 144;
constexpr qreal kMetaFadeWidth = 40;
constexpr qreal kGuideWidth = 220;
// Covers are decoded at most this large: the largest circle at three device pixels per point.
constexpr int kCoverDecodeSide = 3 * static_cast<int>(kBarCover);

std::string kindIcon(MediaFileKind kind) {
    switch (kind) {
    case MediaFileKind::audio:
        return "file.audio";
    case MediaFileKind::image:
        return "file.image";
    default:
        return "file.video";
    }
}

// A cover file shrunk while it is read, so a large photo costs no more memory than the circle needs.
QImage decodeCover(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    const QSize full = reader.size();
    if (full.isValid() && std::min(full.width(), full.height()) > kCoverDecodeSide) {
        reader.setScaledSize(full.scaled(kCoverDecodeSide, kCoverDecodeSide, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

} // namespace

FloatingMiniPlayer::FloatingMiniPlayer(MediaFacade& media, QWidget* host)
    : QWidget(host), m_media(media), m_host(host) {
    setObjectName("floatingMiniPlayer");
    setCursor(Qt::PointingHandCursor);
    // While the bar is out, a tap anywhere else slides it back.
    m_scrim = new QWidget(host);
    m_scrim->setObjectName("miniPlayerScrim");
    m_scrim->installEventFilter(this);
    m_scrim->hide();

    m_guide = new QWidget(host);
    m_guide->setObjectName("miniPlayerGuide");
    m_guide->setAttribute(Qt::WA_StyledBackground);
    auto* guideColumn = new QVBoxLayout(m_guide);
    guideColumn->setContentsMargins(14, 12, 10, 6);
    m_guideTitle = new QLabel(m_guide);
    m_guideTitle->setStyleSheet(QStringLiteral("font-size:14px;font-weight:700;background:transparent;"));
    guideColumn->addWidget(m_guideTitle);
    m_guideBody = new QLabel(m_guide);
    m_guideBody->setObjectName("miniPlayerGuideBody");
    m_guideBody->setWordWrap(true);
    guideColumn->addWidget(m_guideBody);
    m_guideOk = new QPushButton(m_guide);
    m_guideOk->setObjectName("miniPlayerGuideOk");
    m_guideOk->setFlat(true);
    m_guideOk->setCursor(Qt::PointingHandCursor);
    guideColumn->addWidget(m_guideOk, 0, Qt::AlignRight);
    connect(m_guideOk, &QPushButton::clicked, this, [this] {
        // Dismissed for good: no later placing shows it again.
        m_guideWanted = false;
        m_guide->hide();
        m_tasks.start(m_media.markMiniPlayerGuideShown());
    });
    m_guide->hide();

    m_playPause = new PlayerButton(QStringLiteral("play_arrow"), 40, 22, this);
    m_playPause->setObjectName("miniPlayerPlayPause");
    m_playPause->setColors(QColor::fromRgba(AppColors::kAccent));
    connect(m_playPause, &PlayerButton::clicked, this, [this] {
        bumpIdleTimer();
        togglePlay();
    });
    m_close = new PlayerButton(QStringLiteral("close"), 36, 18, this);
    m_close->setObjectName("miniPlayerClose");
    m_close->setColors(QColor::fromRgba(AppColors::kAccent));
    connect(m_close, &PlayerButton::clicked, this, &FloatingMiniPlayer::closePlayer);

    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (!m_expanded) {
            m_idle = true;
            update();
        }
    });
    m_pendingTap.setSingleShot(true);
    m_pendingTap.setInterval(QApplication::doubleClickInterval());
    connect(&m_pendingTap, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            expand();
        }
    });
    m_slide.setDuration(kSlideMs);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_slideValue = value.toReal();
        place();
    });

    host->installEventFilter(this);
    for (QObject* page : host->children()) {
        if (!isOwnWidget(page)) {
            page->installEventFilter(this);
        }
    }
    connect(&media, &MediaFacade::changed, this, &FloatingMiniPlayer::sync);
    connect(&media.player(), &PlaybackFacade::changed, this, &FloatingMiniPlayer::sync);
    // An application that leaves the foreground finds the bar tucked in when it comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_expanded) {
            forceCollapse();
        }
    });
    hide();
    sync();
}

std::optional<FloatingMiniPlayer::Shown> FloatingMiniPlayer::shown() const {
    const PlaybackFacade& playback = m_media.player();
    const std::optional<MiniPlayerSession>& session = m_media.miniPlayerSession();
    const bool hasCurrent = playback.current().has_value();
    if (m_media.mediaPlayerRouteOpen() || (!session && !hasCurrent)) {
        return std::nullopt;
    }
    Shown what;
    what.file = hasCurrent ? *playback.current() : session->file;
    if (hasCurrent && !playback.queue().empty()) {
        what.queue = playback.queue();
    } else if (session && !session->queue.empty()) {
        what.queue = session->queue;
    } else {
        what.queue = {what.file};
    }
    // A file handed to the system's application plays, or not, there: the session says which.
    const bool playsHere = hasCurrent && !(playback.startFailed() && session);
    what.isPlaying = playsHere ? playback.isPlaying() : session && session->isPlaying;
    what.progress = playsHere ? playback.progress() : 0;
    return what;
}

// Runs on every notification of the state and of playback (several a second while a file plays), so
// it repaints only what changed in the drawing.
void FloatingMiniPlayer::sync() {
    m_shown = shown();
    if (!m_shown) {
        m_drawnLook.reset();
        m_scrim->hide();
        m_guide->hide();
        hide();
        return;
    }
    // The ring is drawn again only for a change of a hundredth, or a fall back to the start.
    const qreal progress = std::clamp<qreal>(m_shown->progress, 0, 1);
    const bool ringMoved =
        std::abs(progress - m_drawnProgress) >= 0.01 || (progress == 0 && m_drawnProgress > 0);
    if (ringMoved) {
        m_drawnProgress = progress;
    }
    ensureCover(m_shown->file);
    m_playPause->setGlyph(m_shown->isPlaying ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    // The language may change, or arrive with the settings, after the player was made.
    const AppLocalizations texts = mediaTexts(m_media);
    m_playPause->setToolTip(
        QString::fromStdString(texts.text(m_shown->isPlaying ? TextKey::pause : TextKey::play)));
    m_close->setToolTip(QString::fromStdString(texts.text(TextKey::close)));
    m_guideTitle->setText(QString::fromStdString(texts.text(TextKey::miniPlayerGuideTitle)));
    m_guideBody->setText(QString::fromStdString(texts.text(TextKey::miniPlayerGuideBody)));
    m_guideOk->setText(QString::fromStdString(texts.text(TextKey::ok)));
    const Look look{m_shown->file.id,   m_shown->file.displayName,     m_shown->file.kind,
                    m_shown->isPlaying, m_media.effectiveBrightness(), m_coverPath,
                    m_media.languageCode()};
    const bool lookChanged = look != m_drawnLook;
    m_drawnLook = look;
    const bool firstShow = !isVisible();
    if (!m_top) {
        m_top = geometry::miniInitialTop(m_host->height());
    }
    if (firstShow) {
        show();
    }
    if (firstShow || lookChanged) {
        place();
    } else {
        stayOnTop();
        if (ringMoved) {
            update();
        }
    }
    if (firstShow && !m_guideChecked) {
        m_guideChecked = true;
        QTimer::singleShot(0, this, &FloatingMiniPlayer::showGuideOnce);
    }
}

void FloatingMiniPlayer::stayOnTop() {
    const QObjectList& siblings = m_host->children();
    const bool covered = std::any_of(
        siblings.begin() + siblings.indexOf(this) + 1, siblings.end(),
        [this](const QObject* sibling) { return sibling->isWidgetType() && !isOwnWidget(sibling); });
    if (covered) {
        raise();
    }
    // After the player: the guide sits above it.
    if (m_guide->isVisible()) {
        m_guide->raise();
    }
}

void FloatingMiniPlayer::showGuideOnce() {
    if (isVisible() && !m_media.miniPlayerGuideShown()) {
        m_guideWanted = true;
        place();
    }
    bumpIdleTimer();
}

bool FloatingMiniPlayer::isGuideVisible() const {
    return m_guide->isVisible();
}

qreal FloatingMiniPlayer::easedSlide() const {
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_slideValue);
}

void FloatingMiniPlayer::place() {
    if (!m_host) {
        return;
    }
    stayOnTop();
    const QSizeF window = m_host->size();
    const qreal eased = easedSlide();
    const bool bar = m_expanded || eased >= 0.04;
    const qreal width = bar ? geometry::miniBarWidth(window.width(), eased) : geometry::kMiniTabWidth;
    // On a phone the player docks at the window's edge; on the desktop beside the sidebar, unless a page
    // covers it.
    const qreal inset =
        m_media.runsAsDesktopApplication() ? geometry::miniLeftInset(window.width(), pageLiesOverHome()) : 0;
    const qreal left = m_dockedRight ? window.width() - width : inset;
    m_top = geometry::miniVerticalBand(window.height())
                .clamp(m_top.value_or(geometry::miniInitialTop(window.height())));
    setGeometry(QRectF(left, *m_top, width, geometry::kMiniHeight).toRect());

    const bool meta = bar && width > kMetaFadeStart;
    m_playPause->setVisible(meta);
    m_close->setVisible(meta);
    if (meta) {
        const int y = (height() - m_playPause->height()) / 2;
        if (m_dockedRight) {
            m_close->move(10, (height() - m_close->height()) / 2);
            m_playPause->move(m_close->geometry().right() + 2, y);
        } else {
            m_close->move(this->width() - m_close->width() - 10, (height() - m_close->height()) / 2);
            m_playPause->move(m_close->x() - m_playPause->width() - 2, y);
        }
    }
    m_scrim->setGeometry(m_host->rect());
    m_scrim->setVisible(m_expanded);
    if (m_expanded) {
        m_scrim->stackUnder(this);
    }

    const bool guide = m_guideWanted && !m_expanded && isVisible();
    m_guide->setVisible(guide);
    if (guide) {
        const qreal guideWidth = m_dockedRight ? window.width() - 86 - std::max(inset + 8, 16.0)
                                               : std::min(window.width() - inset - 48, kGuideWidth);
        const Brightness brightness = m_media.effectiveBrightness();
        const AppColorSet& colors = AppColors::colorSet(brightness);
        m_guide->setStyleSheet(
            QStringLiteral("#miniPlayerGuide{background:%1;border:1px solid %2;border-radius:16px;}"
                           "#miniPlayerGuideBody{font-size:12px;color:%3;}")
                .arg(QColor::fromRgba(colors.elevatedSurface).name(),
                     QColor::fromRgba(colors.softBorder).name(),
                     QColor::fromRgba(colors.secondaryText).name()));
        // Sized after the style gives the body its font: the wrapped lines decide the height.
        m_guideBody->ensurePolished();
        const int width = static_cast<int>(guideWidth);
        m_guide->setFixedWidth(width);
        m_guide->resize(width, m_guide->layout()->totalHeightForWidth(width));
        const qreal guideLeft =
            m_dockedRight ? std::max(inset + 8, 16.0) : inset + geometry::kMiniTabWidth + 14;
        m_guide->move(static_cast<int>(guideLeft), static_cast<int>(*m_top - 6 - m_guide->height()));
        m_guide->raise();
    }
    update();
}

bool FloatingMiniPlayer::isOwnWidget(const QObject* object) const {
    return object == this || object == m_scrim || object == m_guide;
}

bool FloatingMiniPlayer::pageLiesOverHome() const {
    const QLayout* content = m_host->layout();
    for (QObject* child : m_host->children()) {
        auto* page = qobject_cast<QWidget*>(child);
        if (page == nullptr || isOwnWidget(page) || !page->isVisible() ||
            (content != nullptr && content->indexOf(page) >= 0)) {
            continue;
        }
        if (page->geometry().contains(m_host->rect())) {
            return true;
        }
    }
    return false;
}

void FloatingMiniPlayer::bumpIdleTimer() {
    m_idleTimer.stop();
    if (m_idle) {
        m_idle = false;
        update();
    }
    if (!m_expanded) {
        m_idleTimer.start();
    }
}

void FloatingMiniPlayer::expand() {
    m_expanded = true;
    m_idle = false;
    m_idleTimer.stop();
    m_slide.stop();
    m_slide.setStartValue(m_slideValue);
    m_slide.setEndValue(1.0);
    m_slide.start();
    place();
}

void FloatingMiniPlayer::collapse() {
    m_slide.stop();
    m_slide.setStartValue(m_slideValue);
    m_slide.setEndValue(0.0);
    QObject::disconnect(&m_slide, &QVariantAnimation::finished, this, nullptr);
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        QObject::disconnect(&m_slide, &QVariantAnimation::finished, this, nullptr);
        m_expanded = false;
        place();
        bumpIdleTimer();
    });
    m_slide.start();
}

void FloatingMiniPlayer::forceCollapse() {
    m_idleTimer.stop();
    m_slide.stop();
    m_slideValue = 0;
    m_expanded = false;
    place();
    bumpIdleTimer();
}

void FloatingMiniPlayer::togglePlay() { m_media.toggleMiniPlayerPlayback(); }

void FloatingMiniPlayer::closePlayer() {
    forceCollapse();
    m_media.clearMiniPlayerSession();
}

void FloatingMiniPlayer::openFullPlayer() {
    if (!m_shown || m_media.mediaPlayerRouteOpen()) {
        return;
    }
    if (m_expanded) {
        collapse();
    }
    // The desktop player, or the full-screen player page on a phone.
    m_tasks.start(MediaFileOperations::showMediaPlayer(this, m_media, m_shown->file, m_shown->queue,
                                                       MediaFileOperations::AdGate::alreadyRun));
}

void FloatingMiniPlayer::ensureCover(const MediaFileRef& file) {
    if (m_coverFileId == file.id && m_coverPath) {
        return;
    }
    if (m_coverFileId != file.id) {
        m_coverFileId = file.id;
        setCover(std::nullopt);
        m_requestedCoverId.reset();
    }
    if (optionalPathExists(file.previewPath)) {
        setCover(file.previewPath);
    } else if (file.kind == MediaFileKind::image && file.localPath &&
               !file.localPath->starts_with("content://") && optionalPathExists(file.localPath)) {
        setCover(file.localPath);
    } else if (m_requestedCoverId != file.id) {
        m_requestedCoverId = file.id;
        m_tasks.start(lookUpCover(file));
    }
}

OwnedTask<> FloatingMiniPlayer::lookUpCover(MediaFileRef file) {
    std::optional<std::string> path = co_await m_media.resolveMediaLibraryThumbnailPath(file);
    if (m_coverFileId == file.id && path) {
        setCover(std::move(path));
        update();
    }
}

void FloatingMiniPlayer::setCover(std::optional<std::string> path) {
    m_coverPath = std::move(path);
    m_cover = m_coverPath ? decodeCover(*m_coverPath) : QImage();
}

bool FloatingMiniPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && isVisible()) {
        place();
    } else if (watched == m_host && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // A page opened or closed over the home view moves the docked edge.
        QObject* page = static_cast<QChildEvent*>(event)->child();
        if (event->type() == QEvent::ChildAdded && !isOwnWidget(page)) {
            page->installEventFilter(this);
        }
        if (isVisible()) {
            place();
        }
    } else if (watched != m_host && !isOwnWidget(watched) && watched->parent() == m_host && isVisible() &&
               (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize)) {
        place();
    } else if (watched == m_scrim && event->type() == QEvent::MouseButtonRelease) {
        collapse();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingMiniPlayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->globalPosition();
        m_lastMove = event->globalPosition();
        m_dragging = false;
    }
}

void FloatingMiniPlayer::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressAt) {
        return;
    }
    const QPointF now = event->globalPosition();
    QPointF delta = now - m_lastMove;
    if (!m_dragging) {
        const QPointF total = now - *m_pressAt;
        if (std::hypot(total.x(), total.y()) < kTapSlop) {
            return;
        }
        // The drag counts from the press, in the direction it first took.
        m_dragging = true;
        m_horizontal = std::abs(total.x()) > std::abs(total.y());
        delta = total;
    }
    m_lastMove = now;
    bumpIdleTimer();
    if (m_horizontal) {
        m_horizontalDrag += delta.x();
    } else {
        m_top = geometry::miniVerticalBand(m_host->height()).clamp(top() + delta.y());
        place();
    }
}

void FloatingMiniPlayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        return;
    }
    m_pressAt.reset();
    if (m_dragging) {
        if (m_horizontal) {
            m_dockedRight = geometry::miniDocksRightAfterDrag(m_dockedRight, m_horizontalDrag);
            m_horizontalDrag = 0;
            place();
        }
        m_dragging = false;
        return;
    }
    if (m_expanded) {
        openFullPlayer();
    } else {
        m_pendingTap.start();
    }
}

void FloatingMiniPlayer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_expanded) {
        m_pendingTap.stop();
        bumpIdleTimer();
        togglePlay();
    }
}

void FloatingMiniPlayer::paintEvent(QPaintEvent*) {
    if (!m_shown) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_idle ? 0.5 : 1);
    const Brightness brightness = m_media.effectiveBrightness();
    const bool dark = brightness == Brightness::dark;
    const AppColorSet& colors = AppColors::colorSet(brightness);

    // The corners away from the docked edge are round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    const qreal r = std::min(kCornerRadius, box.height() / 2);
    if (m_dockedRight) {
        shape.moveTo(box.topRight());
        shape.lineTo(box.left() + r, box.top());
        shape.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 90, 90);
        shape.lineTo(box.left(), box.bottom() - r);
        shape.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
        shape.lineTo(box.bottomRight());
    } else {
        shape.moveTo(box.topLeft());
        shape.lineTo(box.right() - r, box.top());
        shape.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        shape.lineTo(box.right(), box.bottom() - r);
        shape.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        shape.lineTo(box.bottomLeft());
    }
    shape.closeSubpath();
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 20) : QColor::fromRgba(colors.softBorder), 1));
    painter.setBrush(QColor::fromRgba(colors.elevatedSurface));
    painter.drawPath(shape);

    const bool bar = m_expanded || easedSlide() >= 0.04;
    const qreal faceWidth = bar ? geometry::kMiniFaceWidth : geometry::kMiniTabWidth;
    const qreal faceLeft = m_dockedRight ? width() - faceWidth : 0;
    const qreal cover = bar ? kBarCover : kTabCover;
    const QRectF coverBox(faceLeft + (faceWidth - cover) / 2, (height() - cover) / 2, cover, cover);

    QPainterPath circle;
    circle.addEllipse(coverBox);
    painter.save();
    painter.setClipPath(circle);
    if (!m_cover.isNull()) {
        const QSizeF scaled = QSizeF(m_cover.size()).scaled(coverBox.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF(coverBox.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_cover);
        if (bar) {
            painter.fillRect(coverBox, QColor(0, 0, 0, m_shown->isPlaying ? 31 : 56));
        }
    } else {
        painter.fillRect(coverBox, QColor::fromRgba(dark ? 0xFF24344C : 0xFFEAF2FF));
        AssetIconStyle style;
        style.size = cover / 2;
        paintAssetIcon(painter, coverBox.center() - QPointF(cover / 4, cover / 4),
                       kindIcon(m_shown->file.kind), style);
    }
    painter.restore();

    if (!bar) {
        // The progress ring around the cover, from twelve o'clock clockwise.
        const QRectF ring = coverBox.adjusted(1.3, 1.3, -1.3, -1.3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 61) : QColor(0x2F, 0x7D, 0xFF, 46), 2.6,
                            Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(ring);
        painter.setPen(QPen(QColor::fromRgba(AppColors::kAccent), 2.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, 90 * 16, -static_cast<int>(std::max<qreal>(0, m_drawnProgress) * 360 * 16));
    }

    if (bar && width() > kMetaFadeStart) {
        painter.setOpacity((m_idle ? 0.5 : 1) *
                           std::clamp((width() - kMetaFadeStart) / kMetaFadeWidth, 0.0, 1.0));
        QFont font = painter.font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(colors.text));
        const qreal buttons = m_close->width() + m_playPause->width() + 14;
        const QRectF textBox = m_dockedRight
                                   ? QRectF(buttons, 0, width() - faceWidth - buttons - 6, height())
                                   : QRectF(faceWidth + 6, 0, width() - faceWidth - buttons - 6, height());
        const QString title =
            painter.fontMetrics().elidedText(QString::fromStdString(m_shown->file.displayName),
                                             Qt::ElideRight, static_cast<int>(textBox.width()));
        painter.drawText(textBox, Qt::AlignVCenter | (m_dockedRight ? Qt::AlignRight : Qt::AlignLeft), title);
    }
}

} // namespace vantrel
