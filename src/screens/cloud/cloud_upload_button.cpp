#include "screens/cloud/cloud_upload_button.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "widgets/asset_icon.h"

namespace vantrel {

CloudUploadButton::CloudUploadButton(QWidget* area, QString label) : QAbstractButton(area), m_label(std::move(label)) {
    setObjectName(QStringLiteral("cloudUploadButton"));
    QFont font = this->font();
    font.setPixelSize(kLabelPixels);
    font.setWeight(QFont::DemiBold);
    // The glyph's room on the left, the label, and a margin on the right.
    const int labelWidth = QFontMetrics(font).horizontalAdvance(m_label);
    setFixedSize(std::max(kMinWidth, kLabelLeft + labelWidth + kLabelRight), kHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_label);
    area->installEventFilter(this);
    place();
}

QPoint CloudUploadButton::clampedPlace(QSize area, int width, std::optional<QPoint> stored) {
    const int maxX = std::max(kMargin, area.width() - width - kMargin);
    const int maxY = std::max(kMargin, area.height() - kHeight - kMargin);
    if (!stored) {
        return {maxX, maxY};
    }
    return {std::clamp(stored->x(), kMargin, maxX), std::clamp(stored->y(), kMargin, maxY)};
}

void CloudUploadButton::place() {
    move(clampedPlace(parentWidget()->size(), width(), m_stored));
    raise();
}

bool CloudUploadButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QAbstractButton::eventFilter(watched, event);
}

void CloudUploadButton::mousePressEvent(QMouseEvent* event) {
    m_pressPointer = event->globalPosition().toPoint();
    m_pressPlace = pos();
    m_dragging = false;
    event->accept();
}

void CloudUploadButton::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressPointer || !m_pressPlace) {
        return;
    }
    const QPoint offset = event->globalPosition().toPoint() - *m_pressPointer;
    if (!m_dragging && std::hypot(offset.x(), offset.y()) < kDragThreshold) {
        return;
    }
    m_dragging = true;
    m_stored = clampedPlace(parentWidget()->size(), width(), *m_pressPlace + offset);
    place();
    update();
}

void CloudUploadButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDrag = m_dragging;
    m_pressPointer.reset();
    m_pressPlace.reset();
    m_dragging = false;
    update();
    event->accept();
    if (!wasDrag && !m_blocked && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
    }
}

void CloudUploadButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, m_dragging ? 60 : 36));
    painter.drawRoundedRect(pill.translated(0, m_dragging ? 3 : 2), 24, 24);
    painter.setBrush(QColor::fromRgba(0xFFDCE7FF));
    painter.drawRoundedRect(pill, 24, 24);
    const QColor onContainer = QColor::fromRgba(0xFF0B3A8C);
    paintMaterialGlyph(painter, QRectF(16, 0, 24, height()), QStringLiteral("cloud_upload"), 22, onContainer);
    QFont font = painter.font();
    font.setPixelSize(kLabelPixels);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(onContainer);
    painter.drawText(QRectF(kLabelLeft, 0, width() - kLabelLeft - kLabelRight / 2, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace vantrel
