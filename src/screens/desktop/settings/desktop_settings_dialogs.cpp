/*
 * Runs the appearance and language dialogs and writes the pick to the settings; it also holds the
 * fixed table of receive categories. Each dialog function prepares its rows, awaits an index and
 * looks that index up in the list of modes or languages. The settings object may go away while a
 * dialog is open, so it is held through a QPointer and checked again before the write.
 */
#include "screens/desktop/settings/desktop_settings_dialogs.h"

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "localization/app_localizations.h"
#include "screens/desktop/settings/desktop_settings_choice_dialog.h"
#include "screens/settings_choices.h"
#include "app/facades/settings_facade.h"

namespace vantrel {
namespace {

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

// The choice dialog titled `title`, in the current language and look.
QCoro::Task<std::optional<int>> chooseInCurrentLook(QWidget* parent, const SettingsFacade& settings, TextKey title,
                                                    std::vector<SettingsChoice> choices, std::optional<int> selected) {
    // Title, cancel text and brightness are read once here and handed over as values, so the task
    // does not depend on this local object.
    const AppLocalizations texts = settings.texts();
    return chooseDesktopSetting(parent, textOf(texts, title), std::move(choices), selected,
                                textOf(texts, TextKey::cancel), settings.effectiveBrightness());
}

} // namespace

const std::array<DesktopReceiveLocationItem, 5>& desktopReceiveLocationItems() {
    // Static storage keeps the returned reference valid for as long as the program runs.
    static constexpr std::array<DesktopReceiveLocationItem, 5> kItems{{
        {TextKey::receiveLocationPhotos, ReceiveSaveCategory::image},
        {TextKey::receiveLocationVideos, ReceiveSaveCategory::video},
        {TextKey::receiveLocationAudio, ReceiveSaveCategory::audio},
        {TextKey::receiveLocationFiles, ReceiveSaveCategory::file},
        {TextKey::receiveLocationFolders, ReceiveSaveCategory::folder},
    }};
    return kItems;
}

QCoro::Task<> showDesktopThemeDialog(QWidget* parent, SettingsFacade& settings) {
    const QPointer<SettingsFacade> hub(&settings);
    SettingsChoices choices = themeChoices(settings.texts(), settings.themeMode());
    // Moving the rows out leaves `selected` untouched, so the order in which the arguments are
    // evaluated does not matter.
    QCoro::Task<std::optional<int>> choosing =
        chooseInCurrentLook(parent, settings, TextKey::chooseAppearance, std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    // Nothing is written after a cancel. From here on use `hub`, not `settings`, which may dangle
    // after the wait.
    if (chosen && hub) {
        // The index counts rows, so themeChoices() has to list its rows in the order of
        // kThemeModes.
        hub->setThemeMode(kThemeModes[static_cast<std::size_t>(*chosen)]);
    }
}

QCoro::Task<> showDesktopLanguageDialog(QWidget* parent, SettingsFacade& settings) {
    const QPointer<SettingsFacade> hub(&settings);
    SettingsChoices choices = languageChoices(settings.languageCode());
    QCoro::Task<std::optional<int>> choosing =
        chooseInCurrentLook(parent, settings, TextKey::chooseLanguage, std::move(choices.rows), choices.selected);
    const std::optional<int> chosen = co_await choosing;
    if (chosen && hub) {
        // The same rule ties the rows of languageChoices() to languageOptions(): row 3 must be
        // option 3.
        hub->setLanguage(std::string(AppLocalizations::languageOptions()[static_cast<std::size_t>(*chosen)].code));
    }
}

} // namespace vantrel
