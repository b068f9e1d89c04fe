/*
 * Builds the profile tab once, in the constructor, and refills it from the facades at each
 * present(). The links given to the constructor settle which rows exist; present() sets only
 * texts, values and colours. It also stores guarded pointers to the conversations and settings
 * facades, and the actions that read them do nothing until it has run. Taps on rows come back to
 * the screen, which pushes a page on the navigator, starts an asynchronous task or shows a dialog.
 * A flipped preference goes the other way, to the conversations facade as a whole changed profile.
 */
#include "screens/phone/phone_profile_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/presentation/card_parts.h"
#include "screens/presentation/external_link.h"
#include "screens/presentation/scroll_page.h"
#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/media/history_screen.h"
#include "screens/phone/phone_community_screen.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_icon_button.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_page_header.h"
#include "screens/phone/phone_profile_edit_screen.h"
#include "screens/phone/phone_settings_screen.h"
#include "screens/phone/phone_shell.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "app/facades/conversations_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_colors.h"
#include "widgets/app_dialog.h"
#include "widgets/asset_icon.h"
#include "widgets/avatar_image.h"
#include "widgets/avatar_image_cache.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/notice.h"
#include "widgets/phone_look.h"
#include "widgets/plain_text_label.h"
#include "widgets/transfer_diagnostics_unlock.h"

namespace vantrel {
namespace {

// The card shows one avatar: the profile's.
constexpr std::size_t kAvatarCacheCapacity = 2;
constexpr int kAvatarSize = 74;
// The about dialog spells out the version in a literal of its own, so a version change has to
// touch both places.
const QString kVersionLine = QStringLiteral("Vantrel v1.0.9");

} // namespace

// The avatar widget is built on the cache, so m_avatars has to stay declared before m_avatar:
// members are initialised in the order of their declaration.
PhoneProfileHeader::PhoneProfileHeader(QWidget* parent)
    : PhoneTappableRow(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_avatar(new AvatarImage(*m_avatars, kAvatarSize)), m_name(new DesktopShellElidedLabel),
      m_linkId(new ElidedText(1)),
      m_copy(new PhoneIconButton(28, 15)), m_chevron(new PhoneChevronSlot) {
    setObjectName("profileHeader");
    m_avatar->setObjectName("profileAvatar");
    m_avatar->setCornerRadius(16);
    // Lets presses on the avatar fall through to the card, so that they count as a tap on the row.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setObjectName("profileName");
    m_linkId->setObjectName("profileLinkId");
    m_linkId->setTextStyle(13, QFont::Normal);
    m_copy->setObjectName("copyLinkIdButton");
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(2);
    // The stretch gives the link id all the width that is left, so a long id takes no room from
    // the copy button.
    linkRow->addWidget(m_linkId, 1);
    linkRow->addWidget(m_copy);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Equal stretches above and below keep the name and the link id centred together beside the
    // avatar.
    texts->addStretch(1);
    texts->addWidget(m_name);
    texts->addLayout(linkRow);
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 18, 18);
    row->setSpacing(0);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
}

// Defined here because the header only declares AvatarImageCache, and the unique_ptr needs the
// complete type to delete it.
PhoneProfileHeader::~PhoneProfileHeader() = default;

// Can be called again at any time: it replaces each text and colour and keeps the widgets.
void PhoneProfileHeader::present(const UserProfile& profile, const std::string& avatarAsset, Brightness brightness) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_brightness = brightness;
    m_avatar->setSource({avatarAsset, QString::fromStdString(profile.avatarImageBase64), {}});
    m_name->setFullText(QString::fromStdString(profile.name));
    stylePhoneLabel(*m_name, phoneColor(colors.text), 23, QFont::Bold);
    // The prefix is part of the label's text, so linkIdText() is no source for the bare id;
    // copyLinkId() takes that from the profile.
    m_linkId->setText(QStringLiteral("Link ID: ") + QString::fromStdString(profile.linkId));
    m_linkId->setColor(phoneColor(colors.secondaryText));
    m_copy->present(IconSpec::forAsset("profile.copy").glyph, phoneColor(colors.secondaryText));
    m_chevron->setBrightness(brightness);
    // The background is painted by this widget from m_brightness, so it needs a repaint of its own
    // besides those of its children.
    update();
}

// Returns the whole name even when the label shows it cut.
QString PhoneProfileHeader::name() const { return m_name->fullText(); }
QString PhoneProfileHeader::linkIdText() const { return m_linkId->text(); }

void PhoneProfileHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(m_brightness).surface));
    // The press tint is translucent and goes over the surface just filled: white at 18 of 255
    // (about 7%) in the dark theme, black at 12 of 255 (about 5%) in the light one.
    if (isPressed()) {
        painter.fillRect(rect(), m_brightness == Brightness::dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 12));
    }
}

PhoneProfilePreferences::PhoneProfilePreferences(QWidget* parent)
    : PhoneGroupedSection(parent), m_receiveConfirmation(new PhonePreferenceSwitchTile("profile.receiveConfirmation", true)),
      m_autoImportPhotos(new PhonePreferenceSwitchTile("profile.autoImportPhotos", true)),
      m_autoImportVideos(new PhonePreferenceSwitchTile("profile.autoImportVideos", false)) {
    setObjectName("profilePreferences");
    m_receiveConfirmation->setObjectName("receiveConfirmationRow");
    m_autoImportPhotos->setObjectName("autoImportPhotosRow");
    m_autoImportVideos->setObjectName("autoImportVideosRow");
    // Ties a switch to one flag of UserProfile through a member pointer, so all three switches
    // share change(). The rows appear in the order of the wire() calls.
    const auto wire = [this](PhonePreferenceSwitchTile* tile, bool UserProfile::*field) {
        connect(tile, &PhonePreferenceSwitchTile::toggled, this, [this, field](bool value) { change(field, value); });
        addRow(tile);
    };
    wire(m_receiveConfirmation, &UserProfile::requireReceiveConfirmation);
    wire(m_autoImportPhotos, &UserProfile::autoImportImages);
    wire(m_autoImportVideos, &UserProfile::autoImportVideos);
}

void PhoneProfilePreferences::present(ConversationsFacade& conversations, const AppLocalizations& texts,
                                      Brightness brightness) {
    // Kept for change(), which runs later, when a switch is flipped. The guarded pointer turns
    // null if the facade is destroyed first.
    m_conversations = &conversations;
    const UserProfile& profile = conversations.profile();
    PhoneGroupedSection::present(QString(), brightness);
    m_receiveConfirmation->present(phoneText(texts, TextKey::receiveConfirmation),
                                   phoneText(texts, TextKey::receiveConfirmationSubtitle),
                                   profile.requireReceiveConfirmation, brightness);
    m_autoImportPhotos->present(phoneText(texts, TextKey::autoImportPhotos), QString(), profile.autoImportImages,
                                brightness);
    m_autoImportVideos->present(phoneText(texts, TextKey::autoImportVideos), QString(), profile.autoImportVideos,
                                brightness);
}

// Only the flipped field changes. The profile is the state's current one, not the one last presented:
// two switches flipped before the next presentation must not undo each other.
void PhoneProfilePreferences::change(bool UserProfile::*field, bool value) {
    // Null before the first present() or once the facade is gone; the flip is then not stored
    // anywhere.
    if (!m_conversations) {
        return;
    }
    // Works on a copy, so the facade's own profile is changed only through updateProfile().
    UserProfile changed = m_conversations->profile();
    changed.*field = value;
    m_conversations->updateProfile(changed);
}

// Rows are chosen here for the life of the screen. Texts and colours stay unset until present(),
// which has to run before the page is of use.
PhoneProfileScreen::PhoneProfileScreen(QWidget* parent, CommunityLinks links)
    : PhonePage(parent), m_links(links), m_title(new PhonePageHeader(PhonePageHeader::Buttons::action)),
      m_header(new PhoneProfileHeader), m_preferences(new PhoneProfilePreferences),
      m_version(new HiddenDiagnosticsUnlock(kVersionLine)) {
    setObjectName("phoneProfileScreen");
    m_header->setTappable(true);
    connect(m_header, &PhoneTappableRow::tapped, this, [this] { openProfileEdit(); });
    connect(m_title, &PhonePageHeader::actionRequested, this, &PhoneProfileScreen::openSettings);
    // The copy button is a real button inside the tappable card, so it gets its own connection
    // beside the card's tapped signal.
    connect(&m_header->copyButton(), &QAbstractButton::clicked, this, &PhoneProfileScreen::copyLinkId);
    m_version->setObjectName("versionLabel");
    // QWidget::font() gives read access only, so the font is copied, resized and set back.
    QFont versionFont = m_version->font();
    versionFont.setPixelSize(13);
    m_version->setFont(versionFont);

    auto* column = new QWidget;
    column->setObjectName("profileColumn");
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 8, 0, PhoneShell::kTabRootBottomRoom);
    rows->setSpacing(18);
    rows->addWidget(m_header);
    rows->addWidget(m_preferences);
    // The list order is the order on the screen. The `shown` flags are worked out now from the
    // parameter `links`, while the handlers run after the constructor has returned and so read the
    // member m_links.
    const std::vector<PhoneGroupedSection*> sections{
        rowSection({{TextKey::history, "historyRow", "profile.history", true, [this] { openHistory(); }},
                    {TextKey::feedback, "feedbackRow", "profile.feedback", !links.feedbackMail.empty(),
                     [this] { m_tasks.start(openFeedbackMail()); }},
                    {TextKey::appStoreReview, "appStoreReviewRow", "profile.appReview", !links.appStoreReview.empty(),
                     [this] { openLink(m_links.appStoreReview); }}}),
        rowSection({{TextKey::joinUserCommunity, "communityRow", "profile.groupChat",
                     PhoneCommunityScreen::hasAnyLink(links), [this] { openCommunity(); }}}),
        rowSection({{TextKey::officialWebsite, "officialWebsiteRow", "profile.website", !links.website.empty(),
                     [this] { openLink(m_links.website); }},
                    {TextKey::privacyPolicy, "privacyPolicyRow", "profile.privacy", !links.privacyPolicy.empty(),
                     [this] { openLink(m_links.privacyPolicy); }},
                    {TextKey::termsOfUse, "termsOfUseRow", "profile.terms", !links.termsOfUse.empty(),
                     [this] { openLink(m_links.termsOfUse); }},
                    {TextKey::technicalSupport, "technicalSupportRow", "profile.support", !links.technicalSupport.empty(),
                     [this] { openLink(m_links.technicalSupport); }}}),
        rowSection({{TextKey::aboutOrvane, "aboutRow", "profile.about", true, [this] { showAbout(); }}}),
    };
    for (PhoneGroupedSection* section : sections) {
        // A section without rows is null and takes no place in the column. With all four web
        // addresses empty, for example, the about section follows directly after the community
        // section, or after the first one if that is missing too.
        if (section != nullptr) {
            rows->addWidget(section);
            // Remembered so that present() can pass on the brightness; the preferences section is
            // presented separately and is not in this list.
            m_sections.push_back(section);
        }
    }
    rows->addWidget(m_version, 0, Qt::AlignHCenter);
    rows->addStretch(1);
    enableKineticScrolling(layOutScrollPage(*this, m_title, column, QStringLiteral("profileScroll")));
}

// Filters first and builds afterwards, because a tile must know at construction whether another
// shown row follows it.
PhoneGroupedSection* PhoneProfileScreen::rowSection(const std::vector<RowSpec>& rows) {
    // Points into `rows`, which outlives this call; nothing keeps these pointers after the return.
    std::vector<const RowSpec*> shown;
    for (const RowSpec& row : rows) {
        if (row.shown) {
            shown.push_back(&row);
        }
    }
    if (shown.empty()) {
        return nullptr;
    }
    auto* section = new PhoneGroupedSection;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        // Counts shown rows, not given ones. If the feedback row is hidden, history and review
        // remain: index 0 gets true (1 < 2) and index 1 gets false (2 < 2), so no divider hangs
        // under the last row.
        auto* tile = new PhoneListTile(shown[index]->iconName, index + 1 < shown.size());
        tile->setObjectName(QString::fromLatin1(shown[index]->objectName));
        tile->setTappable(true);
        // The connection keeps its own copy of the handler, so the RowSpec may go away. With
        // `this` as context it ends with the screen.
        connect(tile, &PhoneTappableRow::tapped, this, shown[index]->onTap);
        section->addRow(tile);
        // Rows of all sections land in one list, which is how row() and present() reach them by
        // title.
        m_rows.push_back({shown[index]->title, tile});
    }
    return section;
}

// A plain scan is enough for at most nine rows. It returns the first match, so a title must not be
// used for two rows.
PhoneListTile* PhoneProfileScreen::row(TextKey title) const {
    for (const LinkRow& row : m_rows) {
        if (row.title == title) {
            return row.tile;
        }
    }
    return nullptr;
}

// Stores the facades first, then hands the same texts and brightness to every part, so that one
// presentation never mixes two languages or themes.
void PhoneProfileScreen::present(const AppFacades& facades) {
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    const AppLocalizations texts = facades.settings.texts();
    const Brightness brightness = facades.settings.effectiveBrightness();
    const AppColorSet& colors = AppColors::colorSet(brightness);
    m_title->present(phoneText(texts, TextKey::profile), QString(), brightness, QStringLiteral("settings"),
                     phoneText(texts, TextKey::settings));
    m_header->present(facades.conversations.profile(), facades.conversations.localAvatarAsset(), brightness);
    m_preferences->present(facades.conversations, texts, brightness);
    for (PhoneGroupedSection* section : m_sections) {
        section->present(QString(), brightness);
    }
    for (const LinkRow& row : m_rows) {
        // The website row alone has a subtitle, in the warning colour. The other rows pass an
        // empty string and an invalid QColor.
        const bool website = row.title == TextKey::officialWebsite;
        row.tile->present(phoneText(texts, row.title),
                          website ? phoneText(texts, TextKey::officialWebsiteSubtitle) : QString(), brightness,
                          website ? phoneColor(AppColors::kWarningSubtitle) : QColor());
    }
    m_version->setColor(phoneColor(colors.secondaryText));
    // Repaints the page background, whose colour paintEvent() takes from the settings.
    update();
}

// Takes over the page in both cases, so callers must not touch it afterwards. The pages come here
// without a parent; when no navigator is found, nobody else would free them.
void PhoneProfileScreen::push(PhonePage* page) {
    if (PhoneNavigator* navigator = PhoneNavigator::of(this)) {
        navigator->push(page);
    } else {
        delete page;
    }
}

void PhoneProfileScreen::openSettings() {
    push(new PhoneSettingsScreen);
}

void PhoneProfileScreen::openProfileEdit() {
    push(new PhoneProfileEditScreen);
}

void PhoneProfileScreen::openCommunity() {
    push(new PhoneCommunityScreen(m_links));
}

// The history screen of the media pages, as it is; its back button closes the page.
void PhoneProfileScreen::openHistory() {
    // The facades are looked up again at each presentation instead of being captured. The history
    // screen is the connection's context, so the handler cannot run after that screen is
    // destroyed. Connecting before push() lets a presentation made during the push reach it as
    // well.
    auto* history = new HistoryScreen;
    auto* page = new PhoneHostedPage(history, 0);
    connect(page, &PhoneHostedPage::presenting, history, [history] { history->present(AppScope::facadesOf(history)); });
    push(page);
}

// Reads the id from the current profile at the moment of the click, so the clipboard gets it
// without the label's prefix. Both facades are checked first: without the settings there would be
// no text for the notice.
void PhoneProfileScreen::copyLinkId() {
    if (!m_conversations || !m_settings) {
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(m_conversations->profile().linkId));
    showNotice(this, phoneText(m_settings->texts(), TextKey::linkIdCopied));
}

void PhoneProfileScreen::openLink(std::string_view address) {
    // Serves as the sign that present() has run; the facades themselves come from the scope around
    // this widget.
    if (m_settings) {
        m_tasks.start(openExternalLink(this, AppScope::facadesOf(this), externalLinkAddress(address)));
    }
}

// The screen may be destroyed while the mail request is pending. All that is needed after the wait
// is therefore held in guarded local pointers, and no member is read after co_await.
QCoro::Task<> PhoneProfileScreen::openFeedbackMail() {
    const QPointer<PhoneProfileScreen> self(this);
    const QPointer<SettingsFacade> settings = m_settings;
    if (!settings || !m_conversations) {
        co_return;
    }
    // The address is passed as a string of its own, a temporary that lives until the awaited call
    // has finished, so it does not depend on m_links during the wait.
    const bool opened = co_await m_conversations->openFeedbackMail(std::string(m_links.feedbackMail));
    // Success needs no message. A failure is reported only if both the screen to show it on and
    // the settings that supply the text still exist.
    if (!opened && self && settings) {
        showNotice(self, phoneText(settings->texts(), TextKey::emailUnavailable));
    }
}

// The about dialog: the application's name and version over its legal notice.
void PhoneProfileScreen::showAbout() {
    if (!m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    auto* dialog = new AppDialog(this, phoneText(texts, TextKey::aboutOrvane));
    dialog->setObjectName("aboutDialog");
    auto* name = new PlainTextLabel(QStringLiteral("Vantrel 1.0.9"));
    name->setObjectName("aboutName");
    auto* legalese = new PlainTextLabel(phoneText(texts, TextKey::appLegalese));
    legalese->setObjectName("aboutLegalese");
    legalese->setWordWrap(true);
    dialog->contentLayout().addWidget(name);
    dialog->contentLayout().addWidget(legalese);
    dialog->addClosingAction(phoneText(texts, TextKey::close), QStringLiteral("closeButton"), QDialog::Accepted,
                             AppDialog::ActionRole::primary);
    // run() is a task, so this method returns while the dialog is still open.
    m_tasks.start(dialog->run());
}

// The brightness is asked for at each paint, not stored. Before the first present() there are no
// settings, and the light background is used.
void PhoneProfileScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Brightness brightness = m_settings ? m_settings->effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel
