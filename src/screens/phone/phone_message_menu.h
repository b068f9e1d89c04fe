#pragma once

#include <optional>

#include <QPoint>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/transfer_records.h"

class QPushButton;

namespace vantrel {

class AppLocalizations;
struct AppFacades;

enum class PhoneMessageChoice { copy, recall, remove };

// Where the action bar of `itemCount` items stands for a press at `press` (window coordinates): 12 px
// above the finger, below it when that would pass the top inset + 8, kept 8 px above the bottom inset
// and 12 px from the sides. A window narrower than the bar and both side margins keeps the left one.
QRect phoneMessageMenuRect(QPoint press, QSize window, int topInset, int bottomInset, int itemCount);

// The long-press menu of a phone message: a dark bar of up to three buttons (copy, recall, delete) just
// above the pressed point, over a barrier of black at 18 %. The bar fades in while it grows from its
// bottom centre (overshooting a little). A tap anywhere beside the bar closes it without a choice. It
// covers the window that holds its anchor and deletes itself when closed.
class PhoneMessageMenu final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneMessageMenu)

public:
    static constexpr int kItemWidth = 78;
    static constexpr int kBarHeight = 64;
    static constexpr int kRevealMs = 200;

    // The bar's scale at `progress` (0 to 1) of its reveal: ease-out-back from 0 to 1.
    static qreal revealScale(qreal progress);

    PhoneMessageMenu(QWidget* anchor, QPoint globalPress, bool offerCopy, bool offerRecall,
                     const AppLocalizations& texts);

    QWidget& bar() const { return *m_bar; }
    // Runs from 0 to 1 while the bar appears; the bar is drawn plainly once it ends.
    const QVariantAnimation& reveal() const { return m_reveal; }

Q_SIGNALS:
    // Once, when the menu closes; none: closed without a choice.
    void closed(std::optional<vantrel::PhoneMessageChoice> choice);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void close(std::optional<PhoneMessageChoice> choice);

    QWidget* m_bar;
    QVariantAnimation m_reveal;
    bool m_closed = false;
};

// Asks whether to delete the message (the wording says so when its transfer is still active): true
// only when delete was chosen.
QCoro::Task<bool> phoneConfirmDeleteMessage(QWidget* anchor, const AppLocalizations& texts,
                                            const TransferMessage& message);

// The whole long-press flow of a message: the menu, then copy (with its notice), recall (checked
// again, asked, then told) or delete (asked, no notice after). Stops quietly once `anchor` is gone.
QCoro::Task<> showPhoneMessageActions(const AppFacades& facades, QWidget* anchor, TransferMessage message,
                                      QPoint globalPress);

} // namespace vantrel
