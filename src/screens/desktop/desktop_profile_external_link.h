#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

class AppState;

// Asks the host to open `address` in the system's browser; when that gives anything but true (an
// error included, and an empty address, which is not sent) and `context` still exists, shows the
// notice `linkUnavailable`.
QCoro::Task<> openDesktopProfileLink(QWidget* context, AppState& state, QString address);

} // namespace vantrel
