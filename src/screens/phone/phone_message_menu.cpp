/*
 * Shows the bar of actions for a pressed message over a dimmed window and carries out what the
 * user picks. The flow at the end of the file builds the menu, suspends until its closed signal,
 * and then copies, recalls or deletes. The menu places its bar with a pure geometry function and
 * fades it in through a temporary graphics effect driven by an animation. Button clicks, a press
 * beside the bar and Escape all meet in one close function, which reports the result once. Since
 * the screen may go away during a wait, the flow tests its view and facades again before using
 * them.
 */
#include "screens/phone/phone_message_menu.h"

#include <algorithm>

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include "screens/desktop/conversation/desktop_conversation_message_actions.h"
#include "screens/desktop/conversation/desktop_conversation_message_rules.h"
#include "widgets/phone_look.h"
#include "app/facades/conversations_facade.h"
#include "app/facades/settings_facade.h"
#include "screens/desktop/desktop_facades.h"
#include "widgets/app_dialog.h"
#include "widgets/asset_icon.h"
#include "widgets/until_closed.h"

namespace vantrel {
namespace {

constexpr int kSideMargin = 12;
constexpr int kFingerGap = 12;
constexpr int kInsetGap = 8;
// Used for both the layout margins and the computed bar width. Vertically it must agree with
// kBarHeight: 56 px items plus 4 px above and below make 64.
constexpr int kBarPadding = 4;

// One button of the bar: a white icon over a small white label, in a 78 by 56 touch area.
class ActionItem final : public QAbstractButton {
public:
    ActionItem(QString glyph, const QString& label, QWidget* parent) : QAbstractButton(parent), m_glyph(std::move(glyph)) {
        setText(label);
        setFixedSize(PhoneMessageMenu::kItemWidth, 56);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 36));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintMaterialGlyph(painter, QRectF(0, 9, width(), 20), m_glyph, 20, Qt::white);
        painter.setFont(phoneFont(12, 500));
        painter.setPen(Qt::white);
        // The label gets 2 px on either side of the 78 px item, so text wider than 74 px ends in
        // an ellipsis; the button's own text stays complete.
        painter.drawText(QRect(2, 32, width() - 4, 18), Qt::AlignCenter,
                         QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, width() - 4));
    }

private:
    QString m_glyph;
};

// The separator between neighbouring items: 1 wide, 36 high, white at 18 %.
QWidget* separator() {
    auto* line = new QWidget;
    line->setFixedSize(1, 36);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 46);"));
    return line;
}

// Draws the bar faded by the reveal's progress and scaled about its bottom centre.
class BarReveal final : public QGraphicsEffect {
public:
    explicit BarReveal(QObject* parent) : QGraphicsEffect(parent) {}

    void setProgress(qreal progress) {
        m_progress = progress;
        update();
    }

    // The overshoot of the growth reaches past the bar.
    QRectF boundingRectFor(const QRectF& rect) const override {
        // The curve peaks at about 1.1. Scaled from the bottom centre, the bar then reaches 5 %
        // past each side and 10 % past the top, and never below its lower edge, so the bottom
        // needs no extra room. Smaller bounds would clip the overshoot.
        return rect.adjusted(-rect.width() * 0.1, -rect.height() * 0.1, rect.width() * 0.1, 0);
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap bar = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF anchor(box.center().x(), box.bottom());
        const qreal scale = PhoneMessageMenu::revealScale(m_progress);
        painter->save();
        // Opacity follows the plain progress while the scale follows the curve, so the fade does
        // not overshoot. It multiplies the painter's opacity to keep any fade already set there.
        painter->setOpacity(painter->opacity() * std::clamp(m_progress, 0.0, 1.0));
        // Read from the last call to the first: move the anchor to the origin, scale, move it
        // back. That keeps the bottom centre fixed while the rest grows.
        painter->translate(anchor);
        painter->scale(scale, scale);
        painter->translate(-anchor);
        painter->drawPixmap(offset, bar);
        painter->restore();
    }

private:
    qreal m_progress = 0;
};

} // namespace

qreal PhoneMessageMenu::revealScale(qreal progress) {
    return QEasingCurve(QEasingCurve::OutBack).valueForProgress(std::clamp(progress, 0.0, 1.0));
}

// For example, three items are 3 * 78 + 8 = 242 wide. In a 400 by 800 window without insets, a
// press at (200, 400) gives left 79 and top 324. A press at y 50 would put the top at -26, so the
// bar goes below the finger, at 62.
QRect phoneMessageMenuRect(QPoint press, QSize window, int topInset, int bottomInset, int itemCount) {
    const int width = itemCount * PhoneMessageMenu::kItemWidth + 2 * kBarPadding;
    const int height = PhoneMessageMenu::kBarHeight;
    const int left = std::max(kSideMargin, std::min(press.x() - width / 2, window.width() - width - kSideMargin));
    int top = press.y() - height - kFingerGap;
    if (top < topInset + kInsetGap) {
        top = press.y() + kFingerGap;
    }
    // Reached when neither side of the finger has room. In a window 130 high with a press at y 70,
    // above gives -6 and below gives 82, which ends at 146, past the limit of 122. The top becomes
    // 58 and the bar covers the press point. If even that is too high, the top inset wins over the
    // bottom one.
    if (top + height > window.height() - bottomInset - kInsetGap) {
        top = std::max(window.height() - bottomInset - height - kInsetGap, topInset + kInsetGap);
    }
    return {left, top, width, height};
}

PhoneMessageMenu::PhoneMessageMenu(QWidget* anchor, QPoint globalPress, bool offerCopy, bool offerRecall,
                                   const AppLocalizations& texts)
    : QWidget(anchor->window()), m_bar(new QWidget(this)) {
    setObjectName("messageActionMenu");
    setAccessibleName(phoneText(texts, TextKey::cancel));
    setFocusPolicy(Qt::StrongFocus);
    QWidget* window = anchor->window();
    // The menu is a child of the window and starts at its origin, so window coordinates serve as
    // its own when the bar is placed.
    setGeometry(window->rect());

    m_bar->setObjectName("messageActionBar");
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#messageActionBar { background: #2B2F36; border-radius: 10px; }"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(kBarPadding, kBarPadding, kBarPadding, kBarPadding);
    row->setSpacing(0);
    const auto add = [this, row](const char* name, const char* glyph, const QString& label, PhoneMessageChoice choice) {
        if (row->count() > 0) {
            row->addWidget(separator(), 0, Qt::AlignVCenter);
        }
        auto* item = new ActionItem(QString::fromLatin1(glyph), label, m_bar);
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAbstractButton::clicked, this, [this, choice] { close(choice); });
        row->addWidget(item);
    };
    // Starts at 1 for delete, which is always offered. The count sets the bar's width, so it must
    // rise with each optional button added.
    int items = 1;
    if (offerCopy) {
        add("copy", "content_copy", phoneText(texts, TextKey::copy), PhoneMessageChoice::copy);
        ++items;
    }
    if (offerRecall) {
        add("recall", "u_turn_left", phoneText(texts, TextKey::recall), PhoneMessageChoice::recall);
        ++items;
    }
    add("delete", "delete_outline", phoneText(texts, TextKey::delete_), PhoneMessageChoice::remove);
    // The separators sit inside the items' width; the bar keeps the 78-px grid.
    m_bar->setGeometry(phoneMessageMenuRect(window->mapFromGlobal(globalPress), window->size(), 0, 0, items));

    auto* reveal = new BarReveal(m_bar);
    // The bar owns the effect, and clearing it at the end deletes it. The value connection
    // therefore has the effect as its context and ends with it.
    m_bar->setGraphicsEffect(reveal);
    m_reveal.setDuration(kRevealMs);
    m_reveal.setStartValue(0.0);
    m_reveal.setEndValue(1.0);
    connect(&m_reveal, &QVariantAnimation::valueChanged, reveal,
            [reveal](const QVariant& value) { reveal->setProgress(value.toReal()); });
    // Once shown, the bar is drawn directly again.
    connect(&m_reveal, &QVariantAnimation::finished, m_bar, [this] { m_bar->setGraphicsEffect(nullptr); });
    // A child created after its window is already visible stays hidden until shown. The focus is
    // what brings Escape to this widget.
    show();
    raise();
    setFocus();
    m_reveal.start();
}

// The flag is set before the signal, so a second click or a nested call cannot report twice.
// Hiding first takes the barrier away before a listener opens a dialog. Deletion is deferred
// because the call may come from a click handler of one of the menu's own buttons.
void PhoneMessageMenu::close(std::optional<PhoneMessageChoice> choice) {
    if (m_closed) {
        return;
    }
    m_closed = true;
    hide();
    Q_EMIT closed(choice);
    deleteLater();
}

void PhoneMessageMenu::mousePressEvent(QMouseEvent* event) {
    // Presses on the bar's padding or a separator are passed up to here as well; the test keeps
    // the menu open for them.
    if (!m_bar->geometry().contains(event->pos())) {
        close(std::nullopt);
    }
}

void PhoneMessageMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhoneMessageMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 46));
}

// Both references are read only before the wait, while the question and button texts are put
// together. The delete label serves as the title and as the confirming button.
QCoro::Task<bool> phoneConfirmDeleteMessage(QWidget* anchor, const AppLocalizations& texts,
                                            const TransferMessage& message) {
    const QString title = phoneText(texts, TextKey::delete_);
    const QString question = phoneText(
        texts, desktopIsActiveTransfer(message) ? TextKey::deleteActiveTransferConfirm : TextKey::deleteMessageConfirm);
    const bool confirmed = co_await confirmAction(anchor, title, question, phoneText(texts, TextKey::cancel), title, true);
    co_return confirmed;
}

// The message is taken by value so that the coroutine keeps its own copy across the waits. The
// facades reference is read only before the first wait; afterwards access goes through `alive`.
QCoro::Task<> showPhoneMessageActions(const AppFacades& facades, QWidget* anchor, TransferMessage message,
                                      QPoint globalPress) {
    DesktopFacades alive;
    alive.reset(facades);
    const QPointer<QWidget> view(anchor);
    const AppLocalizations texts = facades.settings.texts();
    const DesktopMessageMenuOffer offer = desktopMessageMenuOffer(facades.conversations, message);
    auto* menu = new PhoneMessageMenu(anchor, globalPress, offer.copy, offer.recall, texts);
    QCoro::Task<std::optional<std::optional<PhoneMessageChoice>>> closing =
        untilClosed(menu, &PhoneMessageMenu::closed);
    // The outer optional belongs to the wait, the inner one to the menu. An empty one at either
    // level becomes no choice.
    const std::optional<PhoneMessageChoice> choice = (co_await std::move(closing)).value_or(std::nullopt);
    if (!choice || !view || !alive) {
        co_return;
    }
    switch (*choice) {
    case PhoneMessageChoice::copy:
        // Offered only for a text that is not blank.
        desktopCopyMessageText(*alive, view, message);
        break;
    case PhoneMessageChoice::recall: {
        QCoro::Task<> recalling = desktopRecallMessage(*alive, view, message);
        co_await recalling;
        break;
    }
    case PhoneMessageChoice::remove: {
        QCoro::Task<bool> asking = phoneConfirmDeleteMessage(view, texts, message);
        const bool confirmed = co_await asking;
        // The question may stay open for long, so the view and facades are tested again although
        // they passed before it was asked.
        if (confirmed && view && alive) {
            QCoro::Task<> deleting = alive->conversations.deleteMessage(message);
            co_await deleting;
        }
        break;
    }
    }
}

} // namespace vantrel
