#pragma once

#include <QScroller>

class QAbstractScrollArea;
class QPointF;
class QWidget;

namespace vantrel {

// The input that drags the phone layout's lists: one finger where the system has a touch screen, the
// left mouse button otherwise (the phone layout on a desktop).
QScroller::ScrollerGestureType phoneScrollGesture();

// Lets `area` scroll by dragging its content with `gesture`, with a kinetic flick when it is let go.
// A press that turns into a drag is a scroll and never a tap: the widget under it gets its press
// released away from every control (Qt does this itself for mouse drags; for a finger the press came
// from the touch as a synthesized mouse press, which a drag would otherwise release as a tap).
void enableKineticScrolling(QAbstractScrollArea& area, QScroller::ScrollerGestureType gesture = phoneScrollGesture());

// Lets every list (an item view) and scrolling page (a scroll area) under `root` scroll by dragging
// with `phoneScrollGesture`, those there now and those built later (a page pushed or a list rebuilt
// afterwards), each as it is first polished. Text fields keep their own dragging (selection), pop-ups
// (windows of their own, as a combo box's list) their own choosing, and a scroll area that scrolls by
// dragging already its own gesture. Once per root; the watch goes with it.
void enableKineticScrollingWithin(QWidget& root);

// Whether the pointer has gone far enough from where it was pressed (both in screen coordinates) for
// the press to be a drag or a scroll rather than a tap: farther than the platform's drag distance.
bool movedBeyondTap(const QPointF& pressedAt, const QPointF& now);

} // namespace vantrel
