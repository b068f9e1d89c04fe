#include "screens/desktop/discovery/desktop_radar_painter.h"

#include <QConicalGradient>
#include <QPainter>

#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr double kThinRingStroke = 1.2;
constexpr double kAccentRingStroke = 2.4;
constexpr double kThinRingRadii[] = {0.49, 0.72, 1.0};
constexpr double kAccentRingRadius = 0.68;

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

void DesktopRadarPainter::paint(QPainter& painter, const QRectF& square) const {
    const QPointF centre = square.center();
    const double radius = square.width() / 2;
    const QColor accent = QColor::fromRgba(AppColors::kAccent);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (scanning) {
        // QConicalGradient runs counter-clockwise from its angle; the sweep turns clockwise, so the
        // stops are mirrored: the bright edge leads at the angle and fades out behind it.
        QConicalGradient sweep(centre, -360.0 * progress);
        const double midOpacity = dark ? 0.06 : 0.08;
        const double edgeOpacity = dark ? 0.14 : 0.16;
        sweep.setColorAt(0.0, withAlpha(accent, edgeOpacity));
        sweep.setColorAt(0.1, withAlpha(accent, midOpacity));
        sweep.setColorAt(0.28, withAlpha(accent, 0));
        sweep.setColorAt(1.0, withAlpha(accent, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(sweep);
        painter.drawEllipse(centre, radius, radius);
    }

    painter.setBrush(Qt::NoBrush);
    const QColor ringColor = dark ? QColor(0x33, 0x41, 0x55) : QColor(0xD6, 0xE0, 0xEE);
    painter.setPen(QPen(ringColor, kThinRingStroke));
    for (const double factor : kThinRingRadii) {
        const double ring = factor * radius - kThinRingStroke / 2;
        painter.drawEllipse(centre, ring, ring);
    }

    const QColor accentRing = dark ? withAlpha(accent, 0.55) : QColor(0x6F, 0xA4, 0xFF);
    painter.setPen(QPen(accentRing, kAccentRingStroke));
    painter.drawEllipse(centre, kAccentRingRadius * radius, kAccentRingRadius * radius);

    painter.restore();
}

} // namespace vantrel
