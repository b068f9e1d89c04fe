/*
 * Turns a table of community links into a page of tappable rows. The constructor decides once
 * which rows exist, skipping those with an empty address, and records each tile beside its title
 * key. present() then walks those two lists by index to give the rows their text and colours, and
 * stores the settings facade. Until that has happened a tap does nothing; afterwards it starts a
 * coroutine, held in m_tasks, that joins a group or opens a link.
 */
#include "screens/phone/phone_community_screen.h"

#include <string_view>

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/presentation/external_link.h"
#include "screens/presentation/scroll_page.h"
#include "screens/desktop/profile/desktop_profile_group_invites.h"
#include "screens/phone/phone_grouped_list.h"
#include "screens/phone/phone_page_header.h"
#include "app/facades/app_facades.h"
#include "app/facades/settings_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_colors.h"
#include "widgets/kinetic_scrolling.h"
#include "widgets/phone_look.h"

namespace vantrel {
namespace {

enum class CommunityRow { telegram, whatsApp, reddit, discord };

// The address is a pointer to member, not a value, so one constant table can be read against
// whichever CommunityLinks object a caller passes.
struct CommunityRowSpec {
    CommunityRow row;
    const char* objectName;
    const char* iconName;
    TextKey title;
    std::string_view CommunityLinks::*address;
};

// The order here is the order of the rows on the page.
constexpr CommunityRowSpec kRows[] = {
    {CommunityRow::telegram, "groupChatLink", "profile.groupChat", TextKey::joinGroupChat, &CommunityLinks::telegramGroup},
    {CommunityRow::whatsApp, "whatsAppGroupLink", "profile.whatsapp", TextKey::joinWhatsAppGroup,
     &CommunityLinks::whatsAppGroup},
    {CommunityRow::reddit, "redditLink", "profile.reddit", TextKey::redditCommunity, &CommunityLinks::forumPage},
    {CommunityRow::discord, "discordLink", "profile.discord", TextKey::discordChannel, &CommunityLinks::chatServerInvite},
};

} // namespace

// Applies the same table and the same emptiness test as the constructor, so it returns true
// exactly when the page would have at least one row. Keep the two tests alike.
bool PhoneCommunityScreen::hasAnyLink(const CommunityLinks& links) {
    for (const CommunityRowSpec& spec : kRows) {
        if (!(links.*spec.address).empty()) {
            return true;
        }
    }
    return false;
}

PhoneCommunityScreen::PhoneCommunityScreen(CommunityLinks links, QWidget* parent)
    : PhonePage(parent), m_header(new PhonePageHeader), m_section(new PhoneGroupedSection) {
    connect(m_header, &PhonePageHeader::backRequested, this, &PhonePage::closeRequested);
    setObjectName("phoneCommunityScreen");
    // The visible rows are gathered first because the divider depends on how many there are. With
    // two addresses set, index 0 gets a divider (1 < 2) and index 1 does not (2 < 2 is false).
    std::vector<const CommunityRowSpec*> shown;
    for (const CommunityRowSpec& spec : kRows) {
        if (!(links.*spec.address).empty()) {
            shown.push_back(&spec);
        }
    }
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const CommunityRowSpec& spec = *shown[index];
        // Every row but the last draws its divider.
        auto* tile = new PhoneListTile(spec.iconName, index + 1 < shown.size());
        tile->setObjectName(QString::fromLatin1(spec.objectName));
        // The lambda below keeps this view, not the characters, and runs long after the
        // constructor's `links` is gone. The text behind the addresses must therefore outlive the
        // page.
        const std::string_view address = links.*spec.address;
        tile->setTappable(true);
        connect(tile, &PhoneTappableRow::tapped, this, [this, row = spec.row, address] {
            if (!m_settings) {
                return;
            }
            switch (row) {
            case CommunityRow::telegram:
                m_tasks.start(confirmJoinTelegramGroup(this, AppScope::facadesOf(this), address));
                break;
            case CommunityRow::whatsApp:
                m_tasks.start(confirmJoinWhatsAppGroup(this, AppScope::facadesOf(this), address));
                break;
            case CommunityRow::reddit:
            case CommunityRow::discord:
                m_tasks.start(openExternalLink(this, AppScope::facadesOf(this), externalLinkAddress(address)));
                break;
            }
        });
        m_section->addRow(tile);
        // Both lists grow together: entry i of m_titles belongs to tile i of m_rows, and present()
        // relies on that.
        m_rows.push_back(tile);
        m_titles.push_back(spec.title);
    }
    auto* column = new QWidget;
    column->setObjectName("communityColumn");
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 14, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(m_section);
    rows->addStretch(1);
    enableKineticScrolling(layOutScrollPage(*this, m_header, column, QStringLiteral("communityScroll")));
}

void PhoneCommunityScreen::present(const AppFacades& facades) {
    m_settings = &facades.settings;
    const AppLocalizations texts = facades.settings.texts();
    const Brightness brightness = facades.settings.effectiveBrightness();
    m_header->present(phoneText(texts, TextKey::joinUserCommunity), QString(), brightness);
    m_section->present(QString(), brightness);
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        m_rows[index]->present(phoneText(texts, m_titles[index]), QString(), brightness);
    }
    update();
}

void PhoneCommunityScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A paint before the first present() has no settings to ask and falls back to the light
    // colours.
    const Brightness brightness = m_settings ? m_settings->effectiveBrightness() : Brightness::light;
    painter.fillRect(rect(), phoneColor(AppColors::colorSet(brightness).groupedBackground));
}

} // namespace vantrel
