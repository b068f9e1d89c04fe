/*
 * Shows a long conversation without building every bubble: each message has a row with a position
 * and a height, estimated at first, and a bubble is created once the row comes near the visible
 * part. present() matches new messages to old rows, relayout() turns heights into positions, and
 * buildNearViewport() creates and measures bubbles, which changes heights and calls for another
 * relayout(). Scrolling, resizing and new data all end in that pair. m_inLayout keeps the scroll
 * bar's signals from starting a build in the middle of a layout.
 */
#include "screens/desktop/conversation/desktop_conversation_message_list.h"

#include <algorithm>
#include <unordered_map>

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>

#include "screens/desktop/conversation/desktop_conversation_message_rules.h"

namespace vantrel {
namespace {

// The second scroll starts at 160 ms, before the first has run its 220 ms, and takes over from
// wherever that one has got to.
constexpr int kFirstScrollMs = 220;
constexpr int kSecondScrollDelayMs = 160;
constexpr int kSecondScrollMs = 180;
// Rows within this many viewport heights above and below the visible part get their bubbles.
constexpr int kOverscanViewports = 1;

// Rows are matched across updates by id and direction: an incoming and an outgoing message may share
// an id (both ends number their own transfers).
std::string rowKey(const TransferMessage& message) {
    return message.id + (message.direction == TransferDirection::outgoing ? "\x1fout" : "\x1fin");
}

} // namespace

DesktopConversationMessageList::DesktopConversationMessageList(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_scrollAnimation(new QPropertyAnimation(this)) {
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout() sizes the content itself; the scroll area must not stretch it.
    setWidgetResizable(false);
    m_content->setObjectName(QStringLiteral("messageListContent"));
    setWidget(m_content);
    // setWidget turns the content's background filling on; the list shows the page behind it.
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_scrollAnimation->setTargetObject(verticalScrollBar());
    m_scrollAnimation->setPropertyName("value");
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildNearViewport(); });
}

// Stands in for the real height until the bubble is measured, so the scroll range is roughly right
// from the start. An incoming image, for example, adds 170 + 24 + 24 + 46 = 264 to the base
// height. The estimate ignores the width and the length of the text.
int DesktopConversationMessageList::estimatedHeight(const TransferMessage& message) {
    int height = 2 * ChatBubble::kInsetY + 22;
    switch (message.kind) {
    case TransferKind::text:
        return height + (message.status == TransferStatus::failed ? 24 : 0);
    case TransferKind::clipboard:
        return height + 24;
    case TransferKind::image:
    case TransferKind::video:
        height += 170;
        break;
    default:
        break;
    }
    height += 24; // status line
    if (message.direction == TransferDirection::incoming) {
        height += 24; // saved location
    }
    return height + 46; // actions, progress or buttons
}

int DesktopConversationMessageList::availableWidth() const {
    return std::max(0, viewport()->width() - 2 * kMargin);
}

// Compares the id alone, so of an incoming and an outgoing message with the same id the earlier
// row wins. Null also means that the row exists but its bubble is not built yet.
ChatBubble* DesktopConversationMessageList::bubbleFor(const std::string& messageId) const {
    for (const Row& row : m_rows) {
        if (row.message.id == messageId) {
            return row.bubble.data();
        }
    }
    return nullptr;
}

std::size_t DesktopConversationMessageList::builtBubbleCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.bubble.isNull(); }));
}

void DesktopConversationMessageList::present(const AppFacades& facades,
                                             const std::vector<TransferMessage>& messages,
                                             const DesktopBubbleLook& look) {
    m_facades.reset(facades);
    const bool lookChanged = !m_hasLook || !(look == m_look);
    m_look = look;
    m_hasLook = true;

    // Old row indices per key, in list order, so that repeated keys are paired in sequence: with
    // old rows 2 and 5 under one key, the first new message takes row 2, the second row 5, and a
    // third gets a new row.
    std::unordered_map<std::string, std::vector<std::size_t>> previous;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        previous[rowKey(m_rows[i].message)].push_back(i);
    }
    std::unordered_map<std::string, std::size_t> used;
    std::vector<bool> kept(m_rows.size(), false);
    std::vector<Row> rows;
    rows.reserve(messages.size());
    for (const TransferMessage& message : messages) {
        const std::string key = rowKey(message);
        const auto found = previous.find(key);
        std::size_t& next = used[key];
        if (found != previous.end() && next < found->second.size()) {
            const std::size_t index = found->second[next++];
            kept[index] = true;
            // A reused row brings its bubble and its known height along, so unchanged messages
            // keep their place without being measured again.
            Row row = std::move(m_rows[index]);
            if (!desktopSameMessage(row.message, message)) {
                row.message = message;
                row.stale = true;
            }
            // The saved location and the favourite state can change while the message compares as
            // the same, so built bubbles are asked about them separately.
            if (lookChanged || (row.bubble && !row.stale &&
                                (row.bubble->savedLocationChanged() || row.bubble->favoriteChanged()))) {
                row.stale = true;
            }
            rows.push_back(std::move(row));
        } else {
            Row row;
            row.message = message;
            row.height = estimatedHeight(message);
            rows.push_back(std::move(row));
        }
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!kept[i] && m_rows[i].bubble) {
            // Not deleted at once: the bubble may be the one whose action led here.
            m_rows[i].bubble->hide();
            m_rows[i].bubble->deleteLater();
        }
    }
    // True when no old row was reused, as on the first call or after a switch to another
    // conversation.
    const bool fresh = std::find(kept.begin(), kept.end(), true) == kept.end();
    m_rows = std::move(rows);
    // Must come before the jump and the build: both depend on row positions and on the scroll
    // range.
    relayout();
    if (fresh) {
        // A conversation opens at its newest messages: the rows at the top are never built for it.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    buildNearViewport();
}

// Creates, refreshes and measures the row's bubble as far as needed. Returns true only if the
// height differs from the one in the row, which tells the caller that positions are out of date.
bool DesktopConversationMessageList::ensureBuilt(Row& row) {
    if (!m_facades) {
        return false;
    }
    const bool fresh = !row.bubble;
    if (fresh) {
        row.bubble = new ChatBubble(*m_facades, this, row.message, m_content);
    }
    // New content or a new look can change the height, so the old measurement is dropped as well.
    if (fresh || row.stale) {
        row.bubble->present(row.message, m_look);
        row.stale = false;
        row.measured = false;
    }
    if (row.measured) {
        return false;
    }
    const QSize size = row.bubble->layoutFor(availableWidth());
    row.measured = true;
    row.bubble->show();
    const bool changed = size.height() != row.height;
    row.height = size.height();
    return changed;
}

void DesktopConversationMessageList::buildNearViewport() {
    // relayout() moves the scroll bar, whose signal leads back here; rows are only partly placed
    // then, so the call is ignored.
    if (m_inLayout || !m_facades || m_rows.empty()) {
        return;
    }
    const int viewportHeight = std::max(1, viewport()->height());
    // Building rows above the visible part changes their heights; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const int value = verticalScrollBar()->value();
        // One extra viewport on either side: at scroll value 1000 with a viewport of 600, rows
        // touching 400 to 2200 are built.
        const int top = value - kOverscanViewports * viewportHeight;
        const int bottom = value + (1 + kOverscanViewports) * viewportHeight;
        bool changed = false;
        bool touched = false;
        for (Row& row : m_rows) {
            if (row.top + row.height < top || row.top > bottom) {
                continue;
            }
            if (!row.bubble || row.stale || !row.measured) {
                touched = true;
                // ensureBuilt() has to stand first: with `changed` on the left, the short circuit
                // would skip the remaining rows after the first change.
                changed = ensureBuilt(row) || changed;
            }
        }
        // Needed even if no height changed, because a newly created bubble has not been moved to
        // its row yet.
        if (touched) {
            relayout();
        }
        if (!changed) {
            return;
        }
    }
}

void DesktopConversationMessageList::buildAtEnd() {
    if (!m_facades) {
        return;
    }
    // Works upwards from the newest row until two viewport heights are filled, so the end of the
    // list has measured heights before a scroll aims at it.
    const int wanted = 2 * std::max(1, viewport()->height());
    int filled = 0;
    for (auto row = m_rows.rbegin(); row != m_rows.rend() && filled < wanted; ++row) {
        ensureBuilt(*row);
        filled += row->height + kRowGap;
    }
    relayout();
}

void DesktopConversationMessageList::relayout() {
    if (m_inLayout) {
        return;
    }
    m_inLayout = true;
    QScrollBar* bar = verticalScrollBar();
    // The row at the top of the view stays where it is while rows above it change height.
    const int value = bar->value();
    // The anchor is the last row whose top is at or above the scroll value. With tops 20, 300 and
    // 620 and value 500 it is the row at 300 with offset 200; if that row moves to 340, the bar
    // goes to 540 and the view looks unchanged.
    std::size_t anchor = m_rows.size();
    int offset = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].top <= value && m_rows[i].top > 0) {
            anchor = i;
            offset = value - m_rows[i].top;
        } else if (m_rows[i].top > value) {
            break;
        }
    }
    const int width = viewport()->width();
    int y = kMargin;
    for (Row& row : m_rows) {
        row.top = y;
        y += row.height + kRowGap;
        if (row.bubble) {
            // Outgoing bubbles end at the right margin, so their x depends on their measured
            // width; incoming ones start at the left margin.
            const int x = row.message.direction == TransferDirection::outgoing
                              ? width - kMargin - row.bubble->width()
                              : kMargin;
            row.bubble->move(x, row.top);
        }
    }
    // The loop adds a gap after the last row too; it is replaced by the bottom margin.
    const int total = m_rows.empty() ? 0 : y - kRowGap + kMargin;
    m_content->resize(width, total);
    // At value 0 nothing is corrected, so a list scrolled to its very top stays there.
    if (anchor < m_rows.size() && value > 0) {
        bar->setValue(m_rows[anchor].top + offset);
    }
    m_laidOutWidth = width;
    m_inLayout = false;
}

void DesktopConversationMessageList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A new width can wrap the text differently, so every measurement is void. Existing bubbles
    // are measured again at once; rows without one keep their height until they come near the
    // view. A change of height alone skips this.
    if (viewport()->width() != m_laidOutWidth) {
        for (Row& row : m_rows) {
            row.measured = false;
        }
        for (Row& row : m_rows) {
            if (row.bubble) {
                ensureBuilt(row);
            }
        }
    }
    relayout();
    buildNearViewport();
}

void DesktopConversationMessageList::scrollToBottom() {
    buildAtEnd();
    // Counts both timers, so overlapping calls add up and scrollPending() stays true until the
    // last one has fired.
    m_pendingScrollSteps += 2;
    QTimer::singleShot(0, this, [this] {
        --m_pendingScrollSteps;
        animateToEnd(kFirstScrollMs);
    });
    // The second pass catches content that arrived or grew after the first one fixed its end
    // value.
    QTimer::singleShot(kSecondScrollDelayMs, this, [this] {
        --m_pendingScrollSteps;
        animateToEnd(kSecondScrollMs);
    });
}

bool DesktopConversationMessageList::scrollPending() const {
    return m_pendingScrollSteps > 0 || m_scrollAnimation->state() == QAbstractAnimation::Running;
}

void DesktopConversationMessageList::animateToEnd(int durationMs) {
    // A hidden list is left where it is; the step was already counted off by the timer.
    if (!isVisible()) {
        return;
    }
    buildAtEnd();
    QScrollBar* bar = verticalScrollBar();
    // Stopped before the bar is read or moved, or the running animation would go on writing its
    // own values.
    m_scrollAnimation->stop();
    if (bar->value() == bar->maximum()) {
        return;
    }
    // From far above, jump to the last screen first: animating through every row would build them all.
    const int viewportHeight = std::max(1, viewport()->height());
    // With a viewport of 600, a maximum of 5000 and value 1000, the gap of 4000 exceeds 1200: the
    // bar jumps to 4400 and only the last 600 are animated.
    if (bar->maximum() - bar->value() > 2 * viewportHeight) {
        bar->setValue(bar->maximum() - viewportHeight);
    }
    m_scrollAnimation->setDuration(durationMs);
    // Both ends are read after the jump, since the jump can build rows and so shift the value and
    // the maximum.
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

} // namespace vantrel
