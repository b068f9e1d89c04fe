#include "screens/desktop/shell/desktop_top_bar.h"

#include <QPainter>

#include "screens/desktop/shell/desktop_shell_elided_label.h"
#include "screens/desktop/shell/desktop_shell_look.h"
#include "screens/desktop/shell/desktop_shell_texts.h"
#include "screens/desktop/shell/desktop_status_icons.h"
#include "screens/desktop/shell/desktop_top_bar_search_box.h"
#include "app/facades/app_facades.h"

namespace vantrel {
namespace {

constexpr int kSidePadding = 24;
constexpr int kPinnedClearance = 132; // the full status row is 130 px wide
constexpr int kRowGap = 12;
constexpr int kTitlePixelSize = 18;
// The hint the discovery, me and settings pages pass; it shows as the localised search text.
constexpr char kDefaultSearchHint[] = "Search devices or files...";

} // namespace

DesktopTopBar::DesktopTopBar(QString searchHint, std::optional<QString> title, QWidget* parent)
    : QWidget(parent), m_searchHint(std::move(searchHint)),
      m_statusIcons(new DesktopStatusIcons(this)) {
    setObjectName("desktopTopBar");
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (title) {
        m_titleLabel = new DesktopShellElidedLabel(this);
        m_titleLabel->setObjectName("topBarTitle");
        QFont font = m_titleLabel->font();
        font.setPixelSize(kTitlePixelSize);
        font.setWeight(QFont::ExtraBold);
        m_titleLabel->setFont(font);
        m_titleLabel->setFullText(*title);
    } else {
        m_searchBox = new DesktopSearchBox(this);
    }
    arrange();
}

void DesktopTopBar::present(const AppFacades& facades) {
    const AppColorSet& colors = desktopShellColors(facades.settings);
    if (m_borderColor != desktopShellColor(colors.divider)) {
        m_borderColor = desktopShellColor(colors.divider);
        update();
    }
    if (m_searchBox != nullptr) {
        m_searchBox->setColors(desktopShellColor(colors.surface), desktopShellColor(colors.divider),
                               desktopShellColor(colors.secondaryText));
        m_searchBox->setHint(m_searchHint == QLatin1String(kDefaultSearchHint)
                                 ? desktopShellText(desktopShellTexts(facades.settings), TextKey::searchFilesOrDevices)
                                 : m_searchHint);
    }
    m_statusIcons->present(facades);
    // The status controls change width with the session's capsule: place them by their new size.
    arrange();
}

void DesktopTopBar::setTitle(const QString& title) {
    if (m_titleLabel != nullptr) {
        m_titleLabel->setFullText(title);
    }
}

void DesktopTopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DesktopTopBar::arrange() {
    const int barWidth = width();
    const QRect content = rect().adjusted(kSidePadding, 0, -kSidePadding, 0);
    m_statusIcons->setCompact(barWidth < kPinnedMinWidth);
    m_statusIcons->setVisible(barWidth >= kRowMinWidth);
    const QSize statusSize = m_statusIcons->sizeHint();

    int primaryRight = content.right() + 1;
    if (barWidth >= kPinnedMinWidth) {
        primaryRight -= kPinnedClearance;
    } else if (barWidth >= kRowMinWidth) {
        primaryRight -= statusSize.width() + kRowGap;
    }
    if (m_statusIcons->isVisibleTo(this)) {
        m_statusIcons->setGeometry(content.right() + 1 - statusSize.width(), (height() - statusSize.height()) / 2,
                                   statusSize.width(), statusSize.height());
        // Pinned over the primary part where the two meet.
        m_statusIcons->raise();
    }

    const int available = std::max(0, primaryRight - content.left());
    if (m_titleLabel != nullptr) {
        const int lineHeight = m_titleLabel->sizeHint().height();
        m_titleLabel->setGeometry(content.left(), (height() - lineHeight) / 2, available, lineHeight);
    } else {
        const int boxWidth = std::min(available, int(DesktopSearchBox::kMaxWidth));
        m_searchBox->setGeometry(content.left(), (height() - DesktopSearchBox::kHeight) / 2, boxWidth,
                                 DesktopSearchBox::kHeight);
    }
}

void DesktopTopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_borderColor);
}

} // namespace vantrel
