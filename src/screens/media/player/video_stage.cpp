#include "screens/media/player/video_stage.h"

#include <QPainter>
#include <QVideoFrame>

#include "app/facades/playback_facade.h"
#include "widgets/asset_icon.h"

namespace vantrel {

namespace {
constexpr int kSpinnerFrameMs = 50;
constexpr qreal kPlaceholderSize = 120;
} // namespace

VideoStage::VideoStage(PlaybackFacade& playback, const MediaPlayerPalette& palette, QString fallbackHint,
                       QWidget* parent)
    : QWidget(parent), m_playback(playback), m_palette(palette), m_fallbackHint(std::move(fallbackHint)) {
    setObjectName("videoStage");
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, &VideoStage::onFrame);
    m_spinner.setInterval(kSpinnerFrameMs);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % 36;
        update();
    });
    connect(&m_playback, &PlaybackFacade::changed, this, &VideoStage::followPlayback);
    m_playback.setVideoOutput(&m_sink);
    followPlayback();
}

VideoStage::~VideoStage() { m_playback.releaseVideoOutput(&m_sink); }

VideoStage::Content VideoStage::content() const {
    if (m_playback.isLoading()) {
        return Content::spinner;
    }
    if (m_playback.playbackError()) {
        return Content::fallbackHint;
    }
    return m_picture.isNull() ? Content::placeholder : Content::picture;
}

void VideoStage::onFrame(const QVideoFrame& frame) {
    QImage picture = frame.toImage();
    if (!picture.isNull()) {
        m_picture = std::move(picture);
        update();
    }
}

void VideoStage::followPlayback() {
    const bool loading = m_playback.isLoading();
    if (loading && !m_spinner.isActive()) {
        m_spinner.start();
    } else if (!loading) {
        m_spinner.stop();
    }
    if (m_playback.playbackError()) {
        m_picture = QImage();
    }
    update();
}

void VideoStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), m_palette.videoStage);
    switch (content()) {
    case Content::spinner: {
        const QColor color = m_palette.isDark ? QColor(255, 255, 255, 138) : QColor::fromRgba(0xFF2F7DFF);
        painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
        const QRectF box(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
        painter.drawArc(box, -m_spinnerStep * 10 * 16, 270 * 16);
        break;
    }
    case Content::fallbackHint:
        painter.setPen(m_palette.secondary);
        painter.drawText(rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, m_fallbackHint);
        break;
    case Content::picture: {
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_picture);
        break;
    }
    case Content::placeholder: {
        AssetIconStyle style;
        style.size = kPlaceholderSize;
        style.opacity = m_palette.placeholderOpacity;
        paintAssetIcon(painter, QPointF((width() - kPlaceholderSize) / 2, (height() - kPlaceholderSize) / 2),
                       "file.video", style);
        break;
    }
    }
}

} // namespace vantrel
