/*
 * Gives the settings views one object for reading and changing preferences, receive folders and
 * storage figures. Calls go on to AppState or to its settings, receive location and storage
 * components, and no value is cached here. Views are told of changes by two relayed signals, one
 * for the application as a whole and one for brightness, and then read the values again.
 */
#include "app/facades/settings_facade.h"

#include "app/app_state.h"
#include "state/settings_controller.h"
#include "state/storage_statistics.h"
#include "storage/receive_locations.h"

namespace vantrel {

SettingsFacade::SettingsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &SettingsFacade::changed);
    // Relayed separately because it carries the new brightness, so a view can repaint its colours
    // without reacting to every application change.
    connect(&state.settings(), &SettingsController::paletteBrightness, this, &SettingsFacade::paletteBrightness);
}

const std::string& SettingsFacade::languageCode() const { return m_state.settings().languageCode(); }

// Looked up from the current code on each call. A view that keeps the result holds the old
// language after a switch, so it should ask again on a change.
AppLocalizations SettingsFacade::texts() const { return AppLocalizations::forLanguageCode(languageCode()); }

Brightness SettingsFacade::effectiveBrightness() const { return m_state.settings().effectiveBrightness(); }

ThemeMode SettingsFacade::themeMode() const { return m_state.settings().themeMode(); }

bool SettingsFacade::transferDiagnosticsEnabled() const { return m_state.settings().transferDiagnosticsEnabled(); }

Clock& SettingsFacade::clock() const { return m_state.services().clock; }

// A reference into the component's own data, so copy it before comparing old and new folders.
const ReceiveSaveLocations& SettingsFacade::receiveSaveLocations() const {
    return m_state.receiveLocations().locations();
}

std::string SettingsFacade::defaultReceivedFilesDirectory() const {
    return m_state.receiveLocations().defaultReceivedFilesDirectory();
}

std::string SettingsFacade::receivedFilesLocationLabel() const { return m_state.receivedFilesLocationLabel(); }

const StorageSnapshot& SettingsFacade::storageSnapshot() const { return m_state.storageSnapshot(); }

void SettingsFacade::setThemeMode(ThemeMode mode) { m_state.settings().setThemeMode(mode); }

void SettingsFacade::setLanguage(const std::string& code) { m_state.settings().setLanguage(code); }

void SettingsFacade::setTransferDiagnosticsEnabled(bool enabled) {
    m_state.settings().setTransferDiagnosticsEnabled(enabled);
}

QCoro::Task<bool> SettingsFacade::chooseReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    return m_state.chooseReceiveLocation(category);
}

QCoro::Task<> SettingsFacade::resetReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    return m_state.resetReceiveLocation(category);
}

QCoro::Task<bool> SettingsFacade::openStorageLocation() { return m_state.openStorageLocation(); }

QCoro::Task<> SettingsFacade::clearCache() { return m_state.clearCache(); }

// The task carries no figures. Await it, then read storageSnapshot() for the result.
QCoro::Task<> SettingsFacade::refreshStorageStats() { return m_state.storage().refreshStorageStats(); }

} // namespace vantrel
