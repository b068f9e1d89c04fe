#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "models/transfer_records.h"
#include "screens/desktop/desktop_facades.h"
#include "screens/phone/phone_message_bubble.h"

class QPropertyAnimation;
class QVBoxLayout;

namespace vantrel {

// The messages of the phone conversation as bubbles, newest at the bottom, outgoing on the right.
// Only the newest messages get bubbles at first (a page of them); scrolling to the top builds the next
// older page, so a long conversation opens at once at its newest message. A window tall enough to
// show a whole page without scrolling (a tablet) gets older pages until the list can scroll or the
// history ends, so no message is out of reach. A bubble is kept for its
// message id and updated in place. A press on the list tells the screen (it dismisses the keyboard)
// and still reaches the bubbles.
class PhoneMessageList final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneMessageList)

public:
    static constexpr int kPage = 20;
    static constexpr int kMargin = 14;
    static constexpr int kRowGap = 8;
    static constexpr std::chrono::milliseconds kScrollAnimation{220};
    static constexpr std::chrono::milliseconds kSecondScrollStep{120};

    explicit PhoneMessageList(QWidget* parent = nullptr);

    // The messages oldest first.
    void present(const AppFacades& facades, const std::vector<TransferMessage>& messages,
                 const PhoneBubbleLook& look);
    // After the next frame: to the newest message, at once with `jump`, else animated over 220 ms; the
    // step runs once more 120 ms later (bubbles may have grown meanwhile) unless the reader scrolled away.
    void scrollToBottom(bool jump);

    int bubbleCount() const { return static_cast<int>(m_bubbles.size()); }
    PhoneMessageBubble* bubbleFor(const std::string& messageId) const;
    bool isAnimating() const;

Q_SIGNALS:
    void pressed();
    void actionsRequested(const vantrel::TransferMessage& message, QPoint globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool hasOlder() const;
    void showOlderPage();
    // After the layout settled: builds the next older page while the bubbles do not fill the view.
    void fillWhenShort();
    void scheduleFill();
    void keepDistanceFromBottom(int maximum);
    void followBottom(int maximum);
    void showPage();
    void scrollStep(bool jump);

    DesktopFacades m_facades;
    std::vector<TransferMessage> m_messages;
    PhoneBubbleLook m_look;
    int m_shown = kPage;
    // The view's distance from the bottom when an older page was built, kept until the scroll range
    // has grown by the new bubbles (the layout gives them their height later).
    std::optional<int> m_keptFromBottom;
    // The view shows the newest message's end: content that grows keeps it there.
    bool m_followsBottom = true;
    bool m_fillScheduled = false;
    QWidget* m_content;
    QVBoxLayout* m_column;
    // The row holding each bubble, by message id.
    std::map<std::string, QWidget*> m_rows;
    std::map<std::string, PhoneMessageBubble*> m_bubbles;
    std::vector<std::string> m_order;
    QPropertyAnimation* m_animation;
};

} // namespace vantrel
