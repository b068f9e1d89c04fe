#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"

namespace vantrel {

class AppState;
struct FileSendReport;

// What the views see of conversations and peers: the contacts, their messages and link states, the local
// profile, and the commands that send, steer and delete transfers.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class ConversationsFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationsFacade)

public:
    explicit ConversationsFacade(AppState& state, QObject* parent = nullptr);

    // ---- Contacts and peers
    bool scanning() const;
    bool localNetworkPermissionDenied() const;
    Contact contactFor(const std::string& id) const;
    std::vector<Contact> conversationContacts() const;
    std::vector<Contact> discoverableContacts() const;
    PeerLinkState connectionStateFor(const std::string& peerId) const;

    // ---- Conversations
    std::vector<TransferMessage> messagesFor(const std::string& contactId) const;
    int totalUnreadCount() const;
    bool canResendMessage(const TransferMessage& message) const;
    bool canRecall(const TransferMessage& message) const;
    std::string savedLocationLabelFor(const TransferMessage& message) const;
    QCoro::Task<std::optional<std::string>> previewPathFor(TransferMessage message,
                                                           std::optional<TransferAttachment> attachment);

    // ---- The local profile
    const UserProfile& profile() const;
    std::string localAvatarAsset() const;

    // ---- Commands: contacts and peers
    void setScanning(bool scanning);
    // Starts a stopped scan and stops a running one.
    void toggleScanning();
    void toggleTrust(const std::string& id);
    QCoro::Task<bool> connectToPeer(std::string peerId);

    // ---- Commands: conversations and their messages
    void selectContact(const std::string& contactId);
    void beginViewingContact(const std::string& contactId);
    void endViewingContact(const std::string& contactId);
    QCoro::Task<bool> sendText(std::string contactId, std::string text);
    QCoro::Task<bool> sendClipboard(std::string contactId, std::string text);
    QCoro::Task<FileSendReport> sendFiles(std::string contactId, std::vector<SelectedTransferFile> files,
                                          std::optional<TransferKind> kind = std::nullopt);
    QCoro::Task<bool> accept(TransferMessage message);
    QCoro::Task<> reject(TransferMessage message);
    QCoro::Task<bool> resend(TransferMessage message);
    QCoro::Task<> deleteMessage(TransferMessage message);
    QCoro::Task<> deleteConversation(std::string contactId);
    // The pictures of an image message copied to the Pictures folder: that folder, or none when nothing was saved.
    QCoro::Task<std::optional<std::string>> saveImageToPhotos(TransferMessage message);

    // ---- Commands: the local profile
    void updateProfile(const UserProfile& profile);
    QCoro::Task<bool> pickCustomAvatar();

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
};

} // namespace vantrel
