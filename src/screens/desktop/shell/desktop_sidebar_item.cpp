/*
 * Draws one sidebar entry by hand and keeps a child badge in place beside the label or over the
 * icon. Each setter returns early when nothing changes; otherwise it updates the state, moves the
 * badge where needed and asks for a repaint. paintEvent ends the label at the badge's position, so
 * placeBadge has to run after any change of label, weight, badge, mode or size. Hovering a compact
 * item starts a timer that shows the label as a tooltip.
 */
#include "screens/desktop/shell/desktop_sidebar_item.h"

#include <QEvent>
#include <QPainter>
#include <QToolTip>

#include "screens/desktop/shell/unread_badge.h"
#include "theme/app_colors.h"
#include "widgets/asset_icon.h"

namespace vantrel {
namespace {

constexpr int kIconSize = 24;
constexpr int kCompactIconSize = 22;
constexpr int kLeftPadding = 14;
constexpr int kIconLabelGap = 12;
constexpr int kBadgeGap = 8;
constexpr int kLabelPixelSize = 15;
constexpr qreal kCornerRadius = 12;
constexpr int kHoverAlpha = 20;
// How far the small badge reaches beyond the icon's top-right corner.
constexpr int kBadgeOverhang = 7;

} // namespace

DesktopSidebarItem::DesktopSidebarItem(QString glyph, QWidget* parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_badge(new UnreadBadge(this)) {
    setCursor(Qt::PointingHandCursor);
    // Tab can reach the item, but a click does not take the focus from the page.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelay);
    connect(&m_tooltipTimer, &QTimer::timeout, this, &DesktopSidebarItem::showDelayedTooltip);
}

void DesktopSidebarItem::setLabel(const QString& label) {
    if (label == m_label) {
        return;
    }
    m_label = label;
    setAccessibleName(label);
    // The tooltip is empty while the label itself is drawn; showDelayedTooltip shows nothing for
    // an empty one.
    setToolTip(m_compact ? label : QString());
    placeBadge();
    update();
}

void DesktopSidebarItem::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    // Selection makes the label bold and so usually wider, which shifts the badge after it.
    placeBadge();
    update();
}

void DesktopSidebarItem::setBadgeCount(int count) {
    if (count == m_badge->count()) {
        return;
    }
    m_badge->setCount(count);
    placeBadge();
    // The label takes the room the badge leaves or gives up the room it takes: all of it is drawn again.
    updateGeometry();
    update();
}

void DesktopSidebarItem::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    // The badge changes size first, because placeBadge computes from its current size.
    m_badge->setSmall(compact);
    setToolTip(compact ? m_label : QString());
    updateGeometry();
    placeBadge();
    update();
}

QSize DesktopSidebarItem::sizeHint() const {
    if (m_compact) {
        return {kCompactHeight, kCompactHeight};
    }
    // isHidden tells whether the badge itself was hidden, so the hint is right even before the
    // window is shown. A 60 px label gives 14 + 24 + 12 + 60 + 14 = 124 px; a 20 px badge adds 8 +
    // 20 for 152.
    const int badge = m_badge->isHidden() ? 0 : kBadgeGap + m_badge->width();
    return {kLeftPadding + kIconSize + kIconLabelGap + QFontMetrics(labelFont()).horizontalAdvance(m_label) + badge +
                kLeftPadding,
            kHeight};
}

// Measuring and painting both use this font; with different ones the badge would not line up with
// the end of the label.
QFont DesktopSidebarItem::labelFont() const {
    QFont font = this->font();
    font.setPixelSize(kLabelPixelSize);
    font.setWeight(m_selected ? QFont::Bold : QFont::Medium);
    return font;
}

void DesktopSidebarItem::placeBadge() {
    const QSize badgeSize = m_badge->size();
    if (m_compact) {
        // In a 48 px square the icon's right edge is (48 + 22) / 2 = 35 and its top is 13. A badge
        // 14 px wide then goes to x = 35 + 7 - 14 = 28, y = 13 - 7 + 2 = 8, and a wider one grows
        // to the left.
        const int iconRight = (width() + kCompactIconSize) / 2;
        const int iconTop = (height() - kCompactIconSize) / 2;
        m_badge->move(iconRight + kBadgeOverhang - badgeSize.width(), iconTop - kBadgeOverhang + 2);
        return;
    }
    const int labelLeft = kLeftPadding + kIconSize + kIconLabelGap;
    // At 224 px with a 20 px badge the label has 224 - 50 - 8 - 20 - 14 = 132 px. A 60 px label
    // puts the badge at x = 118; a 200 px one is held to 132, so the badge stops at 190 and keeps
    // the 14 px right padding.
    const int labelRoom = std::max(0, width() - labelLeft - kBadgeGap - badgeSize.width() - kLeftPadding);
    const int labelWidth = std::min(QFontMetrics(labelFont()).horizontalAdvance(m_label), labelRoom);
    m_badge->move(labelLeft + labelWidth + kBadgeGap, (height() - badgeSize.height()) / 2);
}

void DesktopSidebarItem::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeBadge();
}

bool DesktopSidebarItem::event(QEvent* event) {
    // The label shows after the item's own delay (see enterEvent), not the platform's.
    if (event->type() == QEvent::ToolTip) {
        return true;
    }
    return QAbstractButton::event(event);
}

void DesktopSidebarItem::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    if (m_compact) {
        m_tooltipTimer.start();
    }
    update();
    QAbstractButton::enterEvent(event);
}

void DesktopSidebarItem::leaveEvent(QEvent* event) {
    m_hovered = false;
    m_tooltipTimer.stop();
    QToolTip::hideText();
    update();
    QAbstractButton::leaveEvent(event);
}

void DesktopSidebarItem::showDelayedTooltip() {
    // The state is checked again because the item can leave compact mode while the timer runs;
    // setCompact does not stop it.
    if (m_compact && m_hovered && !toolTip().isEmpty()) {
        QToolTip::showText(mapToGlobal(QPoint(width(), height() / 2)), toolTip(), this);
    }
}

void DesktopSidebarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(AppColors::kAccent));
        painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    } else if (m_hovered || isDown()) {
        QColor hover = text;
        // A pressed item gets twice the tint of a hovered one, 40 against 20 of 255, mixed from
        // the text colour so it suits light and dark looks.
        hover.setAlpha(isDown() ? 2 * kHoverAlpha : kHoverAlpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    }
    const QColor foreground = m_selected ? QColor(Qt::white) : text;
    if (m_compact) {
        paintMaterialGlyph(painter, rect(), m_glyph, kCompactIconSize, foreground);
        return;
    }
    const QRectF iconBox(kLeftPadding, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintMaterialGlyph(painter, iconBox, m_glyph, kIconSize, foreground);
    const int labelLeft = kLeftPadding + kIconSize + kIconLabelGap;
    // This mirrors placeBadge: a badge at x = 190 ends the label at 182, the 132 px reserved
    // there. Without a badge the label runs to the right padding.
    const int labelRight = m_badge->isVisibleTo(this) ? m_badge->x() - kBadgeGap : width() - kLeftPadding;
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(foreground);
    const QRect labelBox(labelLeft, 0, std::max(0, labelRight - labelLeft), height());
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(m_label, Qt::ElideRight, labelBox.width()));
}

} // namespace vantrel
