#pragma once


#include <QPointer>

#include <qcoro/qcorotask.h>

#include "screens/phone/phone_page.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class SettingsFacade;

class ToggleSwitch;
class HiddenDiagnosticsUnlock;
class PhonePageHeader;
class PhoneSectionLabel;
class PhoneSettingsRow;

// The settings page of the phone layout, pushed from the profile tab: language and appearance (each
// a picker sheet), the cache size with its clean-up, the receive location with its sheet, the iCloud
// row, the diagnostics switch while diagnostics are on, and the version label that toggles them after
// seven quick taps. It keeps nothing: every value comes from the facades at each present and every
// change goes through them.
class PhoneSettingsScreen final : public PhonePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneSettingsScreen)

public:
    static constexpr int kRowHeight = 64;

    explicit PhoneSettingsScreen(QWidget* parent = nullptr);

    void present(const AppFacades& facades) override;

    PhoneSettingsRow& languageRow() const { return *m_language; }
    PhoneSettingsRow& appearanceRow() const { return *m_appearance; }
    PhoneSettingsRow& clearCacheRow() const { return *m_clearCache; }
    PhoneSettingsRow& receiveLocationRow() const { return *m_receiveLocation; }
    PhoneSettingsRow& diagnosticsRow() const { return *m_diagnostics; }
    HiddenDiagnosticsUnlock& versionLabel() const { return *m_version; }

    // The row's flow, awaited by tests.
    QCoro::Task<> clearCache();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SettingsFacade> m_settings;
    PhonePageHeader* m_header;
    PhoneSectionLabel* m_preferencesLabel;
    PhoneSectionLabel* m_storageLabel;
    PhoneSettingsRow* m_language;
    PhoneSettingsRow* m_appearance;
    PhoneSettingsRow* m_clearCache;
    PhoneSettingsRow* m_receiveLocation;
    PhoneSettingsRow* m_iCloud;
    ToggleSwitch* m_diagnosticsSwitch;
    PhoneSettingsRow* m_diagnostics;
    HiddenDiagnosticsUnlock* m_version;
    TaskLifetime m_tasks;
};

} // namespace vantrel
