#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "models/transfer_records.h"
#include "models/appearance.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QLabel;
class QPushButton;

namespace vantrel {

class BreakableTextLabel;
class DesktopConversationFileActionRow;
class DesktopFavoriteCornerButton;
class DesktopImagePreviewGrid;
class DesktopTransferProgressPanel;
class DesktopVideoPreview;

// What every bubble draws with besides its message: when it changes, every bubble is updated.
struct DesktopBubbleLook {
    std::string languageCode;
    Brightness brightness = Brightness::light;
    bool transferDiagnostics = false;

    bool operator==(const DesktopBubbleLook&) const = default;
};

// One message of the conversation: its preview, text or file name, status line, saved location,
// transfer progress, file actions (with the favourite heart in the top right corner) and the receive
// and reject buttons of a pending item, on the accent-filled (outgoing) or outlined (incoming) bubble. A click opens an openable message, a right
// click or a long press opens the message action menu. It lays its parts out itself, so the message
// list can measure it for any width.
class ChatBubble final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatBubble)

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kInsetX = 20;
    static constexpr int kInsetY = 15;
    static constexpr qreal kRadius = 18;
    // The right inset of an openable message: room for the heart.
    static constexpr int kInsetRightWithHeart = 44;

    // `anchor` is where actions report (notices, dialogs): the message list, which outlives bubbles.
    ChatBubble(const AppFacades& facades, QWidget* anchor, const TransferMessage& message,
               QWidget* parent = nullptr);

    // Updates every part in place for the message and the look.
    void present(const TransferMessage& message, const DesktopBubbleLook& look);
    // Whether the saved-location line would read differently now (the receive folders changed).
    bool savedLocationChanged() const;
    // Whether the heart would show another favourite state now (the library changed, not the message).
    bool favoriteChanged() const;

    // The bubble's size for `availableWidth` (its width shrinks to the content, at most kMaxWidth);
    // lays the parts out for it.
    QSize layoutFor(int availableWidth);

    const TransferMessage& message() const { return m_message; }
    bool isOutgoing() const { return m_message.direction == TransferDirection::outgoing; }
    // The message action menu at the bubble's centre (a long press), or at `globalPosition`.
    void showActionsAtCentre();
    void showActions(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Part {
        QWidget* widget;
        int gapAbove;
        bool natural; // true: as wide as it wants (up to the content width); false: the content width
    };

    void presentPreview(const DesktopBubbleLook& look);
    void presentTexts(const DesktopBubbleLook& look);
    void presentControls(const DesktopBubbleLook& look);
    QString savedLocationText() const;
    std::vector<Part> visibleParts() const;
    int naturalWidth(QWidget* part) const;
    int partHeight(QWidget* part, int width) const;
    QColor textColor() const;
    QColor mutedColor() const;
    int insetRight() const;
    // Starts `task` made for the current message with the facades and the anchor, while both last.
    template <class Make> void startAction(Make make);

    DesktopFacades m_facades;
    QPointer<QWidget> m_anchor;
    TransferMessage m_message;
    DesktopBubbleLook m_look;
    QString m_savedLocation;

    DesktopImagePreviewGrid* m_imagePreview = nullptr;
    DesktopVideoPreview* m_videoPreview = nullptr;
    QLabel* m_mainText;
    QLabel* m_status;
    BreakableTextLabel* m_saved;
    DesktopTransferProgressPanel* m_progress = nullptr;
    DesktopConversationFileActionRow* m_actions = nullptr;
    DesktopFavoriteCornerButton* m_favorite = nullptr;
    QWidget* m_pendingButtons = nullptr;
    QPushButton* m_receive = nullptr;
    QPushButton* m_reject = nullptr;

    QTimer m_longPress;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_longPressed = false;
    TaskLifetime m_tasks;
};

} // namespace vantrel
