/*
 * Builds the phone settings page once in the constructor, with fixed rows and their tap handlers,
 * and fills in texts, values and colours on each call of present(). Taps start a picker sheet, the
 * clearing flow or a direct switch-off through the facade in m_settings, which stays null until
 * the first present(), so it is tested before use. The handlers do not touch the rows: a changed
 * value shows once present() runs again.
 */
#include "screens/settings_choices.h"
#include "screens/phone/phone_settings_screen.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/presentation/format.h"
#include "screens/presentation/scroll_page.h"
#include "screens/desktop/settings/desktop_settings_dialogs.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_settings_sheets.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "storage/storage_meter.h"
#include "theme/app_colors.h"
#include "utils/text_and_path.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/notice.h"
#include "widgets/phone_look.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

const QString kVersion = QStringLiteral("1.0.9");

// The row has no parent yet; adding it to the column's layout in the constructor gives it one.
PhoneSettingsRow* settingsRow(const char* name, QWidget* trailing = nullptr) {
    auto* row = new PhoneSettingsRow(PhoneSettingsScreen::kRowHeight, trailing);
    row->setObjectName(QString::fromLatin1(name));
    return row;
}

} // namespace

// Members initialise in the header's declaration order, not the order written here:
// m_diagnosticsSwitch has to stay declared before m_diagnostics, which takes it as its trailing
// widget.
PhoneSettingsScreen::PhoneSettingsScreen(QWidget* parent)
    : PhonePage(parent), m_header(new PhonePageHeader), m_preferencesLabel(new PhoneSectionLabel),
      m_storageLabel(new PhoneSectionLabel), m_language(settingsRow("languageRow")),
      m_appearance(settingsRow("appearanceRow")), m_clearCache(settingsRow("clearCacheRow")),
      m_receiveLocation(settingsRow("receiveLocationRow")), m_iCloud(settingsRow("iCloudRow")),
      m_diagnosticsSwitch(new ToggleSwitch), m_diagnostics(settingsRow("diagnosticsRow", m_diagnosticsSwitch)),
      m_version(new HiddenDiagnosticsUnlock(kVersion)) {
    setObjectName("phoneSettingsScreen");
    connect(m_header, &PhonePageHeader::backRequested, this, &PhonePage::closeRequested);
    m_language->setTappable(true);
    connect(m_language, &PhoneTappableRow::tapped, this, [this] {
        if (m_settings) {
            m_tasks.start(showPhoneLanguagePicker(this, *m_settings));
        }
    });
    m_appearance->setTappable(true);
    connect(m_appearance, &PhoneTappableRow::tapped, this, [this] {
        if (m_settings) {
            m_tasks.start(showPhoneThemePicker(this, *m_settings));
        }
    });
    m_clearCache->setTappable(true);
    // No test of m_settings here, as clearCache() makes its own and ends at once when it is null.
    connect(m_clearCache, &PhoneTappableRow::tapped, this, [this] { m_tasks.start(clearCache()); });
    m_receiveLocation->setTappable(true);
    connect(m_receiveLocation, &PhoneTappableRow::tapped, this, [this] {
        if (m_settings) {
            m_tasks.start(showPhoneReceiveLocationSheet(this, *m_settings));
        }
    });
    m_diagnosticsSwitch->setObjectName("diagnosticsSwitch");
    m_diagnosticsSwitch->setCheckable(true);
    m_diagnosticsSwitch->setChecked(true);
    m_diagnosticsSwitch->setFixedSize(ToggleSwitch::kWidth, ToggleSwitch::kHeight);
    // The row only switches diagnostics off; it goes away with them.
    connect(m_diagnosticsSwitch, &QAbstractButton::clicked, this, [this] {
        if (m_settings) {
            m_settings->setTransferDiagnosticsEnabled(false);
        }
    });
    m_version->setObjectName("versionLabel");
    QFont versionFont = m_version->font();
    versionFont.setPixelSize(13);
    m_version->setFont(versionFont);

    auto* column = new QWidget;
    column->setObjectName("settingsColumn");
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 14, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(m_preferencesLabel);
    rows->addWidget(m_language);
    rows->addWidget(m_appearance);
    rows->addWidget(m_storageLabel);
    rows->addWidget(m_clearCache);
    rows->addWidget(m_receiveLocation);
    rows->addWidget(m_iCloud);
    rows->addWidget(m_diagnostics);
    rows->addSpacing(28);
    // The alignment keeps the label at its own size in the middle instead of stretching it over
    // the column's width.
    rows->addWidget(m_version, 0, Qt::AlignHCenter);
    rows->addSpacing(22);
    // Takes up the height left over on a tall page, so the rows stay packed at the top.
    rows->addStretch(1);
    enableKineticScrolling(layOutScrollPage(*this, m_header, column, QStringLiteral("settingsScroll")));
}

void PhoneSettingsScreen::present(const AppFacades& facades) {
    m_settings = &facades.settings;
    const SettingsFacade& settings = facades.settings;
    const AppLocalizations texts = settings.texts();
    const Brightness brightness = settings.effectiveBrightness();
    const auto text = [&texts](TextKey key) { return phoneText(texts, key); };
    m_header->present(text(TextKey::settings), QString(), brightness);
    m_preferencesLabel->present(text(TextKey::preferences), brightness);
    const LanguageOption& language = AppLocalizations::languageForCode(settings.languageCode());
    m_language->present(text(TextKey::countryLanguage), toQString(language.nativeLanguage),
                        toQString(language.nativeRegion), brightness);
    m_appearance->present(text(TextKey::appearance), themeModeLabel(texts, settings.themeMode()), QString(),
                          brightness);
    m_storageLabel->present(text(TextKey::storageAndCache), brightness);
    const StorageSnapshot& storage = settings.storageSnapshot();
    m_clearCache->present(text(TextKey::clearCache), formatBytes(storage.cacheBytes), QString(), brightness);
    m_receiveLocation->present(text(TextKey::receiveLocation), formatBytes(storage.usedBytes),
                               QString::fromStdString(settings.receivedFilesLocationLabel()), brightness);
    // Purely informative: the constructor neither calls setTappable() on this row nor connects it.
    m_iCloud->present(text(TextKey::iCloudAccount), text(TextKey::iCloudOnlyApple), QString(), brightness);
    m_diagnostics->setVisible(settings.transferDiagnosticsEnabled());
    m_diagnostics->present(text(TextKey::copyTransferDiagnostics), QString(), QString(), brightness);
    m_diagnosticsSwitch->setBrightness(brightness);
    // A click unchecks the switch, and the same widget is shown again when diagnostics come back,
    // so it is set on each time. setChecked() does not emit clicked, so this cannot run the
    // handler that turns diagnostics off.
    m_diagnosticsSwitch->setChecked(true);
    m_version->setColor(phoneColor(AppColors::colorSet(brightness).secondaryText));
    // The page paints its own background from the current brightness, so a theme change needs a
    // repaint of the page besides its rows.
    update();
}

// The notice follows in every case: clearing reports no failure of its own.
QCoro::Task<> PhoneSettingsScreen::clearCache() {
    // Both guards live in the coroutine's frame, so they can still be read after the await even if
    // the page or the facade was destroyed meanwhile.
    const QPointer<PhoneSettingsScreen> self(this);
    const QPointer<SettingsFacade> settings = m_settings;
    if (!settings) {
        co_return;
    }
    QCoro::Task<> clearing = settings->clearCache();
    co_await clearing;
    // The notice needs the page as its anchor and the facade for its text, which is therefore in
    // the language set when clearing ends, not when it began.
    if (self && settings) {
        showNotice(self, phoneText(settings->texts(), TextKey::cacheCleared));
    }
}

void PhoneSettingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Before the first present(), or once the facade is gone, the page falls back to light.
    const Brightness brightness = m_settings ? m_settings->effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel
