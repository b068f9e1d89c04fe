/*
 * Flows items into lines through one routine, arrange(), which either places them or merely
 * measures. Qt asks for a height through heightForWidth(), which runs it dry, and setGeometry()
 * then runs it for real, so the measured and the placed result agree. Empty items, such as hidden
 * widgets, take neither room nor spacing.
 */
#include "screens/desktop/conversation/desktop_conversation_wrap_layout.h"

#include <algorithm>

#include <QWidget>

namespace vantrel {

DesktopConversationWrapLayout::DesktopConversationWrapLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing) {
    // arrange() uses the full rectangle and does not subtract margins, so they are kept at zero.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt() returning null at the end stops the loop. Deleting an
// item does not delete the widget it wraps.
DesktopConversationWrapLayout::~DesktopConversationWrapLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void DesktopConversationWrapLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* DesktopConversationWrapLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void DesktopConversationWrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize DesktopConversationWrapLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    return {width, height};
}

// The largest single item in each direction, since wrapping can put every item on its own line.
QSize DesktopConversationWrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    return size;
}

int DesktopConversationWrapLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // The first item of a line never wraps, so one wider than the rectangle overflows instead
        // of leaving a blank line. QRect::right() is left + width - 1, hence the + 1. Three 90x20
        // items in width 200 with spacing 10 and line spacing 6: two fill 0-190, the third moves
        // to y 26, and the height returned is 46.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_lineSpacing;
            lineHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace vantrel
