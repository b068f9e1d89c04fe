#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

class CloudFacade;

// Chooses the cloud account for an action that needs one (uploading a library file, sending from a
// drive). With exactly one usable account its id comes back at once; with several the user picks
// one in a list over the window (nothing when it is dismissed); with none it offers to add one and
// answers with the account added on the add-account page. Google Drive accounts are not offered.
// Nothing comes back once `from` has gone.
QCoro::Task<std::optional<std::string>> pickCloudAccountId(QWidget* from, CloudFacade& cloud);

} // namespace vantrel
