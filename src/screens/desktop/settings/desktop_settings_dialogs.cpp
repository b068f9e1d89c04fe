#include "screens/desktop/settings/desktop_settings_dialogs.h"

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "localization/app_localizations.h"
#include "screens/desktop/settings/desktop_settings_choice_dialog.h"
#include "app/app_state.h"

namespace vantrel {
namespace {

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The choice dialog titled `title`, in the language and look of the state.
QCoro::Task<std::optional<int>> chooseInStateLook(QWidget* parent, AppState& state, TextKey title,
                                                  std::vector<DesktopSettingsChoice> choices, std::optional<int> selected) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    return chooseDesktopSetting(parent, textOf(texts, title), std::move(choices), selected,
                                textOf(texts, TextKey::cancel), state.settings().effectiveBrightness());
}

} // namespace

QString desktopThemeModeLabel(const AppLocalizations& texts, ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return textOf(texts, TextKey::themeLight);
    case ThemeMode::dark:
        return textOf(texts, TextKey::themeDark);
    case ThemeMode::system:
        break;
    }
    return textOf(texts, TextKey::themeSystem);
}

std::array<DesktopThemeModeOption, 3> desktopThemeModeOptions(const AppLocalizations& texts) {
    return {{
        {ThemeMode::system, desktopThemeModeLabel(texts, ThemeMode::system)},
        {ThemeMode::light, desktopThemeModeLabel(texts, ThemeMode::light)},
        {ThemeMode::dark, desktopThemeModeLabel(texts, ThemeMode::dark)},
    }};
}

const std::array<DesktopReceiveLocationItem, 5>& desktopReceiveLocationItems() {
    static constexpr std::array<DesktopReceiveLocationItem, 5> kItems{{
        {TextKey::receiveLocationPhotos, ReceiveSaveCategory::image},
        {TextKey::receiveLocationVideos, ReceiveSaveCategory::video},
        {TextKey::receiveLocationAudio, ReceiveSaveCategory::audio},
        {TextKey::receiveLocationFiles, ReceiveSaveCategory::file},
        {TextKey::receiveLocationFolders, ReceiveSaveCategory::folder},
    }};
    return kItems;
}

QCoro::Task<> showDesktopThemeDialog(QWidget* parent, AppState& state) {
    const QPointer<AppState> hub(&state);
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    const auto options = desktopThemeModeOptions(texts);
    std::vector<DesktopSettingsChoice> choices;
    std::optional<int> selected;
    for (std::size_t index = 0; index < options.size(); ++index) {
        const std::string_view name = enumName(options[index].mode);
        choices.push_back({QStringLiteral("themeOption_") + fromView(name), options[index].label, QString()});
        if (options[index].mode == state.settings().themeMode()) {
            selected = static_cast<int>(index);
        }
    }
    QCoro::Task<std::optional<int>> choosing =
        chooseInStateLook(parent, state, TextKey::chooseAppearance, std::move(choices), selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        hub->settings().setThemeMode(options[static_cast<std::size_t>(*chosen)].mode);
    }
}

QCoro::Task<> showDesktopLanguageDialog(QWidget* parent, AppState& state) {
    const QPointer<AppState> hub(&state);
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    const auto languages = AppLocalizations::languageOptions();
    std::vector<DesktopSettingsChoice> choices;
    std::optional<int> selected;
    for (std::size_t index = 0; index < languages.size(); ++index) {
        const LanguageOption& language = languages[index];
        choices.push_back({QStringLiteral("languageOption_") + fromView(language.code), fromView(language.nativeLanguage),
                           fromView(language.nativeRegion) + QStringLiteral(" · ") + fromView(language.englishName)});
        if (language.code == state.settings().languageCode()) {
            selected = static_cast<int>(index);
        }
    }
    QCoro::Task<std::optional<int>> choosing =
        chooseInStateLook(parent, state, TextKey::chooseLanguage, std::move(choices), selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        hub->settings().setLanguage(languages[static_cast<std::size_t>(*chosen)].code);
    }
}

} // namespace vantrel
