#include "screens/desktop/settings/desktop_settings_dialogs.h"

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "localization/app_localizations.h"
#include "screens/desktop/settings/desktop_settings_choice_dialog.h"
#include "screens/settings_choices.h"
#include "app/app_state.h"

namespace vantrel {
namespace {

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// The choice dialog titled `title`, in the language and look of the state.
QCoro::Task<std::optional<int>> chooseInStateLook(QWidget* parent, AppState& state, TextKey title,
                                                  std::vector<SettingsChoice> choices, std::optional<int> selected) {
    const AppLocalizations texts = AppLocalizations::forLanguageCode(state.settings().languageCode());
    return chooseDesktopSetting(parent, textOf(texts, title), std::move(choices), selected,
                                textOf(texts, TextKey::cancel), state.settings().effectiveBrightness());
}

} // namespace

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
    SettingsChoices choices = themeChoices(texts, state.settings().themeMode());
    QCoro::Task<std::optional<int>> choosing =
        chooseInStateLook(parent, state, TextKey::chooseAppearance, std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        hub->settings().setThemeMode(kThemeModes[static_cast<std::size_t>(*chosen)]);
    }
}

QCoro::Task<> showDesktopLanguageDialog(QWidget* parent, AppState& state) {
    const QPointer<AppState> hub(&state);
    SettingsChoices choices = languageChoices(state.settings().languageCode());
    QCoro::Task<std::optional<int>> choosing =
        chooseInStateLook(parent, state, TextKey::chooseLanguage, std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        hub->settings().setLanguage(AppLocalizations::languageOptions()[static_cast<std::size_t>(*chosen)].code);
    }
}

} // namespace vantrel
