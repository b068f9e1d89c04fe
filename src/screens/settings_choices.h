#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "models/appearance.h"

namespace vantrel {

class AppLocalizations;

// One row of a settings picker (a dialog on the desktop, a sheet on the phone): the object name it is
// found by, its title and its subtitle (may be empty).
struct SettingsChoice {
    QString objectName;
    QString title;
    QString subtitle;
};

// A picker's rows in order, and the row of the value in use (none when it is not among them).
struct SettingsChoices {
    std::vector<SettingsChoice> rows;
    std::optional<int> selected;
};

// The label of an appearance: system, light or dark.
QString themeModeLabel(const AppLocalizations& texts, ThemeMode mode);

// Every language of the language table in its order: the native language name over its native region
// and English name. The picked row's index is the index into AppLocalizations::languageOptions().
SettingsChoices languageChoices(std::string_view currentCode);
// System, light, dark: the order of kThemeModes.
inline constexpr ThemeMode kThemeModes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
SettingsChoices themeChoices(const AppLocalizations& texts, ThemeMode current);

} // namespace vantrel
