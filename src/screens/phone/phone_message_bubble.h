#pragma once

#include <string>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "localization/app_localizations.h"
#include "models/appearance.h"
#include "models/transfer_records.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class BreakableTextLabel;
class DesktopConversationFileActionRow;
class DesktopTransferProgressPanel;
class PhoneIconButton;
class PhoneImagePreviewGrid;
class PhoneVideoPreview;

// The size text of a bubble: bytes below 1024, then KB and MB with one decimal; no larger unit
// (5 GiB reads 5120.0 MB).
QString phoneFormatBytes(std::int64_t bytes);
// The kind's word, with " · " and the size when the size is known.
QString phoneKindLabel(const AppLocalizations& texts, const TransferMessage& message);

// What every bubble draws with besides its message.
struct PhoneBubbleLook {
    std::string languageCode;
    Brightness brightness = Brightness::light;
    bool transferDiagnostics = false;

    bool operator==(const PhoneBubbleLook&) const = default;
};

// One message of the phone conversation, at most 300 px wide: the preview or the kind's icon, the
// title, the kind and status line, the saved-to line, the transfer panel, the file buttons (open,
// folder, add to playlist, more) with the favourite heart in the corner, receive and reject for an
// incoming item that waits, and resend. Its controls and their actions are the desktop conversation's.
// A tap opens an openable message; a long press (or a right click) asks for the message action menu
// at the press point.
class PhoneMessageBubble final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneMessageBubble)

public:
    static constexpr int kMaxWidth = 300;
    static constexpr qreal kRadius = 18;

    // `anchor` is where actions report (notices, dialogs): the message list, which outlives bubbles.
    PhoneMessageBubble(const AppFacades& facades, QWidget* anchor, QWidget* parent = nullptr);

    void present(const TransferMessage& message, const PhoneBubbleLook& look);
    const TransferMessage& message() const { return m_message; }
    bool isOutgoing() const { return m_message.direction == TransferDirection::outgoing; }
    bool showsFileControls() const;

Q_SIGNALS:
    // A long press or a right click at `globalPosition`.
    void actionsRequested(const vantrel::TransferMessage& message, QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A press that moves is a scroll of the list: neither a tap nor a long press.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void presentPreview();
    void presentTexts(const AppLocalizations& texts);
    void presentControls(const AppLocalizations& texts);
    QColor textColor() const;
    QColor mutedColor() const;
    // A picture message opens in the viewer; anything else as the desktop conversation opens it.
    void open();
    QCoro::Task<> resend();

    DesktopFacades m_facades;
    QPointer<QWidget> m_anchor;
    TransferMessage m_message;
    PhoneBubbleLook m_look;
    QVBoxLayout* m_column;
    PhoneImagePreviewGrid* m_imagePreview = nullptr;
    PhoneVideoPreview* m_videoPreview = nullptr;
    QLabel* m_kindIcon;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle;
    BreakableTextLabel* m_saved;
    DesktopTransferProgressPanel* m_progress;
    DesktopConversationFileActionRow* m_fileRow = nullptr;
    QWidget* m_pending;
    QPushButton* m_receive;
    QPushButton* m_reject;
    QPushButton* m_resend;
    PhoneIconButton* m_heart;
    QTimer m_longPress;
    QPoint m_pressGlobal;
    bool m_pressed = false;
    bool m_longPressed = false;
    TaskLifetime m_tasks;
};

} // namespace vantrel
