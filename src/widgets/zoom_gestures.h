#pragma once

#include <functional>

#include <QObject>
#include <QPointF>

class QWidget;

namespace vantrel {

// The zoom gestures every picture view answers alike: a pinch (touch screen or touchpad) and the mouse
// wheel zoom about where they happen, and a double tap or double click zooms in twice at its point or,
// once zoomed, fits the picture again. The view keeps its own scale, pan and limits; the gestures only
// ask it through `Target`. Lives as long as the view.
class ZoomGestures final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZoomGestures)

public:
    // One notch of the wheel (120 eighths of a degree) zooms by a quarter.
    static constexpr qreal kWheelNotchFactor = 1.25;
    static constexpr qreal kDoubleTapFactor = 2;

    struct Target {
        std::function<qreal()> scale;                       // 1: fitted
        std::function<void(qreal factor, QPointF at)> zoomBy; // keeps the point `at` (view coordinates) in place
        std::function<void()> resetZoom;
    };

    ZoomGestures(QWidget& view, Target target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_view;
    Target m_target;
};

} // namespace vantrel
