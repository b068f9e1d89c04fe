#pragma once

#include <QScroller>

class QAbstractScrollArea;
class QPointF;

namespace vantrel {

// The input that drags the phone layout's lists: one finger where the system has a touch screen, the
// left mouse button otherwise (the phone layout on a desktop).
QScroller::ScrollerGestureType phoneScrollGesture();

// Lets `area` scroll by dragging its content with `gesture`, with a kinetic flick when it is let go.
// A press that turns into a drag is a scroll and never a tap: the widget under it gets its press
// released away from every control (Qt does this itself for mouse drags; for a finger the press came
// from the touch as a synthesized mouse press, which a drag would otherwise release as a tap).
void enableKineticScrolling(QAbstractScrollArea& area, QScroller::ScrollerGestureType gesture = phoneScrollGesture());

// Whether the pointer has gone far enough from where it was pressed (both in screen coordinates) for
// the press to be a drag or a scroll rather than a tap: farther than the platform's drag distance.
bool movedBeyondTap(const QPointF& pressedAt, const QPointF& now);

} // namespace vantrel
