/*
 * Holds a clamped value and two colours, asks for a repaint only when one of them really changes,
 * and paints the fill over the track.
 */
#include "screens/desktop/progress/desktop_transfer_progress_bar.h"

#include <algorithm>

#include <QPainter>

namespace vantrel {

DesktopTransferProgressBar::DesktopTransferProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName("transferProgressBar");
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DesktopTransferProgressBar::setValue(double value) {
    // 1.2 is held as 1, so calls beyond the end cause no further repaints.
    const double held = std::clamp(value, 0.0, 1.0);
    if (held != m_value) {
        m_value = held;
        update();
    }
}

void DesktopTransferProgressBar::setColors(const QColor& fill, const QColor& track) {
    if (fill != m_fill || track != m_track) {
        m_fill = fill;
        m_track = track;
        update();
    }
}

void DesktopTransferProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(m_track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // At 0 just the track is drawn. On a bar 300 px wide, 0.01 would fill 3 px and is widened to
    // the height of 6.
    if (m_value > 0) {
        // At least as wide as high, so a small value still shows as a rounded dot.
        const qreal filled = std::max<qreal>(height(), m_value * width());
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
    }
}

} // namespace vantrel
