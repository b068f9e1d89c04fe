#include "screens/desktop/profile/desktop_profile_editor_page.h"

#include <vector>

#include <QVBoxLayout>

#include "branding/community_links.h"
#include "localization/app_localizations.h"
#include "screens/desktop/desktop_external_link.h"
#include "screens/desktop/profile/desktop_profile_form_card.h"
#include "screens/desktop/profile/desktop_profile_group_invites.h"
#include "screens/desktop/profile/desktop_profile_header_card.h"
#include "screens/desktop/profile/desktop_profile_links_card.h"
#include "screens/desktop/desktop_scroll_page.h"
#include "screens/desktop/shell/desktop_top_bar.h"
#include "app/app_state.h"
#include "theme/app_theme.h"
#include "widgets/avatar_image_cache.h"

namespace vantrel {
namespace {

// The page shows a handful of avatars: its own and the dialog's choice.
constexpr std::size_t kAvatarCacheCapacity = 4;
constexpr QMargins kColumnMargins{26, 28, 26, 26};
constexpr int kCardGap = 18;
const QString kSearchHint = QStringLiteral("Search devices or files...");

} // namespace

DesktopProfileEditorPage::DesktopProfileEditorPage(QWidget* parent, CommunityLinks links)
    : QWidget(parent), m_avatars(std::make_unique<AvatarImageCache>(kAvatarCacheCapacity)),
      m_header(new DesktopProfileHeaderCard(*m_avatars)), m_form(new DesktopProfileFormCard) {
    setObjectName("desktopProfileEditorPage");
    setProperty(kThemeRoleProperty, "page");
    setAttribute(Qt::WA_StyledBackground);

    const auto openLink = [this](const QString& address) { this->openLink(address); };
    std::vector<DesktopLinkItem> community{
        {"groupChatLink", {}, "profile.groupChat", TextKey::joinGroupChat, {}, desktopLinkAddress(links.telegramGroup),
         [this, address = links.telegramGroup] {
             if (m_state) {
                 m_tasks.start(confirmJoinTelegramGroup(this, *m_state, address));
             }
         }},
        {"whatsAppGroupLink", {}, "profile.whatsapp", TextKey::joinWhatsAppGroup, {},
         desktopLinkAddress(links.whatsAppGroup),
         [this, address = links.whatsAppGroup] {
             if (m_state) {
                 m_tasks.start(confirmJoinWhatsAppGroup(this, *m_state, address));
             }
         }},
        {"redditLink", {}, "profile.reddit", TextKey::redditCommunity, {}, desktopLinkAddress(links.forumPage), {}},
        {"discordLink", {}, "profile.discord", TextKey::discordChannel, {}, desktopLinkAddress(links.chatServerInvite), {}},
    };
    std::vector<DesktopLinkItem> information{
        {"officialWebsiteLink", "public", {}, TextKey::officialWebsite, TextKey::officialWebsiteSubtitle,
         desktopLinkAddress(links.website), {}},
        {"privacyPolicyLink", "privacy_tip", {}, TextKey::privacyPolicy, {}, desktopLinkAddress(links.privacyPolicy), {}},
        {"termsOfUseLink", "description", {}, TextKey::termsOfUse, {}, desktopLinkAddress(links.termsOfUse), {}},
        {"technicalSupportLink", "support_agent", {}, TextKey::technicalSupport, {},
         desktopLinkAddress(links.technicalSupport), {}},
    };
    // A row whose address this build leaves empty could only say that it cannot be opened: none is shown.
    const auto unconfigured = [](const DesktopLinkItem& item) { return !item.link || item.link->isEmpty(); };
    std::erase_if(community, unconfigured);
    std::erase_if(information, unconfigured);
    m_community = new DesktopProfileLinksCard(TextKey::joinUserCommunity, community, openLink);
    m_community->setObjectName("communityLinksCard");
    m_information = new DesktopProfileLinksCard(std::nullopt, information, openLink);
    m_information->setObjectName("informationLinksCard");

    auto* column = new QWidget;
    column->setObjectName("profileColumn");
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kColumnMargins);
    columnLayout->setSpacing(kCardGap);
    columnLayout->addWidget(m_header);
    columnLayout->addWidget(m_form);
    columnLayout->addWidget(m_community);
    columnLayout->addWidget(m_information);
    m_community->setVisible(!community.empty());
    m_information->setVisible(!information.empty());
    columnLayout->addStretch();

    m_topBar = new DesktopTopBar(kSearchHint, QString(), this);
    layOutDesktopScrollPage(*this, m_topBar, column, QStringLiteral("profileScroll"));
}

DesktopProfileEditorPage::~DesktopProfileEditorPage() = default;

void DesktopProfileEditorPage::present(AppState& state) {
    m_state = &state;
    const std::string& languageCode = state.settings().languageCode();
    if (languageCode != m_languageCode) {
        m_languageCode = languageCode;
        const AppLocalizations texts = AppLocalizations::forLanguageCode(languageCode);
        m_topBar->setTitle(QString::fromStdString(texts.text(TextKey::editProfile)));
        m_community->setTexts(texts);
        m_information->setTexts(texts);
    }
    const Brightness brightness = state.settings().effectiveBrightness();
    if (brightness != m_brightness) {
        m_brightness = brightness;
        m_header->setBrightness(brightness);
        m_form->setBrightness(brightness);
        m_community->setBrightness(brightness);
        m_information->setBrightness(brightness);
    }
    m_topBar->present(state);
    m_header->present(state);
    m_form->present(state.identity().profile(), AppLocalizations::forLanguageCode(languageCode));
}

void DesktopProfileEditorPage::openLink(const QString& address) {
    if (m_state) {
        m_tasks.start(openDesktopExternalLink(this, *m_state, address));
    }
}

} // namespace vantrel
