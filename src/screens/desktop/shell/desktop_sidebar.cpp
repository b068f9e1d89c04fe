/*
 * Builds the sidebar column once, then refreshes it through present, which hands labels,
 * selection, badge count and scan state down to the child widgets. present also stores the
 * facades, so the scan and help buttons do nothing until it has run once. Pressing an item changes
 * no selection here: it emits pageRequested, and the highlight moves when present is next called
 * with the new page. setCompact switches the children at once and then moves the sidebar's fixed
 * width to its target.
 */
#include "screens/desktop/shell/desktop_sidebar.h"

#include <algorithm>

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "screens/desktop/shell/desktop_shell_dialogs.h"
#include "screens/desktop/shell/desktop_shell_look.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/shell/desktop_sidebar_item.h"
#include "screens/desktop/shell/desktop_sidebar_profile_block.h"
#include "screens/desktop/shell/desktop_sidebar_scan_button.h"
#include "app/facades/conversations_facade.h"
#include "theme/app_theme.h"

namespace vantrel {
namespace {

// The padding on both sides leaves 72 - 2 * 12 = 48 px in the compact sidebar, which is the
// compact item's height, so those items come out square.
constexpr int kPadding = 12;
constexpr int kItemSpacing = 4;

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // The line has no colour of its own: the attribute lets a style sheet paint its background,
    // and the property below gives the rule something to match.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setProperty(kThemeRoleProperty, "divider");
    return line;
}

} // namespace

DesktopSidebar::DesktopSidebar(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_profile(new DesktopSidebarProfileBlock(this)),
      m_scanButton(new DesktopSidebarScanButton(this)), m_helpItem(new DesktopSidebarItem(QStringLiteral("help_outline"), this)) {
    setObjectName("desktopSidebar");
    setFixedWidth(kWidth);
    m_helpItem->setObjectName("helpItem");

    auto* column = new QWidget(m_scroll);
    column->setObjectName("desktopSidebarColumn");
    // The column takes the sidebar's width, whatever it is while the width animates, and never scrolls
    // sideways.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Adding a widget to this layout makes the column its parent, so the items built with the
    // sidebar as parent end up inside the scrolled column.
    m_columnLayout = new QVBoxLayout(column);
    m_columnLayout->setContentsMargins(kPadding, 20, kPadding, 16);
    m_columnLayout->setSpacing(kItemSpacing);
    m_columnLayout->addWidget(m_profile);
    m_columnLayout->addSpacing(20);
    for (const DesktopPageItem& page : kDesktopSidebarPages) {
        m_columnLayout->addWidget(addPageItem(page));
    }
    m_columnLayout->addStretch(1);
    m_columnLayout->addWidget(m_scanButton);
    m_columnLayout->addSpacing(8);
    m_columnLayout->addWidget(divider(column));
    m_columnLayout->addSpacing(8);
    // Settings goes through addPageItem like the pages above, so present and setCompact reach it
    // in m_pageItems. Help opens a dialog instead of a page and is handled apart.
    m_columnLayout->addWidget(addPageItem(kDesktopSettingsItem));
    m_columnLayout->addWidget(m_helpItem);

    // The column scrolls only when the window is too short for it; otherwise it fills the height and the
    // flexible gap keeps the scan button, settings and help at the bottom.
    m_scroll->setObjectName("desktopSidebarScroll");
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the column must stay transparent, or they would cover the background that
    // paintEvent fills.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_scroll->setWidget(column);
    // Connected once m_columnLayout is set, as fitScrollBar uses it.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DesktopSidebar::fitScrollBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);

    connect(m_scanButton, &QAbstractButton::clicked, this, &DesktopSidebar::pressScan);
    connect(m_helpItem, &QAbstractButton::clicked, this, &DesktopSidebar::openHelp);

    m_widthAnimation.setDuration(int(kWidthAnimation.count()));
    m_widthAnimation.setEasingCurve(QEasingCurve::OutCubic);
    // Each step sets a fixed width, so a layout around the sidebar follows the animation.
    connect(&m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedWidth(value.toInt()); });
}

DesktopSidebarItem* DesktopSidebar::addPageItem(const DesktopPageItem& page) {
    auto* item = new DesktopSidebarItem(QString::fromLatin1(page.glyph), this);
    item->setObjectName(QString::fromLatin1(page.objectName));
    // The list holds plain pointers; the widgets belong to their Qt parent.
    m_pageItems.push_back({page.page, page.label, item});
    // The lambda outlives this call, so it captures a copy of the page and not the reference
    // parameter.
    const DesktopPage target = page.page;
    connect(item, &QAbstractButton::clicked, this, [this, target] { Q_EMIT pageRequested(target); });
    return item;
}

void DesktopSidebar::fitScrollBar() {
    // The scroll bar takes its width from the right padding, so the items keep their size (the compact
    // ones stay square) while the column scrolls.
    const bool scrolls = m_scroll->verticalScrollBar()->maximum() > 0;
    const int barWidth = m_scroll->verticalScrollBar()->sizeHint().width();
    const QMargins margins = m_columnLayout->contentsMargins();
    // A 10 px bar leaves 2 px of right padding, so compact items still get 72 - 10 - 12 - 2 = 48
    // px. A bar wider than 12 px leaves no padding, never a negative one.
    m_columnLayout->setContentsMargins(margins.left(), margins.top(), scrolls ? std::max(0, kPadding - barWidth) : kPadding,
                                       margins.bottom());
}

void DesktopSidebar::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    m_profile->setCompact(compact);
    m_scanButton->setCompact(compact);
    m_helpItem->setCompact(compact);
    for (const PageItem& page : m_pageItems) {
        page.item->setCompact(compact);
    }
    // A running animation would go on overwriting the width set below. Stopping it also lets a
    // reversal begin from the width reached so far: turned back at 150 px, it runs from 150 to
    // 248.
    m_widthAnimation.stop();
    if (!isVisible()) {
        setFixedWidth(targetWidth());
        return;
    }
    m_widthAnimation.setStartValue(width());
    m_widthAnimation.setEndValue(targetWidth());
    m_widthAnimation.start();
}

void DesktopSidebar::present(const AppFacades& facades, DesktopPage page) {
    m_facades.reset(facades);
    const AppLocalizations texts = desktopShellTexts(facades.settings);
    const AppColorSet& colors = desktopShellColors(facades.settings);
    // present may run often, so a repaint is asked for only when the surface colour differs.
    if (m_background != desktopShellColor(colors.surface)) {
        m_background = desktopShellColor(colors.surface);
        update();
    }
    m_profile->present(facades);
    const int unread = facades.conversations.totalUnreadCount();
    for (const PageItem& entry : m_pageItems) {
        entry.item->setLabel(desktopShellText(texts, entry.label));
        entry.item->setSelected(entry.page == page);
        // Only chats carries the unread count; the other items are given 0.
        entry.item->setBadgeCount(entry.page == DesktopPage::chats ? unread : 0);
    }
    m_helpItem->setLabel(desktopShellText(texts, TextKey::help));
    const bool scanning = facades.conversations.scanning();
    m_scanButton->setScanning(scanning,
                              desktopShellText(texts, scanning ? TextKey::stopCurrentScan : TextKey::startScan));
}

void DesktopSidebar::pressScan() {
    if (!m_facades) {
        return;
    }
    // A scan started here shows what it finds; stopping it stays on the page.
    const bool starting = !m_facades->conversations.scanning();
    // The scan state is read before this call, because the toggle is what changes it.
    m_facades->conversations.toggleScanning();
    if (starting) {
        Q_EMIT pageRequested(DesktopPage::discovery);
    }
}

void DesktopSidebar::openHelp() {
    if (m_facades) {
        showDesktopHelp(this, *m_facades);
    }
}

void DesktopSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

} // namespace vantrel
