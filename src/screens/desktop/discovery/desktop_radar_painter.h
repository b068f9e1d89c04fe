#pragma once

#include <QRectF>

class QPainter;

namespace vantrel {

// The rings and the turning sweep of the discovery radar, drawn into a square: three thin rings, the
// accent ring and, only while scanning, a disc filled with a sweep gradient rotated by `progress`
// (0 to 1, one full turn). Only the 0.28 of the turn that trails the sweep's edge is tinted: 16 %
// (14 % dark) opacity at the edge, 8 % (6 %) a tenth of a turn behind it, none at the trail's end.
//
// Only the last 0.28 of the gradient's turn is tinted (the rest is fully transparent), so the sweep is
// drawn as that wedge alone, and a frame of the turning sweep changes only the pixels of the wedge
// before and after it: `sweepBounds` gives the rectangle to repaint. The rings never change with
// `progress` and are drawn apart, and the sweep only turns with it, so the radar can keep both in
// pictures.
struct DesktopRadarPainter {
    // The tinted part of the turn, trailing the sweep's edge.
    static constexpr double kTrailTurn = 0.28;

    double progress = 0;
    bool scanning = false;
    bool dark = false;

    // The sweep (while scanning) under the rings.
    void paint(QPainter& painter, const QRectF& square) const;
    void paintSweep(QPainter& painter, const QRectF& square) const;
    void paintRings(QPainter& painter, const QRectF& square) const;
    // Everything the sweep at `progress` may touch within `square`, antialiased edges included.
    static QRectF sweepBounds(const QRectF& square, double progress);

    bool operator==(const DesktopRadarPainter&) const = default;
};

} // namespace vantrel
