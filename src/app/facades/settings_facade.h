#pragma once

#include <optional>
#include <string>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "localization/app_localizations.h"
#include "models/appearance.h"

namespace vantrel {

class AppState;
class Clock;
enum class ReceiveSaveCategory;
struct ReceiveSaveLocations;
struct StorageSnapshot;

// What the views see of the settings: language, theme and brightness, diagnostics, the receive folders and
// the storage figures, and the commands that change them.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class SettingsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsFacade)

public:
    explicit SettingsFacade(AppState& state, QObject* parent = nullptr);

    // ---- Language and look
    const std::string& languageCode() const;
    // The texts in the current language.
    AppLocalizations texts() const;
    Brightness effectiveBrightness() const;
    ThemeMode themeMode() const;
    bool transferDiagnosticsEnabled() const;
    // The application's clock, for a view that counts quick taps.
    Clock& clock() const;

    // ---- Receive folders and storage
    // The folders the user chose, and the folder used where none was chosen.
    const ReceiveSaveLocations& receiveSaveLocations() const;
    std::string defaultReceivedFilesDirectory() const;
    // The common receive folder, in words.
    std::string receivedFilesLocationLabel() const;
    const StorageSnapshot& storageSnapshot() const;

    // ---- Commands
    void setThemeMode(ThemeMode mode);
    void setLanguage(const std::string& code);
    void setTransferDiagnosticsEnabled(bool enabled);
    // False when nothing was chosen; a host error is thrown before anything changed.
    QCoro::Task<bool> chooseReceiveLocation(std::optional<ReceiveSaveCategory> category);
    QCoro::Task<> resetReceiveLocation(std::optional<ReceiveSaveCategory> category);
    QCoro::Task<bool> openStorageLocation();
    QCoro::Task<> clearCache();
    QCoro::Task<> refreshStorageStats();

Q_SIGNALS:
    void changed();
    // The look in force changed (the theme mode or, under the system mode, the platform's brightness).
    void paletteBrightness(vantrel::Brightness brightness);

private:
    AppState& m_state;
};

} // namespace vantrel
