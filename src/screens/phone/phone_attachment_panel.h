#pragma once

#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "models/appearance.h"
#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AppLocalizations;
class ConversationsFacade;
class SettingsFacade;
struct FileSendReport;

// One button of the attachment panel: a 50-px outlined rounded square with the icon, the label under
// it on one line. Disabled, its icon is grey.
class PhoneTransferAction final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneTransferAction)

public:
    static constexpr int kTile = 50;

    PhoneTransferAction(QString glyph, QWidget* parent = nullptr);

    void present(const QString& label, Brightness brightness);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    Brightness m_brightness = Brightness::light;
};

// The attachment panel of the phone composer: album, video, audio, file, clipboard, folder and cloud
// drive, four to a row. A picker button opens the host's picker and sends what was picked to the
// conversation's peer through the state's send operation (one picture alone, several as one group,
// other kinds one message each). The cloud drive button lets the user choose an account and files in
// its browser, which downloads them; they are sent as an image group when all are pictures, else as
// files. A press
// while files are being prepared (as the last presentation said) does nothing. The conversation screen
// owns that flag: the panel asks it to change with `preparingChanged`, and to take the focus from the
// text field before a flow starts with `focusReleaseRequested`. Failures are told per file; a peer that
// was offline when the flow started gets the files queued, and that is told once.
class PhoneAttachmentPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhoneAttachmentPanel)

public:
    explicit PhoneAttachmentPanel(QWidget* parent = nullptr);

    void present(ConversationsFacade& conversations, SettingsFacade& settings, const Contact& contact, bool preparing,
                 const AppLocalizations& texts, Brightness brightness);
    // The button that sends `kind` from the host's picker (or the clipboard).
    PhoneTransferAction* action(TransferKind kind) const;
    PhoneTransferAction* cloudDriveAction() const;
    // How files downloaded from a drive are sent: every name a picture's and two or more of them, one
    // image group; otherwise as files (the transfer engine takes each one's kind from its name).
    static TransferKind driveSendKind(const std::vector<SelectedTransferFile>& files);

Q_SIGNALS:
    void preparingChanged(bool preparing);
    void focusReleaseRequested();

private:
    enum class Source { picker, clipboard, cloudDrive };
    struct Entry {
        Source source;
        TransferKind kind;
        PhoneTransferAction* button;
    };
    void onPressed(const Entry& entry);
    QCoro::Task<> sendPickedFiles(TransferKind kind);
    QCoro::Task<> sendFromCloudDrive();
    QCoro::Task<> sendClipboardText();
    void tellSendResults(const FileSendReport& report, bool wasOnline);

    QPointer<ConversationsFacade> m_conversations;
    QPointer<SettingsFacade> m_settings;
    bool m_preparing = false;
    std::optional<Contact> m_contact;
    std::vector<Entry> m_entries;
    TaskLifetime m_tasks;
};

} // namespace vantrel
