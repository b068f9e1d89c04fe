/*
 * Puts together the profile page: a top bar over a scrolling column with the header card, the
 * read-only form and two cards of links. The constructor settles which link rows exist, from the
 * addresses it is given. present then brings in language, brightness and profile, passing the
 * first two on to the cards only when they differ from the values remembered here. A click on a
 * link row of either card ends in activateLink, which needs the facades stored by present.
 */
#include "screens/desktop/profile/desktop_profile_editor_page.h"

#include <vector>

#include <QVBoxLayout>

#include "branding/community_links.h"
#include "localization/app_localizations.h"
#include "screens/presentation/external_link.h"
#include "screens/desktop/profile/desktop_profile_form_card.h"
#include "screens/desktop/profile/desktop_profile_group_invites.h"
#include "screens/desktop/profile/desktop_profile_header_card.h"
#include "screens/desktop/profile/desktop_profile_links_card.h"
#include "screens/presentation/scroll_page.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "theme/app_theme.h"
#include "widgets/avatar_image_cache.h"

namespace vantrel {
namespace {

// The page shows a handful of avatars: its own and the dialog's choice.
constexpr std::size_t kAvatarCacheCapacity = 4;
// QMargins takes left, top, right, bottom.
constexpr QMargins kColumnMargins{26, 28, 26, 26};
constexpr int kCardGap = 18;
const QString kSearchHint = QStringLiteral("Search devices or files...");
// These names are also keys: activateLink compares an item's objectName with them to find the rows
// that ask first, so the row and the comparison must share the constant.
const QString kTelegramGroupRow = QStringLiteral("groupChatLink");
const QString kWhatsAppGroupRow = QStringLiteral("whatsAppGroupLink");

} // namespace

// The header card takes a reference to the cache, so m_avatars must stay declared before m_header:
// members are initialized in the order of their declaration.
DesktopProfileEditorPage::DesktopProfileEditorPage(QWidget* parent, CommunityLinks links)
    : QWidget(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_links(links), m_header(new DesktopProfileHeaderCard(*m_avatars)), m_form(new DesktopProfileFormCard) {
    setObjectName("desktopProfileEditorPage");
    setProperty(kThemeRoleProperty, "page");
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);

    std::vector<DesktopLinkItem> community{
        {kTelegramGroupRow, {}, "profile.groupChat", TextKey::joinGroupChat, {}, externalLinkAddress(links.telegramGroup)},
        {kWhatsAppGroupRow, {}, "profile.whatsapp", TextKey::joinWhatsAppGroup, {},
         externalLinkAddress(links.whatsAppGroup)},
        {"redditLink", {}, "profile.reddit", TextKey::redditCommunity, {}, externalLinkAddress(links.forumPage)},
        {"discordLink", {}, "profile.discord", TextKey::discordChannel, {}, externalLinkAddress(links.chatServerInvite)},
    };
    std::vector<DesktopLinkItem> information{
        {"officialWebsiteLink", "public", {}, TextKey::officialWebsite, TextKey::officialWebsiteSubtitle,
         externalLinkAddress(links.website)},
        {"privacyPolicyLink", "privacy_tip", {}, TextKey::privacyPolicy, {}, externalLinkAddress(links.privacyPolicy)},
        {"termsOfUseLink", "description", {}, TextKey::termsOfUse, {}, externalLinkAddress(links.termsOfUse)},
        {"technicalSupportLink", "support_agent", {}, TextKey::technicalSupport, {},
         externalLinkAddress(links.technicalSupport)},
    };
    // A row whose address this build leaves empty could only say that it cannot be opened: none is shown.
    const auto unconfigured = [](const DesktopLinkItem& item) { return !item.link || item.link->isEmpty(); };
    // Has to run before the cards are built, as they receive the lists as they are then. With only
    // a website address, `community` ends up empty and `information` keeps one row.
    std::erase_if(community, unconfigured);
    std::erase_if(information, unconfigured);
    m_community = new DesktopProfileLinksCard(TextKey::joinUserCommunity, community);
    m_community->setObjectName("communityLinksCard");
    m_information = new DesktopProfileLinksCard(std::nullopt, information);
    m_information->setObjectName("informationLinksCard");
    connect(m_community, &DesktopProfileLinksCard::itemActivated, this, &DesktopProfileEditorPage::activateLink);
    connect(m_information, &DesktopProfileLinksCard::itemActivated, this, &DesktopProfileEditorPage::activateLink);

    auto* column = new QWidget;
    column->setObjectName("profileColumn");
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kColumnMargins);
    columnLayout->setSpacing(kCardGap);
    // addWidget also makes `column` the parent of the cards, which were created without one, so
    // they are deleted with it.
    columnLayout->addWidget(m_header);
    columnLayout->addWidget(m_form);
    columnLayout->addWidget(m_community);
    columnLayout->addWidget(m_information);
    // Comes after the cards were added to the layout: setVisible(true) on a widget without a
    // parent would open it as a window of its own.
    m_community->setVisible(!community.empty());
    m_information->setVisible(!information.empty());
    // Takes the height left over, so the cards stay at the top of a tall page.
    columnLayout->addStretch();

    m_topBar = new DesktopTopBar(kSearchHint, QString(), this);
    layOutScrollPage(*this, m_topBar, column, QStringLiteral("profileScroll"));
}

// Defined here because deleting the cache through its unique_ptr needs the complete type, which
// the header only forward-declares.
DesktopProfileEditorPage::~DesktopProfileEditorPage() = default;

void DesktopProfileEditorPage::present(const AppFacades& facades) {
    m_facades.reset(facades);
    const std::string& languageCode = facades.settings.languageCode();
    // m_languageCode starts empty, so the first call with a language code sets the texts; a later
    // call with the same code skips this.
    if (languageCode != m_languageCode) {
        m_languageCode = languageCode;
        const AppLocalizations texts = AppLocalizations::forLanguageCode(languageCode);
        m_topBar->setTitle(QString::fromStdString(texts.text(TextKey::editProfile)));
        m_community->setTexts(texts);
        m_information->setTexts(texts);
    }
    const Brightness brightness = facades.settings.effectiveBrightness();
    // The empty optional differs from both brightness values, so the first call passes the
    // brightness on whatever it is.
    if (brightness != m_brightness) {
        m_brightness = brightness;
        m_header->setBrightness(brightness);
        m_form->setBrightness(brightness);
        m_community->setBrightness(brightness);
        m_information->setBrightness(brightness);
    }
    // The profile can change while language and brightness stay the same, so these three are
    // presented on every call.
    m_topBar->present(facades);
    m_header->present(facades);
    m_form->present(facades.conversations.profile(), AppLocalizations::forLanguageCode(languageCode));
}

void DesktopProfileEditorPage::activateLink(const DesktopLinkItem& item) {
    if (!m_facades) {
        return;
    }
    // The group rows are matched first: they carry a link too, and the last branch would open it
    // without asking. They hand over the raw address from m_links, which the invite turns into a
    // link itself.
    if (item.objectName == kTelegramGroupRow) {
        m_tasks.start(confirmJoinTelegramGroup(this, *m_facades, m_links.telegramGroup));
    } else if (item.objectName == kWhatsAppGroupRow) {
        m_tasks.start(confirmJoinWhatsAppGroup(this, *m_facades, m_links.whatsAppGroup));
    } else if (item.link) {
        m_tasks.start(openExternalLink(this, *m_facades, *item.link));
    }
}

} // namespace vantrel
