#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "localization/text_key.h"
#include "models/transfer_records.h"
#include "models/appearance.h"
#include "utils/task_lifetime.h"

class QLabel;
class QMenu;
class QPushButton;

namespace vantrel {

struct AppFacades;
class ConversationsFacade;
class DesktopComposerTextField;
class IconButton;
class FileDropListener;
struct FileSendReport;

// The bottom of an open conversation: the offline hint, the attachment buttons (album, video, audio,
// file, folder, clipboard) and the text field with its send button. Every action ends in one send
// operation of the transfer engine for the contact's peer; failures and offline queueing are told in
// short notices. It also receives the files dropped on the main window: it listens to the host's
// file drops while it is placed in the open conversation (so the window refuses a drag that nothing
// would take), and sends one dropped set at a time; a set dropped meanwhile is not sent and says so.
//
// The send button sends the text on a click; its menu (right click or the keyboard's menu key) offers
// every transfer kind.
class DesktopComposer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopComposer)

public:
    // Narrower than this, the send button shows only its icon.
    static constexpr int kCompactWidth = 520;

    explicit DesktopComposer(QWidget* parent = nullptr);

    // The peer of the open conversation; the composer keeps its typed text while the contact stays.
    void present(const AppFacades& facades, const Contact& contact);

    DesktopComposerTextField& textField() const { return *m_textField; }
    QPushButton& sendButton() const { return *m_sendButton; }
    QMenu& kindMenu() const { return *m_kindMenu; }
    // While a dropped set is being sent, further drops are refused with a notice per file.
    bool isSendingDrop() const { return m_sendingDrop; }
    bool isListeningForDrops() const;
    // Whether the composer stands in the chats page's open conversation (the page itself may be hidden
    // behind another sidebar page): only then do dropped files go to its peer.
    bool isPlacedForDrops() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildKindMenu();
    void applyTexts();
    void applyColors();
    void applyOnline();
    // Runs one user action; what it throws goes to the application's error handler.
    void run(std::function<QCoro::Task<>()> action);
    void onKindChosen(TransferKind kind);
    void onFilesDropped(const std::vector<SelectedTransferFile>& files);
    // Listens to the host's drops exactly while placed for them.
    void updateDropListening();

    QCoro::Task<> sendText();
    QCoro::Task<> sendClipboard();
    QCoro::Task<> sendPickedFile(TransferKind kind);
    QCoro::Task<> sendDroppedFiles(std::vector<SelectedTransferFile> files);
    void showOfflineNotice();
    QString textFor(TextKey key) const;
    // One notice naming every file that was not sent; none when there is none.
    void tellFailures(const FileSendReport& report);
    void tellNotSent(const std::vector<std::string>& names);
    // When a file of `report` waits for the offline peer: that it goes out once the peer is back.
    void tellQueued(const FileSendReport& report, bool online);

    QPointer<ConversationsFacade> m_conversations;
    std::optional<Contact> m_contact;
    std::string m_languageCode;
    std::optional<Brightness> m_brightness;
    bool m_sendingDrop = false;
    FileDropListener* m_dropListener = nullptr;

    QLabel* m_offlineHint;
    std::vector<IconButton*> m_attachmentButtons;
    IconButton* m_clipboardButton = nullptr;
    DesktopComposerTextField* m_textField;
    QPushButton* m_sendButton;
    QMenu* m_kindMenu;
    TaskLifetime m_tasks;
};

} // namespace vantrel
