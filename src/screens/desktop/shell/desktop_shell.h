#pragma once

#include <QWidget>

#include "screens/desktop/desktop_density.h"
#include "screens/desktop/desktop_facades.h"
#include "screens/desktop/shell/desktop_shell_page.h"

class QStackedWidget;

namespace vantrel {

class CloudHubScreen;
class DesktopChatsPage;
class DesktopDiscoveryPage;
class DesktopMediaPage;
class DesktopProfileEditorPage;
class DesktopSettingsPage;
class DesktopSidebar;

// The whole user interface of the main window: the sidebar, a 1-px divider and the page stack. Every
// page is built once and kept; only the visible one takes input, the others keep their state (scroll
// positions, the open conversation, typed text). A new shell shows discovery; only the sidebar and the
// discovery page's "open chats" change the page. The density follows the shell's width: from 1100 px
// expanded, from 860 px rail, below that narrow; rail and narrow make the sidebar compact.
class DesktopShell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopShell)

public:
    explicit DesktopShell(QWidget* parent = nullptr);

    // Presents every page once from the facades. The home shell calls it at most once per frame.
    void present(const AppFacades& facades);

    DesktopPage page() const { return m_page; }
    DesktopDensity density() const { return m_density; }
    DesktopSidebar& sidebar() const { return *m_sidebar; }
    // The page widget at the page's position in the stack.
    QWidget* pageWidget(DesktopPage page) const;

    // The least width is that of the compact sidebar beside the pages.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(DesktopPage page);
    void presentChats();

    DesktopPage m_page = DesktopPage::discovery;
    DesktopDensity m_density = DesktopDensity::expanded;
    DesktopFacades m_facades;
    DesktopSidebar* m_sidebar;
    QStackedWidget* m_stack;
    DesktopDiscoveryPage* m_discovery;
    DesktopChatsPage* m_chats;
    DesktopMediaPage* m_media;
    CloudHubScreen* m_cloud;
    DesktopProfileEditorPage* m_me;
    DesktopSettingsPage* m_settings;
};

} // namespace vantrel
