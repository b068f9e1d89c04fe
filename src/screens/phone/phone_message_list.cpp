#include "screens/phone/phone_message_list.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/kinetic_scrolling.h"

namespace vantrel {

PhoneMessageList::PhoneMessageList(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_column(new QVBoxLayout(m_content)),
      m_animation(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    setObjectName("phoneMessageList");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_content->setObjectName("phoneMessageListContent");
    m_column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_column->setSpacing(kRowGap);
    // Few messages sit at the bottom, next to the composer.
    m_column->addStretch(1);
    setWidget(m_content);
    enableKineticScrolling(*this);
    viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
    m_animation->setDuration(static_cast<int>(kScrollAnimation.count()));
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Reaching the top shows the next older page, keeping the view where it was.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_followsBottom = value >= verticalScrollBar()->maximum();
        // While a page just built waits for its layout, the top is not reached yet.
        if (value == 0 && hasOlder() && !m_keptFromBottom) {
            showOlderPage();
        }
    });
    // The range grows once the older bubbles are laid out: the view moves back to where it was then.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { keepDistanceFromBottom(maximum); });
}

void PhoneMessageList::present(const AppFacades& facades, const std::vector<TransferMessage>& messages,
                               const PhoneBubbleLook& look) {
    m_facades.reset(facades);
    m_messages = messages;
    m_look = look;
    showPage();
}

bool PhoneMessageList::hasOlder() const {
    return m_shown < static_cast<int>(m_messages.size()) && m_facades;
}

void PhoneMessageList::showOlderPage() {
    const QScrollBar* bar = verticalScrollBar();
    m_keptFromBottom = bar->maximum() - bar->value();
    m_shown += kPage;
    showPage();
}

void PhoneMessageList::scheduleFill() {
    if (m_fillScheduled || !hasOlder()) {
        return;
    }
    m_fillScheduled = true;
    // After the pending layout: new bubbles are shown, and so measured, only when the loop turns.
    QTimer::singleShot(0, this, [this] {
        m_fillScheduled = false;
        fillWhenShort();
    });
}

void PhoneMessageList::fillWhenShort() {
    // A restore waiting for its range, or a list not on screen, decides nothing yet.
    if (!hasOlder() || !isVisible() || (m_keptFromBottom && *m_keptFromBottom > 0)) {
        return;
    }
    for (const auto& [id, row] : m_rows) {
        if (row->isHidden()) {
            return; // not yet shown: the layout leaves it out, and its showing asks for a new layout
        }
    }
    const int width = viewport()->width();
    const int needed = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    if (needed > viewport()->height()) {
        return;
    }
    // Nothing scrolls, so the view stays at the bottom: a kept distance of 0.
    showOlderPage();
}

void PhoneMessageList::keepDistanceFromBottom(int maximum) {
    if (!m_keptFromBottom) {
        followBottom(maximum);
        return;
    }
    verticalScrollBar()->setValue(maximum - *m_keptFromBottom);
    // The older bubbles are laid out once the range grew past the kept distance.
    if (maximum > *m_keptFromBottom) {
        m_keptFromBottom.reset();
    }
}

void PhoneMessageList::followBottom(int maximum) {
    // A bubble that grows at the bottom (a file whose progress and buttons appear once it is on its
    // way) stays whole in view while the reader is at the newest message, or on the way there.
    if (isAnimating()) {
        m_animation->setEndValue(maximum);
    } else if (m_followsBottom) {
        verticalScrollBar()->setValue(maximum);
    }
}

void PhoneMessageList::showPage() {
    const std::size_t first = m_messages.size() > static_cast<std::size_t>(m_shown) ? m_messages.size() - m_shown : 0;
    std::vector<std::string> order;
    std::map<std::string, QWidget*> rows;
    std::map<std::string, PhoneMessageBubble*> bubbles;
    for (std::size_t index = first; index < m_messages.size(); ++index) {
        const TransferMessage& message = m_messages[index];
        if (bubbles.contains(message.id)) {
            continue;
        }
        QWidget* row = nullptr;
        PhoneMessageBubble* bubble = nullptr;
        if (const auto found = m_rows.find(message.id); found != m_rows.end()) {
            row = found->second;
            bubble = m_bubbles.at(message.id);
            m_rows.erase(found);
        } else {
            row = new QWidget;
            bubble = new PhoneMessageBubble(*m_facades, this);
            connect(bubble, &PhoneMessageBubble::actionsRequested, this, &PhoneMessageList::actionsRequested);
            bubble->installEventFilter(this);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            const bool outgoing = message.direction == TransferDirection::outgoing;
            if (outgoing) {
                line->addStretch(1);
            }
            line->addWidget(bubble);
            if (!outgoing) {
                line->addStretch(1);
            }
        }
        bubble->present(message, m_look);
        rows[message.id] = row;
        bubbles[message.id] = bubble;
        order.push_back(message.id);
    }
    // Rows whose message went (or fell out of the page) go with it.
    for (auto& [id, row] : m_rows) {
        delete row;
    }
    m_rows = std::move(rows);
    m_bubbles = std::move(bubbles);
    if (order != m_order) {
        for (const std::string& id : order) {
            m_column->removeWidget(m_rows.at(id));
        }
        for (const std::string& id : order) {
            m_column->addWidget(m_rows.at(id));
        }
        m_order = std::move(order);
    }
}

PhoneMessageBubble* PhoneMessageList::bubbleFor(const std::string& messageId) const {
    const auto found = m_bubbles.find(messageId);
    return found == m_bubbles.end() ? nullptr : found->second;
}

bool PhoneMessageList::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void PhoneMessageList::scrollToBottom(bool jump) {
    QTimer::singleShot(0, this, [this, jump] { scrollStep(jump); });
    // The second step catches a layout that took another turn of the loop, unless the reader
    // scrolled away from the newest message in between: they are left where they went.
    QTimer::singleShot(kSecondScrollStep, this, [this, jump] {
        if (m_followsBottom || isAnimating()) {
            scrollStep(jump);
        }
    });
}

void PhoneMessageList::scrollStep(bool jump) {
    if (!isVisible()) {
        return;
    }
    m_content->adjustSize();
    QScrollBar* bar = verticalScrollBar();
    if (jump) {
        m_animation->stop();
        bar->setValue(bar->maximum());
        return;
    }
    m_animation->stop();
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(bar->maximum());
    m_animation->start();
}

void PhoneMessageList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    scheduleFill();
}

bool PhoneMessageList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        scheduleFill();
    }
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == viewport() || qobject_cast<PhoneMessageBubble*>(watched) != nullptr)) {
        Q_EMIT pressed();
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace vantrel
