#include "screens/desktop/shell/desktop_shell.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QStackedWidget>

#include "screens/cloud/cloud_hub_screen.h"
#include "screens/desktop/chats/desktop_chats_page.h"
#include "screens/desktop/discovery/desktop_discovery_page.h"
#include "screens/desktop/profile/desktop_profile_editor_page.h"
#include "screens/desktop/settings/desktop_settings_page.h"
#include "screens/desktop/shell/desktop_sidebar.h"
#include "screens/media/desktop_media_page.h"
#include "theme/app_theme.h"

namespace vantrel {

DesktopShell::DesktopShell(QWidget* parent)
    : QWidget(parent), m_sidebar(new DesktopSidebar(this)), m_stack(new QStackedWidget(this)),
      m_discovery(new DesktopDiscoveryPage(m_stack)),
      m_chats(new DesktopChatsPage(m_stack)), m_media(new DesktopMediaPage(m_stack)),
      m_cloud(new CloudHubScreen(m_stack)), m_me(new DesktopProfileEditorPage(m_stack)),
      m_settings(new DesktopSettingsPage(m_stack)) {
    connect(m_sidebar, &DesktopSidebar::pageRequested, this, &DesktopShell::showPage);
    connect(m_discovery, &DesktopDiscoveryPage::chatsRequested, this, [this] { showPage(DesktopPage::chats); });
    setObjectName("desktopShell");
    setAttribute(Qt::WA_StyledBackground);
    setProperty(kThemeRoleProperty, "page");
    m_stack->setObjectName("desktopPageStack");
    // Stack positions follow the order of DesktopPage.
    m_stack->addWidget(m_discovery);
    m_stack->addWidget(m_chats);
    m_stack->addWidget(m_media);
    m_stack->addWidget(m_cloud);
    m_stack->addWidget(m_me);
    m_stack->addWidget(m_settings);
    m_stack->setCurrentIndex(static_cast<int>(m_page));

    auto* divider = new QWidget(this);
    divider->setObjectName("desktopShellDivider");
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setProperty(kThemeRoleProperty, "divider");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar);
    layout->addWidget(divider);
    layout->addWidget(m_stack, 1);
}

QWidget* DesktopShell::pageWidget(DesktopPage page) const { return m_stack->widget(static_cast<int>(page)); }

QSize DesktopShell::minimumSizeHint() const {
    // The wide sidebar shows only from 1100 px, so it never makes a narrower window wider: laid out
    // before its first resize, the shell still has the density it was built with and would otherwise ask
    // for the wide sidebar's width, which the window keeps after the sidebar turns compact.
    QSize least = QWidget::minimumSizeHint();
    least.rwidth() -= std::max(0, m_sidebar->minimumWidth() - DesktopSidebar::kCompactWidth);
    return least;
}

void DesktopShell::present(const AppFacades& facades) {
    m_facades.reset(facades);
    m_sidebar->present(facades, m_page);
    m_discovery->present(facades);
    presentChats();
    m_media->present(facades);
    m_cloud->present(facades.cloud);
    m_me->present(facades);
    m_settings->present(facades);
}

void DesktopShell::presentChats() {
    m_chats->present(*m_facades, m_page == DesktopPage::chats, m_density);
}

void DesktopShell::showPage(DesktopPage page) {
    if (page == m_page) {
        return;
    }
    m_page = page;
    m_stack->setCurrentIndex(static_cast<int>(page));
    // Only the sidebar's selection and the chats page's activity depend on the page.
    if (m_facades) {
        m_sidebar->present(*m_facades, m_page);
        presentChats();
    }
}

void DesktopShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const DesktopDensity density = densityForWidth(width());
    if (density == m_density) {
        return;
    }
    m_density = density;
    m_sidebar->setCompact(density != DesktopDensity::expanded);
    if (m_facades) {
        presentChats();
    }
}

} // namespace vantrel
