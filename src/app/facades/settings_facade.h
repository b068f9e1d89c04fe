#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"

namespace vantrel {

class AppState;
enum class ReceiveSaveCategory;
struct StorageSnapshot;

// What the views see of the settings: language, theme and brightness, diagnostics, and the commands that
// change them.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class SettingsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsFacade)

public:
    explicit SettingsFacade(AppState& state, QObject* parent = nullptr);

    // ---- Appearance, language and diagnostics
    const std::string& languageCode() const;
    ThemeMode themeMode() const;
    Brightness effectiveBrightness() const;
    bool transferDiagnosticsEnabled() const;

    // ---- Storage and receive folders
    const StorageSnapshot& storageSnapshot() const;
    std::string receivedFilesLocationLabel() const;

    // ---- Commands
    void setLanguage(std::string_view code);
    void setThemeMode(ThemeMode mode);
    void setTransferDiagnosticsEnabled(bool enabled);
    QCoro::Task<bool> chooseReceiveLocation(std::optional<ReceiveSaveCategory> category);
    QCoro::Task<> resetReceiveLocation(std::optional<ReceiveSaveCategory> category);
    QCoro::Task<> clearCache();

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
