#include "widgets/media_file_thumbnail.h"

#include <utility>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/app_state.h"
#include "app/facades/media_facade.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"
#include "widgets/app_scope.h"
#include "widgets/asset_icon.h"
#include "widgets/resolved_message_image.h"

namespace vantrel {

namespace {

constexpr int kSpinnerStroke = 2;
constexpr int kSpinnerIntervalMs = 50;
constexpr int kSpinnerStep = 30;   // degrees per tick
constexpr int kSpinnerSpan = 270;  // degrees of the arc

bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}
} // namespace

MediaFileThumbnail::MediaFileThumbnail(const MediaFileRef& file, QWidget* parent, int size, qreal radius)
    : QWidget(parent), m_file(file), m_size(size), m_radius(radius) {
    setObjectName(QStringLiteral("mediaFileThumbnail"));
    setFixedSize(size, size);
    m_spinner.setInterval(kSpinnerIntervalMs);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + kSpinnerStep) % 360;
        update();
    });
    ensureResolved();
}

std::string MediaFileThumbnail::kindIconName(MediaFileKind kind) {
    switch (kind) {
    case MediaFileKind::image:
        return "file.image";
    case MediaFileKind::video:
        return "file.video";
    case MediaFileKind::audio:
        return "file.audio";
    case MediaFileKind::document:
        return "file.pdf";
    case MediaFileKind::file:
        return "file.text";
    case MediaFileKind::folder:
        return "file.zip";
    }
    return "file.text";
}

AppState* MediaFileThumbnail::state() const {
    return AppScope::find(this);
}

void MediaFileThumbnail::setFile(const MediaFileRef& file) {
    const bool other = file.id != m_file.id || file.localPath != m_file.localPath || file.previewPath != m_file.previewPath;
    m_file = file;
    if (!other) {
        return;
    }
    m_resolvedPath.reset();
    m_resolvedId.reset();
    m_loading = false;
    ensureResolved();
    update();
}

void MediaFileThumbnail::ensureResolved() {
    if (m_file.kind != MediaFileKind::image && m_file.kind != MediaFileKind::video) {
        return;
    }
    if (m_resolvedId == m_file.id && (m_resolvedPath || m_loading)) {
        return;
    }
    // Synchronous existence tests: the view runs them while it is set up so a known picture shows in
    // the first frame.
    if (isNonEmpty(m_file.previewPath) && pathExists(*m_file.previewPath)) {
        m_resolvedId = m_file.id;
        m_resolvedPath = m_file.previewPath;
        return;
    }
    if (m_file.kind == MediaFileKind::image && isNonEmpty(m_file.localPath) &&
        !m_file.localPath->starts_with("content://") && pathExists(*m_file.localPath)) {
        m_resolvedId = m_file.id;
        m_resolvedPath = m_file.localPath;
        return;
    }
    AppState* hub = state();
    if (hub == nullptr) {
        return; // asked again once the view is under a scope
    }
    m_resolvedId = m_file.id;
    m_loading = true;
    const std::string asked = m_file.id;
    const auto finish = [this, asked](std::optional<std::string> path) {
        if (m_resolvedId != asked) {
            return; // the view shows another file now
        }
        m_resolvedPath = std::move(path);
        m_loading = false;
        update();
    };
    m_tasks.start(hub->facades().media.libraryFileThumbnailPath(m_file), finish);
}

bool MediaFileThumbnail::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        ensureResolved();
        break;
    default:
        break;
    }
    const bool handled = QWidget::event(event);
    // The indicator turns only while it is drawn.
    const bool spinning = m_loading && isVisible();
    if (spinning != m_spinner.isActive()) {
        spinning ? m_spinner.start() : m_spinner.stop();
    }
    return handled;
}

QImage MediaFileThumbnail::picture() const {
    if (!isNonEmpty(m_resolvedPath)) {
        return {};
    }
    const QString path = QString::fromStdString(*m_resolvedPath);
    const qreal ratio = devicePixelRatioF();
    const QSize box(qRound(m_size * ratio), qRound(m_size * ratio));
    AppState* hub = state();
    if (hub == nullptr) {
        return MessageImageSource::fromFile(path)->picture(box, true);
    }
    ResolvedImageCaches& caches = ResolvedImageCaches::of(hub->facades().conversations);
    const QString key = QStringLiteral("thumbnail:%1:").arg(box.width()) + path;
    std::shared_ptr<MessageImageSource> source = caches.source(key);
    if (!source) {
        source = MessageImageSource::fromFile(path);
        const QImage decoded = source->picture(box, true);
        if (decoded.isNull()) {
            return {};
        }
        caches.storeSource(key, source); // after decoding, so its cost is known
        return decoded;
    }
    return source->picture(box, true);
}

MediaFileThumbnail::Shown MediaFileThumbnail::shown() const {
    if (isNonEmpty(m_resolvedPath) && !picture().isNull()) {
        return Shown::picture;
    }
    return m_loading ? Shown::loading : Shown::kindIcon;
}

void MediaFileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, m_radius, m_radius);
    if (isNonEmpty(m_resolvedPath)) {
        const QImage image = picture();
        if (!image.isNull()) {
            painter.setClipPath(clip);
            // Decoded to cover the box: draw its centre.
            const qreal ratio = devicePixelRatioF();
            const QSizeF logical(image.width() / ratio, image.height() / ratio);
            const QRectF target((m_size - logical.width()) / 2, (m_size - logical.height()) / 2, logical.width(),
                                logical.height());
            painter.drawImage(target, image);
            return;
        }
    }
    AppState* hub = state();
    const Brightness brightness = hub ? hub->facades().media.effectiveBrightness() : Brightness::light;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(AppColors::colorSet(brightness).capsule));
    painter.drawPath(clip);
    if (m_loading) {
        const QRectF spinner(QPointF((m_size - kSpinnerSize) / 2.0, (m_size - kSpinnerSize) / 2.0),
                             QSizeF(kSpinnerSize, kSpinnerSize));
        QPen pen(QColor::fromRgba(AppColors::kAccent), kSpinnerStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(spinner.adjusted(1, 1, -1, -1), -m_spinnerAngle * 16, kSpinnerSpan * 16);
        return;
    }
    const qreal iconSize = m_size * kIconFactor;
    const QPointF topLeft((m_size - iconSize) / 2, (m_size - iconSize) / 2);
    paintAssetIcon(painter, topLeft, kindIconName(m_file.kind), AssetIconStyle{iconSize, 1, false, true});
}

} // namespace vantrel
