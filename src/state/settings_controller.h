#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "localization/language_options.h"
#include "models/appearance.h"
#include "utils/persisted_json_file.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;
class ReceiveLocations;

// The user's settings: language, theme mode, transfer diagnostics and the one-time mini-player hint,
// kept in "settings.json" of the application-support folder together with the receive locations.
//
// Setters change the value, start a write without waiting and notify once; a setter given the current
// value does nothing. Writes go through one PersistedJsonFile, so they never overlap, and each takes
// the values at its own start: two setters in a row end with both values in the file.
class SettingsController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsController)

public:
    // Asked for the platform's brightness whenever the theme mode is system.
    using PlatformBrightness = std::function<Brightness()>;

    static constexpr std::string_view kFileName = "settings.json";

    // `receiveLocations` are kept in the same file ("receiveSaveLocations", "receiveLocationBookmarks"):
    // written with every save, restored by load.
    SettingsController(AppStateServices& services, const AppFolders& folders, ReceiveLocations& receiveLocations,
                       PlatformBrightness platformBrightness = {});

    const std::string& languageCode() const { return m_languageCode; }
    LocaleCode locale() const { return localeForCode(m_languageCode); }
    ThemeMode themeMode() const { return m_themeMode; }
    bool transferDiagnosticsEnabled() const { return m_transferDiagnosticsEnabled; }
    bool miniPlayerGuideShown() const { return m_miniPlayerGuideShown; }

    // The brightness the palette should draw with now: dark, light, or for system the platform's.
    Brightness effectiveBrightness() const;
    void setThemeMode(ThemeMode mode);
    // `code` is any text; it is normalised with languageForCode first.
    void setLanguage(std::string_view code);
    void setTransferDiagnosticsEnabled(bool enabled);
    // The first call sets the hint flag, waits for the settings to be written and notifies; later
    // calls do nothing.
    OwnedTask<> markMiniPlayerGuideShown();

    // Reads only the theme mode, synchronously, so the first frame has the right colours; then syncs
    // the palette. Never notifies, never fails.
    void restoreThemeModeSync();
    // The start-up read of the whole file; notifies once when a settings object was read. Never fails.
    void load();
    // Writes the file from the values at this moment (creating the folder). Never fails; a failed
    // write leaves the values in memory for the next one.
    OwnedTask<> save();

    // The document written to the file, keys in their fixed order.
    nlohmann::ordered_json toJson() const;

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

Q_SIGNALS:
    // The effective brightness at every palette sync (theme restore, a loaded theme mode, setThemeMode):
    // the process-wide palette of the views follows it.
    void paletteBrightness(vantrel::Brightness brightness);

private:
    void applyLoaded(const nlohmann::ordered_json& document);
    void syncPalette();
    void startSave();

    AppStateServices& m_services;
    const AppFolders& m_folders;
    PlatformBrightness m_platformBrightness;
    ReceiveLocations& m_receiveLocations;
    PersistedJsonFile m_file;

    std::string m_languageCode{kLanguageCodes.front()};
    ThemeMode m_themeMode = ThemeMode::system;
    bool m_transferDiagnosticsEnabled = false;
    bool m_miniPlayerGuideShown = false;
    // Last, so it ends first: every coroutine of the settings stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
