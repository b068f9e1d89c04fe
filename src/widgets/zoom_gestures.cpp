#include "widgets/zoom_gestures.h"

#include <cmath>
#include <utility>

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QWheelEvent>
#include <QWidget>

namespace vantrel {

ZoomGestures::ZoomGestures(QWidget& view, Target target) : QObject(&view), m_view(view), m_target(std::move(target)) {
    // Two fingers reach the view as touch points, which the pinch is recognised from.
    view.setAttribute(Qt::WA_AcceptTouchEvents);
    view.grabGesture(Qt::PinchGesture);
    view.installEventFilter(this);
}

bool ZoomGestures::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_view) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Gesture: {
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
        if (pinch == nullptr) {
            return false;
        }
        if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
            m_target.zoomBy(pinch->scaleFactor(), m_view.mapFromGlobal(pinch->centerPoint()));
        }
        gestures->accept(pinch);
        return true;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture) {
            return false;
        }
        m_target.zoomBy(1 + gesture->value(), gesture->position());
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const qreal notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0) {
            m_target.zoomBy(std::pow(kWheelNotchFactor, notches), wheel->position());
        }
        wheel->accept();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* click = static_cast<QMouseEvent*>(event);
        if (m_target.scale() > 1) {
            m_target.resetZoom();
        } else {
            m_target.zoomBy(kDoubleTapFactor, click->position());
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace vantrel
