#include "app/facades/settings_facade.h"

#include "app/app_state.h"
#include "state/settings_controller.h"
#include "storage/receive_locations.h"

namespace vantrel {

SettingsFacade::SettingsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &SettingsFacade::changed);
}

const std::string& SettingsFacade::languageCode() const { return m_state.settings().languageCode(); }

ThemeMode SettingsFacade::themeMode() const { return m_state.settings().themeMode(); }

Brightness SettingsFacade::effectiveBrightness() const { return m_state.settings().effectiveBrightness(); }

bool SettingsFacade::transferDiagnosticsEnabled() const { return m_state.settings().transferDiagnosticsEnabled(); }

const StorageSnapshot& SettingsFacade::storageSnapshot() const { return m_state.storageSnapshot(); }

std::string SettingsFacade::receivedFilesLocationLabel() const { return m_state.receivedFilesLocationLabel(); }

void SettingsFacade::setLanguage(std::string_view code) { m_state.settings().setLanguage(code); }

void SettingsFacade::setThemeMode(ThemeMode mode) { m_state.settings().setThemeMode(mode); }

void SettingsFacade::setTransferDiagnosticsEnabled(bool enabled) {
    m_state.settings().setTransferDiagnosticsEnabled(enabled);
}

QCoro::Task<bool> SettingsFacade::chooseReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    return m_state.chooseReceiveLocation(category);
}

QCoro::Task<> SettingsFacade::resetReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    return m_state.resetReceiveLocation(category);
}

QCoro::Task<> SettingsFacade::clearCache() { return m_state.clearCache(); }

} // namespace vantrel
