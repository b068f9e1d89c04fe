#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "localization/text_key.h"
#include "models/transfer_records.h"
#include "models/appearance.h"
#include "screens/desktop/desktop_facades.h"
#include "utils/task_lifetime.h"

class QLabel;

namespace vantrel {

class DesktopTransferProgressActionRow;
class DesktopTransferProgressBar;
class DesktopTransferProgressButton;

// The transfer part of a file bubble while its transfer runs, is paused or has failed: the
// keep-in-foreground tip while it moves, the progress bar, and a row with the percentage and the
// controls the transfer engine allows now (pause, resume or retry, cancel, the per-file details, the
// ZIP export where offered, delete, and the copy of the transfer diagnostics when they are on and the
// transfer failed). Controls are white on an
// outgoing (accent) bubble and accent-coloured on an incoming one. It holds no state of its own: the
// actions look the message up again when they run.
class DesktopTransferProgressPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTransferProgressPanel)

public:
    // The phone layout's bubble offers no ZIP export in its panel.
    enum class ZipExport { offered, notOffered };

    explicit DesktopTransferProgressPanel(QWidget* parent = nullptr,
                                          ZipExport zipExport = ZipExport::offered);

    // The transfer of `message`; `isOutgoing` selects white controls on the accent bubble. Cheap when
    // nothing that the panel shows changed.
    void present(const AppFacades& facades, const TransferMessage& message, bool isOutgoing);

    // The percentage shown for a progress value: value x 100 held within 0..100, rounded half away
    // from zero.
    static int percentFor(double progress);

private:
    // What the panel shows; compared so that a present without a visible change does nothing.
    struct Shown {
        double progress = 0;
        bool tip = false;
        bool pause = false;
        bool resume = false;
        bool retry = false; // resume of a failed transfer
        bool cancel = false;
        bool details = false;
        bool exportAsZip = false;
        bool diagnostics = false;
        bool isOutgoing = false;
        Brightness brightness = Brightness::light;
        std::string languageCode;

        bool operator==(const Shown&) const = default;
    };

    void apply(const Shown& shown);
    // The message as stored now, or nothing when it is gone.
    std::optional<TransferMessage> currentMessage() const;
    void pause();
    void resume();
    // Asks `question` under `title` (the yes button says `title` too); on yes, the message as stored
    // then, and nothing on no or when it is gone.
    QCoro::Task<std::optional<TransferMessage>> confirmed(TextKey title, TextKey question);
    QCoro::Task<> cancel();
    QCoro::Task<> deleteMessage();
    void showDetails();
    void exportAsZip();
    void copyDiagnostics();

    ZipExport m_zipExport;
    DesktopFacades m_facades;
    std::string m_contactId;
    std::string m_messageId;
    std::optional<Shown> m_shown;
    QLabel* m_tip;
    DesktopTransferProgressBar* m_bar;
    DesktopTransferProgressActionRow* m_row;
    QLabel* m_percent;
    DesktopTransferProgressButton* m_pauseButton;
    DesktopTransferProgressButton* m_resumeButton;
    DesktopTransferProgressButton* m_cancelButton;
    DesktopTransferProgressButton* m_detailsButton;
    DesktopTransferProgressButton* m_exportButton;
    DesktopTransferProgressButton* m_deleteButton;
    DesktopTransferProgressButton* m_diagnosticsButton;
    TaskLifetime m_tasks;
};

} // namespace vantrel
