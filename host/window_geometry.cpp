/*
 * Centres a window by adding half the leftover space to the work area's origin, which may be
 * nonzero.
 */
#include "host/window_geometry.h"

namespace vantrel {

QRect centredWindowRect(const QRect& workArea, const QSize& size) {
    const int left = workArea.left() + (workArea.width() - size.width()) / 2;
    const int top = workArea.top() + (workArea.height() - size.height()) / 2;
    return {QPoint(left, top), size};
}

} // namespace vantrel
