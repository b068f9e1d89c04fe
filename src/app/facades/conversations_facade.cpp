#include "app/facades/conversations_facade.h"

#include "app/app_state.h"
#include "app/message_zip_export.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/peer_directory.h"
#include "transfer/file_send_policy.h"

namespace vantrel {

ConversationsFacade::ConversationsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &ConversationsFacade::changed);
}

bool ConversationsFacade::scanning() const { return m_state.peers().scanning(); }

bool ConversationsFacade::localNetworkPermissionDenied() const { return m_state.peers().localNetworkPermissionDenied(); }

Contact ConversationsFacade::contactFor(const std::string& id) const { return m_state.peers().contactFor(id); }

std::vector<Contact> ConversationsFacade::conversationContacts() const { return m_state.peers().conversationContacts(); }

std::vector<Contact> ConversationsFacade::discoverableContacts() const { return m_state.peers().discoverableContacts(); }

PeerLinkState ConversationsFacade::connectionStateFor(const std::string& peerId) const {
    return m_state.connectionStateFor(peerId);
}

std::vector<TransferMessage> ConversationsFacade::messagesFor(const std::string& contactId) const {
    return m_state.conversations().messagesFor(contactId);
}

int ConversationsFacade::totalUnreadCount() const { return m_state.conversations().totalUnreadCount(); }

bool ConversationsFacade::canResendMessage(const TransferMessage& message) const {
    return m_state.conversations().canResendMessage(message);
}

bool ConversationsFacade::canRecall(const TransferMessage& message) const { return m_state.canRecall(message); }

std::string ConversationsFacade::savedLocationLabelFor(const TransferMessage& message) const {
    return m_state.savedLocationLabelFor(message);
}

QCoro::Task<std::optional<std::string>> ConversationsFacade::previewPathFor(TransferMessage message,
                                                                            std::optional<TransferAttachment> attachment) {
    return m_state.previewPathFor(std::move(message), std::move(attachment));
}

const UserProfile& ConversationsFacade::profile() const { return m_state.identity().profile(); }

std::string ConversationsFacade::localAvatarAsset() const { return m_state.identity().localAvatarAsset(); }

void ConversationsFacade::setScanning(bool scanning) { m_state.peers().setScanning(scanning); }

void ConversationsFacade::toggleScanning() { setScanning(!scanning()); }

void ConversationsFacade::toggleTrust(const std::string& id) { m_state.peers().toggleTrust(id); }

QCoro::Task<bool> ConversationsFacade::connectToPeer(std::string peerId) { return m_state.connectToPeer(std::move(peerId)); }

void ConversationsFacade::selectContact(const std::string& contactId) { m_state.conversations().selectContact(contactId); }

void ConversationsFacade::beginViewingContact(const std::string& contactId) {
    m_state.conversations().beginViewingContact(contactId);
}

void ConversationsFacade::endViewingContact(const std::string& contactId) {
    m_state.conversations().endViewingContact(contactId);
}

QCoro::Task<bool> ConversationsFacade::sendText(std::string contactId, std::string text) {
    return m_state.sendText(std::move(contactId), std::move(text));
}

QCoro::Task<bool> ConversationsFacade::sendClipboard(std::string contactId, std::string text) {
    return m_state.sendClipboard(std::move(contactId), std::move(text));
}

QCoro::Task<FileSendReport> ConversationsFacade::sendFiles(std::string contactId, std::vector<SelectedTransferFile> files,
                                                          std::optional<TransferKind> kind) {
    return m_state.sendFiles(std::move(contactId), std::move(files), kind);
}

QCoro::Task<bool> ConversationsFacade::accept(TransferMessage message) { return m_state.accept(std::move(message)); }

QCoro::Task<> ConversationsFacade::reject(TransferMessage message) { return m_state.reject(std::move(message)); }

QCoro::Task<bool> ConversationsFacade::resend(TransferMessage message) { return m_state.resend(std::move(message)); }

QCoro::Task<> ConversationsFacade::deleteMessage(TransferMessage message) {
    return m_state.deleteMessage(std::move(message));
}

QCoro::Task<> ConversationsFacade::deleteConversation(std::string contactId) {
    return m_state.deleteConversation(std::move(contactId));
}

QCoro::Task<std::optional<std::string>> ConversationsFacade::saveImageToPhotos(TransferMessage message) {
    return m_state.messageExport().saveImageToPhotos(std::move(message));
}

void ConversationsFacade::updateProfile(const UserProfile& profile) { m_state.identity().updateProfile(profile); }

QCoro::Task<bool> ConversationsFacade::pickCustomAvatar() { return m_state.identity().pickCustomAvatar(); }

} // namespace vantrel
