#pragma once

#include <QRectF>

class QPainter;

namespace vantrel {

// The rings and the turning sweep of the discovery radar, drawn into a square: three thin rings, the
// accent ring and, only while scanning, a disc filled with a sweep gradient rotated by `progress`
// (0 to 1, one full turn).
struct DesktopRadarPainter {
    double progress = 0;
    bool scanning = false;
    bool dark = false;

    void paint(QPainter& painter, const QRectF& square) const;

    bool operator==(const DesktopRadarPainter&) const = default;
};

} // namespace vantrel
