#include "screens/media/player/desktop_floating_player.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/facades/media_facade.h"
#include "screens/media/media_text.h"
#include "screens/media/player/media_player_screen.h"
#include "screens/media/player/player_button.h"
#include "screens/media/player/player_geometry.h"

namespace vantrel {

namespace {

bool isDark(const MediaFacade& media) { return media.effectiveBrightness() == Brightness::dark; }

// The bar above the player: a centred grip and a close button; dragging it moves the panel. It paints in
// the look chosen now.
class PanelHandle final : public QWidget {
public:
    PanelHandle(const MediaFacade& media, QWidget* parent) : QWidget(parent), m_media(media) {
        setObjectName("desktopPlayerDragHandle");
        setFixedHeight(static_cast<int>(player_geometry::kPanelHandleHeight));
        setCursor(Qt::SizeAllCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(m_media);
        painter.fillRect(rect(), QColor::fromRgba(dark ? 0xFF1E1C24 : 0xFFF3F4F6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark ? QColor(255, 255, 255, 71) : QColor(0, 0, 0, 46));
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 2, 36, 4), 2, 2);
    }

private:
    const MediaFacade& m_media;
};

} // namespace

DesktopFloatingPlayer::DesktopFloatingPlayer(MediaFacade& media, QWidget* host)
    : QWidget(host), m_media(media), m_host(host) {
    setObjectName("desktopFloatingMediaPlayer");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_handle = new PanelHandle(media, this);
    auto* handleRow = new QHBoxLayout(m_handle);
    handleRow->setContentsMargins(8, 0, 8, 0);
    handleRow->addStretch();
    m_close = new PlayerButton(QStringLiteral("close"), 32, 18, m_handle);
    m_close->setObjectName("desktopPlayerClose");
    connect(m_close, &PlayerButton::clicked, this, [this] { m_media.closeDesktopMediaPlayer(); });
    handleRow->addWidget(m_close);
    m_handle->installEventFilter(this);
    column->addWidget(m_handle);
    host->installEventFilter(this);
    connect(&media, &MediaFacade::changed, this, &DesktopFloatingPlayer::sync);
    hide();
    sync();
}

void DesktopFloatingPlayer::sync() {
    // In the language chosen now, also when it changes while the panel exists.
    if (const QString closeText = mediaText(m_media, TextKey::close); m_close->toolTip() != closeText) {
        m_close->setToolTip(closeText);
    }
    // In the look chosen now, also when it changes while the panel exists.
    if (const QColor closeColor = isDark(m_media) ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 138);
        m_close->glyphColor() != closeColor) {
        m_close->setColors(closeColor);
        m_handle->update();
        update();
    }
    const std::optional<DesktopMediaPlayerSession>& session = m_media.desktopPlayerSession();
    if (!session) {
        m_placedFileId.reset();
    }
    if (!session || !m_media.inlineDesktopPlayer()) {
        dropScreen();
        hide();
        return;
    }
    const QSizeF window = m_host->size();
    if (session->file.id != m_placedFileId) {
        m_placedFileId = session->file.id;
        m_position = player_geometry::panelStart(window);
        if (!m_size) {
            m_size = player_geometry::panelSize(window);
        }
    }
    if (!m_screen || m_screen->file().id != session->file.id) {
        dropScreen();
        MediaPlayerScreenOptions options{session->file, session->queue, true};
        m_screen = new MediaPlayerScreen(m_media, std::move(options), this);
        connect(m_screen, &MediaPlayerScreen::closeRequested, this,
                [this] { m_media.closeDesktopMediaPlayer(); });
        layout()->addWidget(m_screen);
    }
    place();
    show();
    raise();
}

// Later: the close may come from a button of the screen itself.
void DesktopFloatingPlayer::dropScreen() {
    if (m_screen) {
        m_screen->hide();
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
        m_screen = nullptr;
    }
}

void DesktopFloatingPlayer::place() {
    const QSizeF window = m_host->size();
    const QSizeF panel = player_geometry::panelFittedTo(m_size.value_or(player_geometry::panelSize(window)), window);
    const QPointF at = player_geometry::clampPanel(m_position.value_or(player_geometry::panelStart(window)), window, panel);
    setGeometry(QRectF(at, panel).toRect());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

bool DesktopFloatingPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && isVisible()) {
        place();
    } else if (watched == m_handle &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        // Only a mouse event is one: the handle gets paint, resize and other events too.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_dragStart = mouse->globalPosition();
            m_positionAtDragStart = pos();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
            // From where the panel is drawn, clamped into the window, as the drag goes.
            m_position = player_geometry::clampPanel(m_positionAtDragStart + (mouse->globalPosition() - m_dragStart),
                                                     m_host->size(), size());
            place();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopFloatingPlayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(isDark(m_media) ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20), 1));
    painter.setBrush(palette().window());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace vantrel
