#pragma once

#include <QScroller>

class QAbstractScrollArea;
class QObject;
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

// From now on until `owner` goes, every list (an item view), scrolling page (a scroll area) and
// read-only text of the application scrolls by dragging with `phoneScrollGesture`: those there now and
// each built later, as it is polished or shown, however it came on screen (a tab, a page pushed, a sheet,
// a dialog). Text fields keep their own dragging (selection), pop-ups (windows of their own, as a combo
// box's list) their own choosing, and a scroll area that scrolls by dragging already its own gesture.
// The phone layout's rule, held by its shell; once per owner.
void enableKineticScrollingEverywhere(QObject& owner);

// The scroller that drags the nearest scroll area showing `widget` (one whose viewport holds it), or
// nullptr where no drag scrolls it: there a press that moves is a scroll.
QScroller* dragScrollerOf(const QWidget& widget);

// Whether the pointer has gone far enough from where it was pressed (both in screen coordinates) for
// the press to be a drag or a scroll rather than a tap: farther than the platform's drag distance.
bool movedBeyondTap(const QPointF& pressedAt, const QPointF& now);

} // namespace vantrel
