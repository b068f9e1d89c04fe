#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "models/transfer_records.h"
#include "screens/desktop/conversation/desktop_conversation_chat_bubble.h"
#include "screens/desktop/desktop_facades.h"

class QPropertyAnimation;

namespace vantrel {

// The messages of one conversation as bubbles, oldest at the top, outgoing on the right. Bubbles are
// built lazily: only rows near the visible part get one (the others count with an estimated height
// until they come near), so a conversation of thousands of messages opens at once. A row keeps its
// bubble while its message stays; a changed message updates its bubble in place.
class DesktopConversationMessageList final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopConversationMessageList)

public:
    static constexpr int kMargin = 22;
    static constexpr int kRowGap = 10;

    explicit DesktopConversationMessageList(QWidget* parent = nullptr);

    // The messages in stored order.
    void present(const AppFacades& facades, const std::vector<TransferMessage>& messages,
                 const DesktopBubbleLook& look);

    // After this frame: animates to the end (220 ms); 160 ms after the request once more to the end as
    // it is then (180 ms). Each step only while the list is on screen.
    void scrollToBottom();
    // A scroll to the end is waiting or running.
    bool scrollPending() const;

    std::size_t rowCount() const { return m_rows.size(); }
    // The bubble of a message (its first row with that id), nullptr while it is not built.
    ChatBubble* bubbleFor(const std::string& messageId) const;
    std::size_t builtBubbleCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        TransferMessage message;
        int top = 0;
        int height = 0;
        bool measured = false;
        bool stale = true;
        QPointer<ChatBubble> bubble;
    };

    static int estimatedHeight(const TransferMessage& message);
    int availableWidth() const;
    // Builds (or updates when stale) the bubbles of the rows near the visible part; relays out when a
    // height changed.
    void buildNearViewport();
    // Builds bubbles from the end upwards until they fill more than the viewport.
    void buildAtEnd();
    // True when the row's height changed.
    bool ensureBuilt(Row& row);
    void relayout();
    void animateToEnd(int durationMs);

    DesktopFacades m_facades;
    DesktopBubbleLook m_look;
    bool m_hasLook = false;
    QWidget* m_content;
    std::vector<Row> m_rows;
    QPropertyAnimation* m_scrollAnimation;
    int m_pendingScrollSteps = 0;
    int m_laidOutWidth = -1;
    bool m_inLayout = false;
};

} // namespace vantrel
