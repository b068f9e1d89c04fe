/*
 * Paints a rounded track and an accent fill for a ratio. The setters store a value and request a
 * repaint only when it differs from the current one.
 */
#include "screens/desktop/settings/desktop_settings_usage_bar.h"

#include <algorithm>

#include <QPainter>

#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr qreal kCornerRadius = 8;

} // namespace

DesktopSettingsUsageBar::DesktopSettingsUsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
}

void DesktopSettingsUsageBar::setRatio(double ratio) {
    // Out-of-range input is held at the ends: 1.2 becomes 1 and -0.1 becomes 0.
    ratio = std::clamp(ratio, 0.0, 1.0);
    if (ratio != m_ratio) {
        m_ratio = ratio;
        update();
    }
}

void DesktopSettingsUsageBar::setBrightness(Brightness brightness) {
    if (brightness != m_brightness) {
        m_brightness = brightness;
        update();
    }
}

void DesktopSettingsUsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    // At the fixed height of 9 this gives min(8, 4.5) = 4.5, which makes the ends half circles.
    const qreal radius = std::min(kCornerRadius, track.height() / 2);
    painter.setBrush(QColor::fromRgba(AppColors::colorSet(m_brightness).capsule));
    painter.drawRoundedRect(track, radius, radius);
    if (m_ratio <= 0) {
        return;
    }
    QRectF filled = track;
    filled.setWidth(track.width() * m_ratio);
    // The fill is the whole track shape cut off at the ratio: a 200 pixel track at 0.25 shows its
    // first 50 pixels. The left end keeps its curve even for tiny ratios, and the cut edge is
    // straight.
    painter.setClipRect(filled);
    painter.setBrush(QColor::fromRgba(AppColors::kAccent));
    painter.drawRoundedRect(track, radius, radius);
}

} // namespace vantrel
