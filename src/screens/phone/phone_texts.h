#pragma once

#include "app/facades/settings_facade.h"
#include "localization/app_localizations.h"

namespace vantrel {

// The texts of the phone screens, in the language the settings hold now.
inline AppLocalizations phoneTexts(const SettingsFacade& settings) {
    return AppLocalizations::forLanguageCode(settings.languageCode());
}

} // namespace vantrel
