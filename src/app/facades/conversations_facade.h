#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "models/action_results.h"
#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/date_time.h"
#include "utils/ordered_map.h"

namespace vantrel {

class AppState;
class FileDropListener;
struct FileSendReport;

// Every conversation's messages by peer id, oldest first.
using ConversationMessages = OrderedMap<std::vector<TransferMessage>>;

// What the views see of conversations and peers: the contacts, their messages and link states, the local
// profile, and the commands that send, steer and delete transfers.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class ConversationsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationsFacade)

public:
    explicit ConversationsFacade(AppState& state, QObject* parent = nullptr);

    // Nothing acts any more once the application shut down.
    bool isDisposed() const;

    // ---- Contacts and peers
    bool scanning() const;
    bool localNetworkPermissionDenied() const;
    Contact contactFor(const std::string& peerId) const;
    std::vector<Contact> conversationContacts() const;
    std::vector<Contact> discoverableContacts() const;
    bool isTrusted(std::string_view peerId) const;
    PeerLinkState connectionStateFor(std::string_view peerId) const;
    // The time the views measure "how long ago" against.
    DateTime now() const;

    // ---- Conversations
    const std::optional<std::string>& selectedContactId() const;
    const ConversationMessages& messagesByContact() const;
    std::vector<TransferMessage> messagesFor(const std::string& contactId) const;
    std::optional<TransferMessage> messageFor(const std::string& contactId, const std::string& messageId) const;
    std::optional<TransferMessage> lastMessageFor(const std::string& contactId) const;
    std::string lastMessagePreview(const std::optional<TransferMessage>& message) const;
    DateTime conversationActivityTimeFor(const std::string& contactId) const;
    std::vector<TransferMessage> historyMessages() const;
    int unreadCountFor(const std::string& contactId) const;
    int totalUnreadCount() const;
    bool canResendMessage(const TransferMessage& message) const;

    // ---- What the views show and offer for a message
    static std::optional<double> progressOf(const TransferMessage& message);
    static bool canPause(const TransferMessage& message);
    static bool canResume(const TransferMessage& message);
    static bool canCancel(const TransferMessage& message);
    static bool canShowTransferDetails(const TransferMessage& message);
    static bool canExportMessageAsZip(const TransferMessage& message);
    // A finished message whose file or folder the host can open.
    static bool canOpenMessageFile(const TransferMessage& message);
    bool canRecall(const TransferMessage& message) const;
    std::string savedLocationLabelFor(const TransferMessage& message) const;
    QCoro::Task<std::optional<std::string>> previewPathFor(TransferMessage message,
                                                           std::optional<TransferAttachment> attachment);
    // The transfer log's account of the message's transfer, as the user copies it for a report.
    std::string transferDiagnosticsFor(const TransferMessage& message) const;

    // ---- The local profile
    const UserProfile& profile() const;
    const std::string& localPeerId() const;
    std::string localAvatarAsset() const;

    // ---- Commands on contacts and peers
    void setScanning(bool scanning);
    // Starts the scan when it is off and stops it when it is on.
    void toggleScanning();
    void toggleTrust(const std::string& peerId);
    QCoro::Task<bool> connectToPeer(std::string peerId);
    // Opening a device from the radar: a device not yet connected connects first and nothing more
    // happens unless that worked; then its conversation is selected. True when it was selected.
    QCoro::Task<bool> openDevice(std::string peerId);
    // Opening a conversation from the list: it is selected at once, and a peer neither connected nor
    // connecting is connected to; the outcome shows in the contact's link state.
    QCoro::Task<bool> openConversation(std::string contactId);

    // ---- Commands on conversations
    void selectContact(const std::string& contactId);
    void beginViewingContact(const std::string& contactId);
    void endViewingContact(const std::string& contactId);

    // ---- Commands on messages
    QCoro::Task<bool> sendText(std::string contactId, std::string text);
    QCoro::Task<bool> sendClipboard(std::string contactId, std::string text);
    QCoro::Task<FileSendReport> sendFiles(std::string contactId, std::vector<SelectedTransferFile> files,
                                          std::optional<TransferKind> kind = std::nullopt);
    QCoro::Task<bool> pause(TransferMessage message);
    QCoro::Task<bool> resume(TransferMessage message);
    QCoro::Task<bool> cancel(TransferMessage message);
    QCoro::Task<bool> accept(TransferMessage message);
    QCoro::Task<> reject(TransferMessage message);
    QCoro::Task<RecallOutcome> recall(TransferMessage message);
    QCoro::Task<bool> resend(TransferMessage message);
    QCoro::Task<> deleteMessage(TransferMessage message);
    // False when a file of the conversation could not be deleted: the conversation stays.
    QCoro::Task<bool> deleteConversation(std::string contactId);
    QCoro::Task<> clearHistory();
    QCoro::Task<bool> openMessageFile(TransferMessage message);
    QCoro::Task<bool> revealMessageFile(TransferMessage message);
    // The archive made (and whether an application opened it), or none when it could not be made.
    QCoro::Task<std::optional<ExportedArchive>> exportMessageAsZip(TransferMessage message);
    // The pictures of an image message copied to the Pictures folder, and how many of them were.
    QCoro::Task<SavedPictures> saveImageToPhotos(TransferMessage message);

    // ---- Commands on the local profile
    void updateProfile(const UserProfile& profile);
    QCoro::Task<bool> pickCustomAvatar();
    // The picked image as base64, or none when nothing was picked.
    QCoro::Task<std::optional<std::string>> pickAvatarImageBase64();

    // ---- The host's pickers and links
    // The files the user picked for a send of `kind`, from the picker of that kind (a folder for a zipped
    // folder, pictures for images, ...); throws HostCallError when the picker cannot answer.
    // `onExportStarted` runs when the host starts copying the picked files out (they take a while to arrive).
    QCoro::Task<std::vector<SelectedTransferFile>> pickFilesToSend(TransferKind kind,
                                                                   std::function<void()> onExportStarted = {});
    // A new listener for files dropped on the window, owned by `parent`.
    FileDropListener* createFileDropListener(QObject* parent);
    // Opens the address in the system's browser; false when the host showed nothing.
    QCoro::Task<bool> openExternalLink(QString uri);
    // Opens a feedback mail to `address` in the system's mail program; false when the host showed nothing.
    QCoro::Task<bool> openFeedbackMail(std::string address);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
