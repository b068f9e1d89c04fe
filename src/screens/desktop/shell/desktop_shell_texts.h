#pragma once

#include <QString>

#include "localization/app_localizations.h"
#include "localization/text_key.h"

namespace vantrel {

class SettingsFacade;

// The catalogue of the current language.
AppLocalizations desktopShellTexts(const SettingsFacade& settings);

// One text of the catalogue as a QString.
inline QString desktopShellText(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace vantrel
