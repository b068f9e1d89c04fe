#pragma once

#include <chrono>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

#include "screens/desktop/desktop_facades.h"
#include "screens/desktop/shell/desktop_shell_page.h"

namespace vantrel {

class DesktopSidebarItem;
class DesktopSidebarProfileBlock;
class DesktopSidebarScanButton;

// The left column of the shell: the profile block, the page items, the scan button, then settings
// and help. 248 px wide with labels, 72 px when compact (icons with tooltips); a change of width is
// animated over 180 ms while the sidebar is shown. In a window too short for the whole column the
// column scrolls, so the sidebar never sets the window's least height.
class DesktopSidebar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSidebar)

public:
    static constexpr int kWidth = 248;
    static constexpr int kCompactWidth = 72;
    static constexpr std::chrono::milliseconds kWidthAnimation{180};

    explicit DesktopSidebar(QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // The width the sidebar has or is animating to.
    int targetWidth() const { return m_compact ? kCompactWidth : kWidth; }

    // The profile, the unread badge, the scan button and the selected item.
    void present(const AppFacades& facades, DesktopPage page);

Q_SIGNALS:
    // A page should be shown: an item was pressed, or a scan started from here.
    void pageRequested(vantrel::DesktopPage page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct PageItem {
        DesktopPage page;
        TextKey label;
        DesktopSidebarItem* item;
    };

    DesktopSidebarItem* addPageItem(const DesktopPageItem& page);
    void pressScan();
    void openHelp();
    void fitScrollBar();

    DesktopFacades m_facades;
    QScrollArea* m_scroll;
    QVBoxLayout* m_columnLayout = nullptr;
    DesktopSidebarProfileBlock* m_profile;
    std::vector<PageItem> m_pageItems;
    DesktopSidebarScanButton* m_scanButton;
    DesktopSidebarItem* m_helpItem;
    QVariantAnimation m_widthAnimation;
    QColor m_background = Qt::white;
    bool m_compact = false;
};

} // namespace vantrel
