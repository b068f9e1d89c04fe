#pragma once

#include <QString>

#include "localization/app_localizations.h"
#include "localization/text_key.h"

namespace vantrel {

class AppState;

// The catalogue of the state's current language.
AppLocalizations desktopShellTexts(AppState& state);

// One text of the catalogue as a QString.
inline QString desktopShellText(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace vantrel
