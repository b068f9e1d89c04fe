/*
 * Shows the settings as cards and passes each change on to the facades. The constructor builds the
 * widgets and connections without any data; present() then supplies the facades and fills in
 * texts, values and colours, so it has to run before a click can have an effect. Handlers do not
 * update the cards themselves: they change a facade or start a dialog, and the cards show the
 * result at the next present(). Work that waits, such as a dialog or the cache clean-up, is
 * started through m_tasks.
 */
#include "screens/settings_choices.h"
#include "screens/desktop/settings/desktop_settings_page.h"

#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/presentation/card.h"
#include "screens/desktop/settings/desktop_settings_dialogs.h"
#include "screens/desktop/settings/desktop_settings_grid.h"
#include "screens/desktop/settings/desktop_settings_profile_card.h"
#include "screens/desktop/settings/desktop_settings_receive_location_dialog.h"
#include "screens/desktop/settings/desktop_settings_storage_card.h"
#include "screens/presentation/scroll_page.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/text_and_path.h"
#include "widgets/avatar_image_cache.h"
#include "widgets/notice.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

// The page shows one avatar: the local profile's.
constexpr std::size_t kAvatarCacheCapacity = 2;
constexpr QMargins kColumnMargins{26, 24, 26, 26};
constexpr int kSectionGap = 22;
constexpr int kFooterGap = 42;
const QString kSearchHint = QStringLiteral("Search devices or files...");

QString textOf(const AppLocalizations& texts, TextKey key) {
    return QString::fromStdString(texts.text(key));
}

} // namespace

// The cards and the footer start without a parent; adding them to the column's layout below makes
// them children of the column. The avatar cache has to exist before the profile card that is given
// it, which the order of the members ensures.
DesktopSettingsPage::DesktopSettingsPage(QWidget* parent)
    : QWidget(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_topBar(new DesktopTopBar(kSearchHint, QString(), this)),
      m_profileCard(new DesktopSettingsProfileCard(*m_avatars)),
      m_storageCard(new DesktopSettingsStorageCard), m_grid(new DesktopSettingsGrid),
      m_footer(new HiddenDiagnosticsUnlock(toQString(kFooterLabel))) {
    setObjectName("desktopSettingsPage");
    setProperty(kThemeRoleProperty, "page");
    // Without this attribute a QWidget subclass does not paint a background set by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    // Needs m_grid, which takes the cards as they are built.
    buildCards();
    connect(m_storageCard, &DesktopSettingsStorageCard::clearCacheClicked, this,
            [this] { m_tasks.start(clearCache()); });
    connect(m_storageCard, &DesktopSettingsStorageCard::receiveLocationClicked, this,
            &DesktopSettingsPage::openReceiveLocationDialog);
    QFont footerFont = m_footer->font();
    footerFont.setPixelSize(12);
    m_footer->setFont(footerFont);

    auto* column = new QWidget;
    column->setObjectName("settingsColumn");
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kColumnMargins);
    // No common spacing, because the gaps differ: 22 between sections, 42 above the footer.
    columnLayout->setSpacing(0);
    columnLayout->addWidget(m_profileCard);
    columnLayout->addSpacing(kSectionGap);
    columnLayout->addWidget(m_storageCard);
    columnLayout->addSpacing(kSectionGap);
    columnLayout->addWidget(m_grid);
    columnLayout->addSpacing(kFooterGap);
    columnLayout->addWidget(m_footer, 0, Qt::AlignHCenter);
    // Takes the spare height of a tall window, so the sections stay together at the top.
    columnLayout->addStretch();

    layOutScrollPage(*this, m_topBar, column, QStringLiteral("settingsScroll"));
}

// Defined here because AvatarImageCache is only declared in the header, and unique_ptr needs the
// complete type to delete it.
DesktopSettingsPage::~DesktopSettingsPage() = default;

void DesktopSettingsPage::buildCards() {
    m_languageCard = new ActionCard(QStringLiteral("language"));
    m_languageCard->setObjectName("languageCard");
    connect(m_languageCard, &ActionCard::clicked, this, [this] {
        // m_facades is empty until the first present(), so an earlier click does nothing. The
        // other handlers check the same.
        if (m_facades) {
            m_tasks.start(showDesktopLanguageDialog(this, m_facades->settings));
        }
    });
    m_appearanceCard = new ActionCard(QStringLiteral("dark_mode"));
    m_appearanceCard->setObjectName("appearanceCard");
    connect(m_appearanceCard, &ActionCard::clicked, this, [this] {
        if (m_facades) {
            m_tasks.start(showDesktopThemeDialog(this, m_facades->settings));
        }
    });
    m_receiveLocationCard = new ActionCard(QStringLiteral("folder_open"));
    m_receiveLocationCard->setObjectName("receiveLocationCard");
    connect(m_receiveLocationCard, &ActionCard::clicked, this, &DesktopSettingsPage::openReceiveLocationDialog);

    m_receiveConfirmationCard = profileFlagCard("verified_user", "receiveConfirmationCard",
                                                &UserProfile::requireReceiveConfirmation);
    m_autoImportPhotosCard = profileFlagCard("image", "autoImportPhotosCard", &UserProfile::autoImportImages);
    m_autoImportVideosCard = profileFlagCard("movie", "autoImportVideosCard", &UserProfile::autoImportVideos);
    m_discoverDevicesCard = new SwitchCard(QStringLiteral("hub"));
    m_discoverDevicesCard->setObjectName("discoverDevicesCard");
    connect(m_discoverDevicesCard, &SwitchCard::toggled, this, [this](bool value) {
        if (m_facades) {
            m_facades->conversations.setScanning(value);
        }
    });
    m_diagnosticsCard = new SwitchCard(QStringLiteral("bug_report"));
    m_diagnosticsCard->setObjectName("diagnosticsCard");
    m_diagnosticsCard->setValue(true);
    // Hidden before it joins the grid: an explicit hide survives the change of parent, so the card
    // takes no cell until present() shows it.
    m_diagnosticsCard->hide();
    // The card only switches diagnostics off, whatever the switch says; it goes away with them.
    connect(m_diagnosticsCard, &SwitchCard::toggled, this, [this] {
        if (m_facades) {
            m_facades->settings.setTransferDiagnosticsEnabled(false);
        }
    });
    // The order here is the order on the page. Diagnostics comes last, so showing or hiding it
    // moves no other card: in two columns it has index 7, which is row 3, column 1.
    for (IconCard* card : std::initializer_list<IconCard*>{
             m_languageCard, m_appearanceCard, m_receiveLocationCard, m_receiveConfirmationCard,
             m_autoImportPhotosCard, m_autoImportVideosCard, m_discoverDevicesCard, m_diagnosticsCard}) {
        m_grid->addCard(card);
    }
}

// The member pointer `flag` picks the field, so one handler serves all three profile switches. It
// is captured by value because the connection outlives this call.
SwitchCard* DesktopSettingsPage::profileFlagCard(const char* glyph, const char* name, bool UserProfile::*flag) {
    auto* card = new SwitchCard(QString::fromLatin1(glyph));
    card->setObjectName(QString::fromLatin1(name));
    connect(card, &SwitchCard::toggled, this, [this, flag](bool value) {
        updateProfileFlags([flag, value](UserProfile& profile) { profile.*flag = value; });
    });
    return card;
}

void DesktopSettingsPage::present(const AppFacades& facades) {
    m_facades.reset(facades);
    const SettingsFacade& settings = facades.settings;
    const AppLocalizations texts = settings.texts();
    const Brightness brightness = settings.effectiveBrightness();
    // m_brightness starts empty, and an empty optional differs from every value, so the first
    // present() always applies the colours.
    if (brightness != m_brightness) {
        applyBrightness(brightness);
    }
    // The bar's title depends on the language alone, so it is set only when the code changes; the
    // card texts below are set at each call.
    if (settings.languageCode() != m_languageCode) {
        m_languageCode = settings.languageCode();
        m_topBar->setTitle(textOf(texts, TextKey::settings));
    }
    m_topBar->present(facades);
    m_profileCard->present(facades);
    m_storageCard->present(settings.storageSnapshot(), texts);

    const LanguageOption& language = AppLocalizations::languageForCode(settings.languageCode());
    m_languageCard->setTexts(textOf(texts, TextKey::countryLanguage), toQString(language.nativeLanguage) +
                                                                          QStringLiteral(" · ") +
                                                                          toQString(language.nativeRegion));
    m_appearanceCard->setTexts(textOf(texts, TextKey::appearance), themeModeLabel(texts, settings.themeMode()));
    m_receiveLocationCard->setTexts(textOf(texts, TextKey::receiveLocation),
                                    QString::fromStdString(settings.receivedFilesLocationLabel()));
    const UserProfile& profile = facades.conversations.profile();
    m_receiveConfirmationCard->setTexts(textOf(texts, TextKey::receiveConfirmation),
                                        textOf(texts, TextKey::receiveConfirmationSubtitle));
    m_receiveConfirmationCard->setValue(profile.requireReceiveConfirmation);
    m_autoImportPhotosCard->setTexts(textOf(texts, TextKey::autoImportPhotos), textOf(texts, TextKey::systemPhotos));
    m_autoImportPhotosCard->setValue(profile.autoImportImages);
    m_autoImportVideosCard->setTexts(textOf(texts, TextKey::autoImportVideos),
                                     textOf(texts, TextKey::systemVideoLibrary));
    m_autoImportVideosCard->setValue(profile.autoImportVideos);
    m_discoverDevicesCard->setTexts(textOf(texts, TextKey::discoverDevices), textOf(texts, TextKey::scanningNearby));
    m_discoverDevicesCard->setValue(facades.conversations.scanning());
    m_diagnosticsCard->setTexts(textOf(texts, TextKey::copyTransferDiagnostics),
                                textOf(texts, TextKey::transferDiagnosticsUnlocked));
    // The user may have switched it off before the card was hidden; this puts it back on for the
    // next time it appears.
    m_diagnosticsCard->setValue(true);
    const bool diagnostics = settings.transferDiagnosticsEnabled();
    // Equal means the card is in the wrong state: enabled but hidden (both true), or disabled but
    // not hidden (both false). isHidden() also gives the right answer while the page itself is not
    // on screen, where isVisible() would be false for every card.
    if (diagnostics == m_diagnosticsCard->isHidden()) {
        m_diagnosticsCard->setHidden(!diagnostics);
        // The grid does not notice a card being shown or hidden, so it has to be told.
        m_grid->arrange();
    }
    // Passes the current settings on to an open dialog too; the QPointer is null once that dialog
    // is deleted.
    if (m_receiveLocationDialog) {
        m_receiveLocationDialog->present(facades.settings);
    }
}

void DesktopSettingsPage::applyBrightness(Brightness brightness) {
    m_brightness = brightness;
    m_profileCard->setBrightness(brightness);
    m_storageCard->setBrightness(brightness);
    // The list type is spelled out because the two kinds of card pointer share only their base. A
    // new card has to be added both here and in buildCards(), or it keeps its old colours when the
    // look changes.
    for (IconCard* card : std::initializer_list<IconCard*>{
             m_languageCard, m_appearanceCard, m_receiveLocationCard, m_receiveConfirmationCard,
             m_autoImportPhotosCard, m_autoImportVideosCard, m_discoverDevicesCard, m_diagnosticsCard}) {
        card->setBrightness(brightness);
    }
    m_footer->setColor(QColor::fromRgba(AppColors::colorSet(brightness).secondaryText));
}

DesktopReceiveLocationDialog* DesktopSettingsPage::receiveLocationDialog() const {
    return m_receiveLocationDialog;
}

void DesktopSettingsPage::openReceiveLocationDialog() {
    // Reached from two cards; while one dialog is open, another click opens no second one.
    if (m_facades && !m_receiveLocationDialog) {
        m_receiveLocationDialog = openDesktopReceiveLocationDialog(this, m_facades->settings);
    }
}

QCoro::Task<> DesktopSettingsPage::clearCache() {
    if (!m_facades) {
        co_return;
    }
    // Either the page or the settings can be destroyed during the wait, so both are tracked and
    // checked before the notice. After the co_await no member may be touched unless `self` is
    // still set.
    const QPointer<DesktopSettingsPage> self(this);
    const QPointer<SettingsFacade> settings = &m_facades->settings;
    co_await settings->clearCache();
    if (self && settings) {
        // The texts are fetched after the wait, so the notice uses the language in force when the
        // clean-up ends.
        showNotice(self, textOf(settings->texts(), TextKey::cacheCleared));
    }
}

void DesktopSettingsPage::updateProfileFlags(const std::function<void(UserProfile&)>& change) {
    if (!m_facades) {
        return;
    }
    // Changes a copy of the current profile and hands the whole copy back, so fields that `change`
    // leaves alone keep their present values. Starting from an older copy would undo changes made
    // since.
    UserProfile profile = m_facades->conversations.profile();
    change(profile);
    m_facades->conversations.updateProfile(profile);
}

} // namespace vantrel
