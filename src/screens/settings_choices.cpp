/*
 * Builds the rows of the settings pickers for language and appearance, and marks the row of the
 * value in use. Both builders walk a fixed list in order, so row and list indexes agree, and a
 * current value that matches no entry leaves the selection empty.
 */
#include "screens/settings_choices.h"

#include "localization/app_localizations.h"
#include "utils/text_and_path.h"

namespace vantrel {
namespace {

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace

QString themeModeLabel(const AppLocalizations& texts, ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return textOf(texts, TextKey::themeLight);
    case ThemeMode::dark:
        return textOf(texts, TextKey::themeDark);
    case ThemeMode::system:
        // System leaves the switch for the return below it, which also covers a value outside the
        // enum, so a label comes back on every path.
        break;
    }
    return textOf(texts, TextKey::themeSystem);
}

SettingsChoices languageChoices(std::string_view currentCode) {
    SettingsChoices choices;
    const auto languages = AppLocalizations::languageOptions();
    for (std::size_t index = 0; index < languages.size(); ++index) {
        const LanguageOption& language = languages[index];
        choices.rows.push_back(
            {QStringLiteral("languageOption_") + toQString(language.code), toQString(language.nativeLanguage),
             toQString(language.nativeRegion) + QStringLiteral(" · ") + toQString(language.englishName)});
        // The match is exact: a code with an added region or different case selects no row.
        if (language.code == currentCode) {
            choices.selected = static_cast<int>(index);
        }
    }
    return choices;
}

SettingsChoices themeChoices(const AppLocalizations& texts, ThemeMode current) {
    SettingsChoices choices;
    for (std::size_t index = 0; index < std::size(kThemeModes); ++index) {
        const ThemeMode mode = kThemeModes[index];
        // Named after the mode, not its label, so the row is found in any language.
        choices.rows.push_back({QStringLiteral("themeOption_") + toQString(enumName(mode)),
                                themeModeLabel(texts, mode), QString()});
        if (mode == current) {
            choices.selected = static_cast<int>(index);
        }
    }
    return choices;
}

} // namespace vantrel
