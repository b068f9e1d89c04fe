#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/transfer_records.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QVBoxLayout;

namespace vantrel {

// The per-file state of one transfer in a sheet over the lower part of the window: the message's
// name, a summary of completed and failed files, the ZIP export when the message allows it, the copy
// of the transfer diagnostics while they are on, and one row per folder file record (or one row for a
// message without records). It shows the message as it was when it opened and never looks it up
// again; it follows the state only for the diagnostics setting, the language and the look. A click
// beside the sheet, Escape, its close button or a swipe down on it closes it; closing has no effect
// on the transfer.
class TransferDetailsSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferDetailsSheet)

public:
    static constexpr double kHeightFactor = 0.72;
    static constexpr int kMaxWidth = 640;
    static constexpr int kSwipeCloseDistance = 80;

    // Opens the sheet of `message` over the window that holds `context` and completes when the sheet
    // is closed (or its window goes).
    static QCoro::Task<> show(QWidget* context, const AppFacades& facades, TransferMessage message);

    // The sheet over `window` (its child, covering it); shown at once. Use show() unless the caller
    // needs the sheet itself.
    TransferDetailsSheet(QWidget& window, const AppFacades& facades, TransferMessage message);

    // Closes the sheet; it deletes itself.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the content is built from besides the message; a change rebuilds it.
    struct Shown {
        bool diagnostics = false;
        Brightness brightness = Brightness::light;
        std::string languageCode;

        bool operator==(const Shown&) const = default;
    };

    Shown shownNow() const;
    void follow();
    void build(const Shown& shown);
    void place();
    void exportAsZip();
    void copyDiagnostics();

    DesktopFacades m_facades;
    const TransferMessage m_message;
    Shown m_shown;
    QWidget* m_panel;
    QVBoxLayout* m_panelLayout;
    QWidget* m_content = nullptr;
    std::optional<int> m_swipeStartY;
    bool m_closing = false;
    TaskLifetime m_tasks;
};

} // namespace vantrel
