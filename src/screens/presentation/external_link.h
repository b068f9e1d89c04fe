#pragma once

#include <string_view>

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

struct AppFacades;

// Asks the host to open `uri` in the system's browser; when that gives anything but true (an error
// included, and an empty address, which is not sent) and `context` still exists, shows the notice
// `linkUnavailable`. Every web link of the shell opens through here.
QCoro::Task<> openExternalLink(QWidget* context, const AppFacades& facades, QString uri);

// A built-in address (src/branding) as the text the opener takes.
QString externalLinkAddress(std::string_view address);

} // namespace vantrel
