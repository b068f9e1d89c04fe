#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;

#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class IconButton;

// The status controls of the top bar, in this order: the browser transfer (a blue globe that opens its
// page; while a session runs, a capsule in the card colours holding a red "Stop" that ends the session
// at once and the globe), the scan toggle,
// the receive folder (with the storage used in its tooltip) and the notifications bell (red dot while
// items wait or failed). They sit 8 px apart, 6 px when compact.
class DesktopStatusIcons final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopStatusIcons)

public:
    static constexpr int kSpacing = 8;
    static constexpr int kCompactSpacing = 6;

    explicit DesktopStatusIcons(QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    // Colours, tooltips and the bell's dot from the facades; the buttons act on the facades last given.
    void present(const AppFacades& facades);

private:
    void toggleScanning();
    void openReceiveFolder();
    void openNotifications();
    void stopWebTransfer();

    DesktopFacades m_facades;
    QWidget* m_webTransferCapsule;
    QPushButton* m_webTransferStop;
    IconButton* m_webTransfer;
    IconButton* m_scanToggle;
    IconButton* m_receiveFolder;
    IconButton* m_notifications;
    bool m_compact = false;
    TaskLifetime m_tasks;
};

} // namespace vantrel
