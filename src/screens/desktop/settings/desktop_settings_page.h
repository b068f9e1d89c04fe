#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AvatarImageCache;
class ActionCard;
class DesktopReceiveLocationDialog;
class DesktopSettingsGrid;
class DesktopSettingsProfileCard;
class DesktopSettingsStorageCard;
class SwitchCard;
class DesktopTopBar;
class HiddenDiagnosticsUnlock;
struct UserProfile;

// The settings page of the desktop shell: the profile, the storage figures with the cache clean-up,
// the setting cards (language, appearance, receive location, receive confirmation, automatic imports,
// discovery and, while on, transfer diagnostics) and the footer whose version label hides the
// diagnostics switch. Every value comes from the facades at each present; every change goes through them.
class DesktopSettingsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsPage)

public:
    static constexpr std::string_view kFooterLabel = "Vantrel Desktop v1.0.9";

    explicit DesktopSettingsPage(QWidget* parent = nullptr);
    ~DesktopSettingsPage() override;

    void present(const AppFacades& facades);

    // The receive-location dialog while it is open (from the card or the storage card).
    DesktopReceiveLocationDialog* receiveLocationDialog() const;

private:
    void buildCards();
    // A switch card that sets one flag of the profile.
    SwitchCard* profileFlagCard(const char* glyph, const char* name, bool UserProfile::*flag);
    void applyBrightness(Brightness brightness);
    void openReceiveLocationDialog();
    QCoro::Task<> clearCache();
    void updateProfileFlags(const std::function<void(UserProfile&)>& change);

    std::unique_ptr<AvatarImageCache> m_avatars;
    DesktopFacades m_facades;
    DesktopTopBar* m_topBar;
    DesktopSettingsProfileCard* m_profileCard;
    DesktopSettingsStorageCard* m_storageCard;
    DesktopSettingsGrid* m_grid;
    ActionCard* m_languageCard = nullptr;
    ActionCard* m_appearanceCard = nullptr;
    ActionCard* m_receiveLocationCard = nullptr;
    SwitchCard* m_receiveConfirmationCard = nullptr;
    SwitchCard* m_autoImportPhotosCard = nullptr;
    SwitchCard* m_autoImportVideosCard = nullptr;
    SwitchCard* m_discoverDevicesCard = nullptr;
    SwitchCard* m_diagnosticsCard = nullptr;
    HiddenDiagnosticsUnlock* m_footer;
    QPointer<DesktopReceiveLocationDialog> m_receiveLocationDialog;
    std::string m_languageCode;
    std::optional<Brightness> m_brightness;
    TaskLifetime m_tasks;
};

} // namespace vantrel
