/*
 * Lays out its children by hand, without a QLayout, filling each line until the next item no
 * longer fits. `arrange` does both the measuring for the size hints and the placing after a resize
 * or `relayout`, so the height reported and the positions given follow the same wrapping.
 */
#include "screens/desktop/progress/desktop_transfer_progress_action_row.h"

#include <algorithm>

namespace vantrel {
namespace {

// Hidden on purpose; a child that was never shown or hidden still shows with the row.
bool takesRoom(const QWidget* item) {
    // Before its parent is shown, a fresh child counts as hidden too. The explicit flag tells it
    // apart from one hidden by a call.
    return !item->isHidden() || !item->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

DesktopTransferProgressActionRow::DesktopTransferProgressActionRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A parent layout asks for `heightForWidth` only if the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DesktopTransferProgressActionRow::addItem(QWidget* item) {
    item->setParent(this);
    m_items.push_back(item);
    relayout();
}

void DesktopTransferProgressActionRow::relayout() {
    updateGeometry();
    // Placed at once, because a change that leaves the row's own size alone brings no resize
    // event.
    arrange(width(), true);
}

int DesktopTransferProgressActionRow::arrange(int width, bool apply) const {
    struct Placed {
        QWidget* item;
        QSize size;
    };
    int top = 0;
    int totalHeight = 0;
    std::vector<Placed> line;
    int lineWidth = 0;
    const auto finishLine = [&] {
        if (line.empty()) {
            return;
        }
        int lineHeight = 0;
        for (const Placed& placed : line) {
            lineHeight = std::max(lineHeight, placed.size.height());
        }
        if (apply) {
            int x = 0;
            for (const Placed& placed : line) {
                // An item 16 px high on a 32 px line starts 8 px below the top of that line.
                placed.item->setGeometry(x, top + (lineHeight - placed.size.height()) / 2,
                                         placed.size.width(), placed.size.height());
                x += placed.size.width() + kItemSpacing;
            }
        }
        // Taken before the line gap is added, so no gap trails the last line: two lines of 32 px
        // give 32 + 6 + 32 = 70.
        totalHeight = top + lineHeight;
        top += lineHeight + kLineSpacing;
        line.clear();
        lineWidth = 0;
    };
    for (QWidget* item : m_items) {
        if (!takesRoom(item)) {
            continue;
        }
        const QSize size = item->sizeHint();
        const int needed = line.empty() ? size.width() : lineWidth + kItemSpacing + size.width();
        // At width 200, items of 90 and 100 need 198 and share a line; a third of 60 would need
        // 266 and wraps. An item wider than the row still gets a line, at its full width.
        if (!line.empty() && needed > width) {
            finishLine();
        }
        // Worked out again, since `finishLine` may just have emptied the line.
        lineWidth = line.empty() ? size.width() : lineWidth + kItemSpacing + size.width();
        line.push_back({item, size});
    }
    // The last line is still open here; with no items the height stays 0.
    finishLine();
    return totalHeight;
}

int DesktopTransferProgressActionRow::heightForWidth(int width) const {
    return arrange(width, false);
}

QSize DesktopTransferProgressActionRow::sizeHint() const {
    int width = 0;
    for (QWidget* item : m_items) {
        if (takesRoom(item)) {
            width += (width > 0 ? kItemSpacing : 0) + item->sizeHint().width();
        }
    }
    return {width, heightForWidth(width)};
}

QSize DesktopTransferProgressActionRow::minimumSizeHint() const {
    int width = 0;
    for (QWidget* item : m_items) {
        if (takesRoom(item)) {
            width = std::max(width, item->sizeHint().width());
        }
    }
    return {width, 0};
}

void DesktopTransferProgressActionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace vantrel
