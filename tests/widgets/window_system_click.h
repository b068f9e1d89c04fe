#pragma once

#include <QPoint>
#include <QPointF>
#include <QWindow>
#include <QtTest/qtestmouse.h> // declares QtGui's hook for test input (qt_handleMouseEvent)

namespace vantrel {

// A click at `at` in `window` (a left one unless told), handed over as the window system hands it, so it
// meets what a user's click meets: a window blocked by a modal dialog never sees it, and a right click
// asks for the context menu there. Clicks are a second apart, never a double click.
inline void clickThroughWindowSystem(QWindow& window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    static int timestamp = 0;
    timestamp += 1000;
    const QPointF local(at);
    const QPointF global(window.mapToGlobal(at));
    qt_handleMouseEvent(&window, local, global, button, button, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp);
    qt_handleMouseEvent(&window, local, global, Qt::NoButton, button, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp + 10);
}

} // namespace vantrel
