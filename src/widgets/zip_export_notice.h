#pragma once

#include <optional>

#include "localization/app_localizations.h"
#include "models/action_results.h"

class QWidget;

namespace vantrel {

// Tells how a ZIP export ended, with a notice in the window that holds `from`: an archive that no
// application opened is named where it lies; one that could not be made is a failure; one that an
// application opened needs no word (the application shows it).
void showZipExportResult(QWidget* from, const AppLocalizations& texts, const std::optional<ExportedArchive>& archive);

} // namespace vantrel
