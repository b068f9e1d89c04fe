#pragma once

#include <QPointF>
#include <QSizeF>

namespace vantrel {

// The sizes of the discovery radar, all derived from its side S.
struct DesktopRadarGeometry {
    static constexpr double kMinSide = 420;
    static constexpr double kMaxSide = 700;
    // What an unbounded radar lays itself out in.
    static constexpr double kUnboundedWidth = 820;
    static constexpr double kUnboundedHeight = 720;
    // At most three devices get a card around the radar.
    static constexpr int kMaxDeviceCards = 3;

    double side = kMinSide;

    // The side for the space available (a negative or infinite extent counts as unbounded):
    // min(0.92 W, 0.96 H, 700), held within [420, 700].
    static DesktopRadarGeometry forAvailable(QSizeF available);

    double paintedSide() const { return 0.94 * side; }  // the square of rings and sweep
    double discDiameter() const { return 0.15 * side; } // the blue disc in the centre
    double titleFontSize() const;                       // 0.043 S within [24, 30]
    double subtitleMaxWidth() const;                    // min(0.74 S, 520)
    // Top of the 42-px band of the web-site button, from the top of the square: it ends 12 px above
    // the lowest point of the accent ring.
    double webButtonBandTop() const { return side / 2 + 0.34 * paintedSide() - 54; }

    // Where the card of the device at `index` sits, relative to the radar's centre (x right, y down):
    // up-left, right and a little up, down-right; scaled with S / 700.
    QPointF peerOffset(int index) const;
};

} // namespace vantrel
