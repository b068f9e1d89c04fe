/*
 * Fits the radar's side to the available space and derives title size, subtitle width and card
 * positions from it.
 */
#include "screens/desktop/discovery/desktop_radar_geometry.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

DesktopRadarGeometry DesktopRadarGeometry::forAvailable(QSizeF available) {
    const auto bounded = [](double extent, double unbounded) {
        // NaN fails isfinite too and counts as unbounded.
        return std::isfinite(extent) && extent >= 0 ? extent : unbounded;
    };
    const double width = bounded(available.width(), kUnboundedWidth);
    const double height = bounded(available.height(), kUnboundedHeight);
    const double side = std::min({0.92 * width, 0.96 * height, kMaxSide});
    // 1000 x 600 gives min(920, 576, 700) = 576; an unbounded area gives 691.2.
    return DesktopRadarGeometry{std::clamp(side, kMinSide, kMaxSide)};
}

double DesktopRadarGeometry::titleFontSize() const {
    return std::clamp(0.043 * side, 24.0, 30.0);
}

// Even the largest side stays under the cap: 0.74 * 700 = 518.
double DesktopRadarGeometry::subtitleMaxWidth() const {
    return std::min(0.74 * side, 520.0);
}

QPointF DesktopRadarGeometry::peerOffset(int index) const {
    const double k = side / kMaxSide;
    switch (index) {
    case 0:
        return {-210 * k, -175 * k};
    case 1:
        return {295 * k, -44 * k};
    // Any index other than 0 and 1 lands here.
    default:
        return {230 * k, 205 * k};
    }
}

} // namespace vantrel
