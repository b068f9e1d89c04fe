#include "screens/phone/phone_shell.h"

#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "localization/app_localizations.h"
#include "screens/cloud/cloud_hub_screen.h"
#include "screens/media/desktop_media_page.h"
#include "screens/phone/phone_chat_list_screen.h"
#include "screens/phone/phone_chat_screen.h"
#include "screens/phone/phone_discovery_screen.h"
#include "screens/phone/phone_navigator.h"
#include "screens/phone/phone_hosted_page.h"
#include "screens/phone/phone_profile_screen.h"
#include "screens/phone/phone_tab_bar.h"
#include "screens/phone/phone_web_transfer_page.h"
#include "app/facades/app_facades.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "widgets/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/kinetic_scrolling.h"

namespace vantrel {
namespace {

constexpr std::array<TextKey, PhoneShell::kTabCount> kTabLabels{TextKey::discover, TextKey::chats, TextKey::media,
                                                                 TextKey::cloudTab, TextKey::me};

std::vector<PhoneTab> phoneTabs() {
    return {
        {QStringLiteral("discoveryTab"), "tab.discovery", "tab.discovery.selected"},
        {QStringLiteral("chatListTab"), "tab.chat", "tab.chat.selected"},
        {QStringLiteral("mediaTab"), "tab.media", "tab.media.selected"},
        {QStringLiteral("cloudTab"), "tab.cloud", "tab.cloud.selected"},
        {QStringLiteral("profileTab"), "tab.me", "tab.me.selected"},
    };
}

} // namespace

PhoneShell::PhoneShell(QWidget* parent)
    : QWidget(parent), m_navigator(new PhoneNavigator(this)), m_home(new QWidget), m_tabs(new QStackedWidget(m_home)),
      m_tabBar(new PhoneTabBar(phoneTabs(), m_home)) {
    // Every list and scrolling page the layout shows scrolls by finger, whichever way it came on screen.
    enableKineticScrollingEverywhere(*this);
    setObjectName("phoneShell");
    setAttribute(Qt::WA_StyledBackground);
    setProperty(kThemeRoleProperty, "page");
    m_home->setObjectName("phoneHome");
    m_tabs->setObjectName("phoneTabStack");
    const auto openConversation = [this](const std::string& contactId) {
        m_navigator->push(new PhoneChatScreen(contactId));
    };
    auto* discovery = new PhoneDiscoveryScreen;
    connect(discovery, &PhoneDiscoveryScreen::conversationRequested, this, openConversation);
    connect(discovery, &PhoneDiscoveryScreen::webTransferRequested, this,
            [this] { m_navigator->push(new PhoneWebTransferPage); });
    m_roots[0] = discovery;
    auto* chats = new PhoneChatListScreen;
    connect(chats, &PhoneChatListScreen::conversationRequested, this, openConversation);
    m_roots[1] = chats;
    // The media page and the cloud hub are the shared screens as they are, above the bar's room.
    auto* media = new DesktopMediaPage;
    auto* mediaRoot = new PhoneHostedPage(media, kTabRootBottomRoom);
    connect(mediaRoot, &PhoneHostedPage::presenting, media, [media] { media->present(AppScope::facadesOf(media)); });
    m_roots[2] = mediaRoot;
    auto* cloud = new CloudHubScreen;
    auto* cloudRoot = new PhoneHostedPage(cloud, kTabRootBottomRoom);
    connect(cloudRoot, &PhoneHostedPage::presenting, cloud, [cloud] { cloud->present(AppScope::facadesOf(cloud).cloud); });
    m_roots[3] = cloudRoot;
    m_roots[4] = new PhoneProfileScreen;
    for (PhonePage* root : m_roots) {
        m_tabs->addWidget(root);
    }
    m_tabs->setCurrentIndex(static_cast<int>(m_selected));
    m_navigator->setHome(m_home);
    m_home->installEventFilter(this);
    connect(m_tabBar, &PhoneTabBar::tabTapped, this, &PhoneShell::selectTab);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
}

// The home shell builds the layout before it places it under the application's scope, and some screens
// hand the state on to the shared pages from that scope: the first presentation waits until the layout
// is placed, which the home shell does at once, within the same build.
void PhoneShell::present(const AppFacades& facades) {
    m_facades = &facades;
    if (AppScope::find(this) == nullptr) {
        return;
    }
    m_presented = true;
    m_conversations = &facades.conversations;
    m_settings = &facades.settings;
    presentTabBar();
    for (PhonePage* root : m_roots) {
        root->present(facades);
    }
    m_navigator->present(facades);
}

void PhoneShell::presentTabBar() {
    if (!m_conversations || !m_settings) {
        return;
    }
    const AppLocalizations texts = m_settings->texts();
    QStringList labels;
    for (TextKey key : kTabLabels) {
        labels.append(QString::fromStdString(texts.text(key)));
    }
    m_tabBar->present(static_cast<int>(m_selected), labels, m_conversations->totalUnreadCount(),
                      m_settings->effectiveBrightness());
}

// Tapping the tab that is already selected changes nothing.
void PhoneShell::selectTab(int index) {
    const auto tab = static_cast<PhoneTabIndex>(index);
    if (tab == m_selected) {
        return;
    }
    m_selected = tab;
    m_tabs->setCurrentIndex(index);
    presentTabBar();
}

bool PhoneShell::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && !m_presented && m_facades != nullptr) {
        present(*m_facades);
    }
    return handled;
}

bool PhoneShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_home && event->type() == QEvent::Resize) {
        arrange();
    }
    return QWidget::eventFilter(watched, event);
}

// The tab roots fill the home page and run under the bar, which floats over their bottom.
void PhoneShell::arrange() {
    m_tabs->setGeometry(0, 0, m_home->width(), m_home->height());
    m_tabBar->setGeometry(kBarSideMargin, m_home->height() - kBarBottomMargin - PhoneTabBar::kHeight,
                          std::max(0, m_home->width() - 2 * kBarSideMargin), PhoneTabBar::kHeight);
    m_tabBar->raise();
}

} // namespace vantrel
