#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vantrel {

// Where the floating players sit in the main window. Pure functions of the window's size, so the
// rules can be checked as tables.
namespace player_geometry {

struct Range {
    qreal min = 0;
    qreal max = 0;
    qreal clamp(qreal value) const;
};

// The desktop sidebar's width: 248 in a window at least 1100 wide, else 72.
qreal sidebarWidth(qreal windowWidth);

// ---- The in-window panel of the desktop player
inline constexpr qreal kPanelMargin = 16;
inline constexpr qreal kPanelStartTop = 40;
inline constexpr qreal kPanelHandleHeight = 28;
// clamp(0.36 x width, 380, 500) by clamp(0.8 x height, 520, 780).
QSizeF panelSize(QSizeF window);
// The panel no taller than the window leaves room for (its margin above and below): at the smallest
// window its lowest controls stay in view.
QSizeF panelFittedTo(QSizeF panel, QSizeF window);
// From the sidebar + 16 to window width - panel width - 16 (never below the start).
Range panelHorizontalRange(QSizeF window, qreal panelWidth);
// From 16 to window height - panel height - 16 (never below the start).
Range panelVerticalRange(QSizeF window, qreal panelHeight);
// Where a panel is placed for a new file: sidebar + 16, 40.
QPointF panelStart(QSizeF window);
// `wanted` clamped into the ranges.
QPointF clampPanel(QPointF wanted, QSizeF window, QSizeF panel);

// ---- The mini player
inline constexpr qreal kMiniTabWidth = 72;
inline constexpr qreal kMiniHeight = 76;
inline constexpr qreal kMiniFaceWidth = 56;
inline constexpr qreal kMiniDockDrag = 36;
// The docked left edge: 0 while a page lies over the home view, else the sidebar's width.
qreal miniLeftInset(qreal windowWidth, bool pageOverHome);
// The band the top may move in: from 72 to window height - 76 - 88.
Range miniVerticalBand(qreal windowHeight);
// The first top: the middle, clamped into the band.
qreal miniInitialTop(qreal windowHeight);
// The dock side after a horizontal drag of `dragged` pixels: 36 or more in either direction docks on
// that side; less keeps the side.
bool miniDocksRightAfterDrag(bool dockedRight, qreal dragged);
// The bar's width at slide progress `eased` (0: the docked face, 1: out): 56 up to min(0.72 x width, 288).
qreal miniBarWidth(qreal windowWidth, qreal eased);

} // namespace player_geometry

} // namespace vantrel
