#include "screens/media/player/player_geometry.h"

#include <algorithm>
#include <cmath>

namespace vantrel::player_geometry {

namespace {
constexpr qreal kWideWindow = 1100;
constexpr qreal kWideSidebar = 248;
constexpr qreal kNarrowSidebar = 72;
constexpr qreal kMiniBandTop = 72;
constexpr qreal kMiniBandBottomGap = 88;
constexpr qreal kMiniBarMaxWidth = 288;
} // namespace

qreal Range::clamp(qreal value) const { return std::clamp(value, min, std::max(min, max)); }

qreal sidebarWidth(qreal windowWidth) { return windowWidth >= kWideWindow ? kWideSidebar : kNarrowSidebar; }

QSizeF panelSize(QSizeF window) {
    return {std::clamp(0.36 * window.width(), 380.0, 500.0), std::clamp(0.8 * window.height(), 520.0, 780.0)};
}

QSizeF panelFittedTo(QSizeF panel, QSizeF window) {
    return {panel.width(), std::max(0.0, std::min(panel.height(), window.height() - 2 * kPanelMargin))};
}

Range panelHorizontalRange(QSizeF window, qreal panelWidth) {
    const qreal min = sidebarWidth(window.width()) + kPanelMargin;
    return {min, std::max(min, window.width() - panelWidth - kPanelMargin)};
}

Range panelVerticalRange(QSizeF window, qreal panelHeight) {
    const qreal min = kPanelMargin;
    return {min, std::max(min, window.height() - panelHeight - kPanelMargin)};
}

QPointF panelStart(QSizeF window) { return {sidebarWidth(window.width()) + kPanelMargin, kPanelStartTop}; }

QPointF clampPanel(QPointF wanted, QSizeF window, QSizeF panel) {
    return {panelHorizontalRange(window, panel.width()).clamp(wanted.x()),
            panelVerticalRange(window, panel.height()).clamp(wanted.y())};
}

qreal miniLeftInset(qreal windowWidth, bool pageOverHome) { return pageOverHome ? 0 : sidebarWidth(windowWidth); }

Range miniVerticalBand(qreal windowHeight) {
    return {kMiniBandTop, windowHeight - kMiniHeight - kMiniBandBottomGap};
}

qreal miniInitialTop(qreal windowHeight) { return miniVerticalBand(windowHeight).clamp((windowHeight - kMiniHeight) / 2); }

bool miniDocksRightAfterDrag(bool dockedRight, qreal dragged) {
    if (std::abs(dragged) < kMiniDockDrag) {
        return dockedRight;
    }
    return dragged > 0;
}

qreal miniBarWidth(qreal windowWidth, qreal eased) {
    const qreal full = std::min(0.72 * windowWidth, kMiniBarMaxWidth);
    return kMiniFaceWidth + (full - kMiniFaceWidth) * eased;
}

} // namespace vantrel::player_geometry
