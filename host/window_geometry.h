#pragma once

#include <QRect>
#include <QSize>

namespace vantrel {

// The main window's size in logical pixels when it opens, and the least size any host window may be
// made (both scale with the screen through Qt's own high-DPI handling).
inline constexpr QSize kMainWindowSize{1280, 720};
inline constexpr QSize kMinimumWindowSize{720, 500};
// The phone layout opens at a phone's size and has no least size (a phone's shell sizes the window).
inline constexpr QSize kPhoneWindowSize{390, 844};

// Where a window of `size` opens: centred in the primary screen's work area, with integer halves
// truncated toward zero. A window larger than the work area starts before it.
QRect centredWindowRect(const QRect& workArea, const QSize& size);

} // namespace vantrel
