#include "screens/desktop/discovery/desktop_radar_painter.h"

#include <cmath>

#include <QConicalGradient>
#include <QPainter>

#include "theme/app_colors.h"

namespace vantrel {
namespace {

constexpr double kThinRingStroke = 1.2;
constexpr double kAccentRingStroke = 2.4;
constexpr double kThinRingRadii[] = {0.49, 0.72, 1.0};
constexpr double kAccentRingRadius = 0.68;
// Antialiasing reaches about a pixel past a filled edge.
constexpr double kEdgeMargin = 2;

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Where the sweep's edge stands, in degrees counter-clockwise from three o'clock (Qt's angles).
double edgeDegrees(double progress) {
    return -360.0 * progress;
}

} // namespace

void DesktopRadarPainter::paint(QPainter& painter, const QRectF& square) const {
    paintSweep(painter, square);
    paintRings(painter, square);
}

void DesktopRadarPainter::paintSweep(QPainter& painter, const QRectF& square) const {
    if (!scanning) {
        return;
    }
    const QPointF centre = square.center();
    const QColor accent = QColor::fromRgba(AppColors::kAccent);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // QConicalGradient runs counter-clockwise from its angle; the sweep turns clockwise, so the stops
    // are mirrored: the bright edge leads at the angle and fades out behind it.
    const double edge = edgeDegrees(progress);
    QConicalGradient sweep(centre, edge);
    const double midOpacity = dark ? 0.06 : 0.08;
    const double edgeOpacity = dark ? 0.14 : 0.16;
    sweep.setColorAt(0.0, withAlpha(accent, edgeOpacity));
    sweep.setColorAt(0.1, withAlpha(accent, midOpacity));
    sweep.setColorAt(kTrailTurn, withAlpha(accent, 0));
    sweep.setColorAt(1.0, withAlpha(accent, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sweep);
    // Beyond the trail the gradient is transparent: only the wedge behind the edge is filled.
    painter.drawPie(square, qRound(edge * 16), qRound(kTrailTurn * 360 * 16));
    painter.restore();
}

void DesktopRadarPainter::paintRings(QPainter& painter, const QRectF& square) const {
    const QPointF centre = square.center();
    const double radius = square.width() / 2;
    const QColor accent = QColor::fromRgba(AppColors::kAccent);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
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

// The wedge's box holds the centre, the ends of its two edges and every point of the circle at a
// quarter turn (3, 6, 9 or 12 o'clock) that lies within its arc.
QRectF DesktopRadarPainter::sweepBounds(const QRectF& square, double progress) {
    const QPointF centre = square.center();
    const double radius = square.width() / 2;
    const double start = edgeDegrees(progress);
    const double span = kTrailTurn * 360;
    // Qt's angles turn counter-clockwise on screen, where y grows downwards.
    const auto pointAt = [&](double degrees) {
        const double radians = degrees * M_PI / 180;
        return centre + QPointF(radius * std::cos(radians), -radius * std::sin(radians));
    };
    QRectF bounds(centre, QSizeF(0, 0));
    const auto include = [&bounds](QPointF point) {
        bounds.setLeft(std::min(bounds.left(), point.x()));
        bounds.setRight(std::max(bounds.right(), point.x()));
        bounds.setTop(std::min(bounds.top(), point.y()));
        bounds.setBottom(std::max(bounds.bottom(), point.y()));
    };
    include(pointAt(start));
    include(pointAt(start + span));
    const double first = std::ceil(start / 90) * 90;
    for (double quarter = first; quarter <= start + span; quarter += 90) {
        include(pointAt(quarter));
    }
    return bounds.adjusted(-kEdgeMargin, -kEdgeMargin, kEdgeMargin, kEdgeMargin);
}

} // namespace vantrel
