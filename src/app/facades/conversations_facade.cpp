/*
 * Gives the conversation and peer views one object to call, and spreads their calls over AppState
 * and its parts for peers, conversations, identity and message export. Most methods only forward.
 * The coroutines written here are the exceptions: two join connecting to a peer with selecting its
 * conversation, and three build a short-lived host service for a picker or a link. A view listens
 * to `changed` and reads again, since the signal carries no values.
 */
#include "app/facades/conversations_facade.h"

#include <QPointer>
#include <QUrl>

#include "app/app_state.h"
#include "app/facades/file_drop_listener.h"
#include "app/message_zip_export.h"
#include "platform/external_link_service.h"
#include "platform/file_selection_service.h"
#include "platform/host_call_error.h"
#include "state/conversations.h"
#include "state/local_file_resolver.h"
#include "state/peer_directory.h"
#include "utils/clock.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

// `state` is kept by reference and must outlive the facade. The signal is relayed as it is, so one
// change in AppState gives one `changed` here.
ConversationsFacade::ConversationsFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    connect(&state, &AppState::changed, this, &ConversationsFacade::changed);
}

bool ConversationsFacade::isDisposed() const { return m_state.isDisposed(); }

bool ConversationsFacade::scanning() const { return m_state.peers().scanning(); }

bool ConversationsFacade::localNetworkPermissionDenied() const { return m_state.peers().localNetworkPermissionDenied(); }

Contact ConversationsFacade::contactFor(const std::string& peerId) const { return m_state.peers().contactFor(peerId); }

std::vector<Contact> ConversationsFacade::conversationContacts() const { return m_state.peers().conversationContacts(); }

std::vector<Contact> ConversationsFacade::discoverableContacts() const { return m_state.peers().discoverableContacts(); }

bool ConversationsFacade::isTrusted(std::string_view peerId) const { return m_state.peers().isTrusted(peerId); }

// Asks AppState, not the peer directory that contactFor reads. The two can be asked about the same
// peer, and openDevice goes by this one while openConversation goes by the contact's.
PeerLinkState ConversationsFacade::connectionStateFor(std::string_view peerId) const {
    return m_state.connectionStateFor(peerId);
}

// Uses the application's clock service, so the ages the views show follow whatever clock the
// services were given.
DateTime ConversationsFacade::now() const { return m_state.services().clock.now(); }

const std::optional<std::string>& ConversationsFacade::selectedContactId() const {
    return m_state.conversations().selectedContactId();
}

// Returns a reference to the map, whereas messagesFor returns a vector by value. Code that must
// keep messages across a change or a suspension should use the latter.
const ConversationMessages& ConversationsFacade::messagesByContact() const {
    return m_state.conversations().messagesByContact();
}

std::vector<TransferMessage> ConversationsFacade::messagesFor(const std::string& contactId) const {
    return m_state.conversations().messagesFor(contactId);
}

std::optional<TransferMessage> ConversationsFacade::messageFor(const std::string& contactId,
                                                              const std::string& messageId) const {
    return m_state.conversations().messageFor(contactId, messageId);
}

std::optional<TransferMessage> ConversationsFacade::lastMessageFor(const std::string& contactId) const {
    return m_state.conversations().lastMessageFor(contactId);
}

// Takes an optional so that the result of lastMessageFor can be passed on directly, even for a
// conversation without messages.
std::string ConversationsFacade::lastMessagePreview(const std::optional<TransferMessage>& message) const {
    return m_state.conversations().lastMessagePreview(message);
}

DateTime ConversationsFacade::conversationActivityTimeFor(const std::string& contactId) const {
    return m_state.conversations().conversationActivityTimeFor(contactId);
}

std::vector<TransferMessage> ConversationsFacade::historyMessages() const {
    return m_state.conversations().historyMessages();
}

int ConversationsFacade::unreadCountFor(const std::string& contactId) const {
    return m_state.conversations().unreadCountFor(contactId);
}

int ConversationsFacade::totalUnreadCount() const { return m_state.conversations().totalUnreadCount(); }

bool ConversationsFacade::canResendMessage(const TransferMessage& message) const {
    return m_state.conversations().canResendMessage(message);
}

// This and the static checks below depend on the message alone, so a view can call them without a
// facade.
std::optional<double> ConversationsFacade::progressOf(const TransferMessage& message) {
    return AppState::progressOf(message);
}

bool ConversationsFacade::canPause(const TransferMessage& message) { return AppState::canPause(message); }

bool ConversationsFacade::canResume(const TransferMessage& message) { return AppState::canResume(message); }

bool ConversationsFacade::canCancel(const TransferMessage& message) { return AppState::canCancel(message); }

bool ConversationsFacade::canShowTransferDetails(const TransferMessage& message) {
    return AppState::canShowTransferDetails(message);
}

bool ConversationsFacade::canExportMessageAsZip(const TransferMessage& message) {
    return AppState::canExportMessageAsZip(message);
}

// Answered by the file resolver's rule, unlike its neighbours, which ask AppState.
bool ConversationsFacade::canOpenMessageFile(const TransferMessage& message) {
    return LocalFileResolver::transferMessageOpenable(message);
}

// Not static like the checks above, because the answer comes from the running AppState and not
// from the message alone.
bool ConversationsFacade::canRecall(const TransferMessage& message) const { return m_state.canRecall(message); }

std::string ConversationsFacade::savedLocationLabelFor(const TransferMessage& message) const {
    return m_state.savedLocationLabelFor(message);
}

QCoro::Task<std::optional<std::string>> ConversationsFacade::previewPathFor(TransferMessage message,
                                                                           std::optional<TransferAttachment> attachment) {
    return m_state.previewPathFor(std::move(message), std::move(attachment));
}

std::string ConversationsFacade::transferDiagnosticsFor(const TransferMessage& message) const {
    // A view into the message's own string, not a copy. It is valid for the call below because
    // `message` outlives it, and a message without a file name leaves it empty.
    std::optional<std::string_view> fileName;
    if (message.fileName) {
        fileName = *message.fileName;
    }
    return m_state.services().transferLog.exportText(fileName, localPeerId(), message.contactId, message.id);
}

const UserProfile& ConversationsFacade::profile() const { return m_state.identity().profile(); }

const std::string& ConversationsFacade::localPeerId() const { return m_state.identity().localPeerId(); }

std::string ConversationsFacade::localAvatarAsset() const { return m_state.identity().localAvatarAsset(); }

void ConversationsFacade::setScanning(bool scanning) { m_state.peers().setScanning(scanning); }

// Goes through the facade's own getter and setter: with the scan on, scanning() gives true and
// setScanning(false) follows.
void ConversationsFacade::toggleScanning() { setScanning(!scanning()); }

void ConversationsFacade::toggleTrust(const std::string& peerId) { m_state.peers().toggleTrust(peerId); }

// Not a coroutine: it returns AppState's task as it is, so no frame of the facade is left waiting.
// The other commands that merely forward do the same.
QCoro::Task<bool> ConversationsFacade::connectToPeer(std::string peerId) {
    return m_state.connectToPeer(std::move(peerId));
}

// The id is taken by value because it is used again after the wait, when the caller's string may
// be gone.
QCoro::Task<bool> ConversationsFacade::openDevice(std::string peerId) {
    // The facade can be destroyed while the connection is being made. The guarded pointer turns
    // null then, and is checked before any member is touched again.
    const QPointer<ConversationsFacade> self(this);
    // A peer that is still connecting also takes this branch, unlike in openConversation. One
    // already connected skips it and is selected without any wait.
    if (connectionStateFor(peerId) != PeerLinkState::connected) {
        // Passes a copy of the id, since the selection below still needs it.
        const bool connected = co_await connectToPeer(peerId);
        if (!connected || !self) {
            co_return false;
        }
    }
    selectContact(peerId);
    co_return true;
}

QCoro::Task<bool> ConversationsFacade::openConversation(std::string contactId) {
    // The link state the list shows for the contact decides, not the connection manager's.
    const PeerLinkState linkState = contactFor(contactId).linkState;
    // Selected before the wait, so the conversation shows at once and stays selected even if
    // connecting fails.
    selectContact(contactId);
    // An attempt already under way is left alone instead of starting a second one, so true can be
    // returned before the peer is connected.
    if (linkState == PeerLinkState::connected || linkState == PeerLinkState::connecting) {
        co_return true;
    }
    // Nothing of the facade is used after this wait, so no guarded pointer is needed, and the id
    // can be moved away.
    co_return co_await connectToPeer(std::move(contactId));
}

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

QCoro::Task<FileSendReport> ConversationsFacade::sendFiles(std::string contactId,
                                                           std::vector<SelectedTransferFile> files,
                                                           std::optional<TransferKind> kind) {
    return m_state.sendFiles(std::move(contactId), std::move(files), kind);
}

QCoro::Task<bool> ConversationsFacade::pause(TransferMessage message) { return m_state.pause(std::move(message)); }

QCoro::Task<bool> ConversationsFacade::resume(TransferMessage message) { return m_state.resume(std::move(message)); }

QCoro::Task<bool> ConversationsFacade::cancel(TransferMessage message) { return m_state.cancel(std::move(message)); }

QCoro::Task<bool> ConversationsFacade::accept(TransferMessage message) { return m_state.accept(std::move(message)); }

QCoro::Task<> ConversationsFacade::reject(TransferMessage message) { return m_state.reject(std::move(message)); }

QCoro::Task<RecallOutcome> ConversationsFacade::recall(TransferMessage message) {
    return m_state.recall(std::move(message));
}

QCoro::Task<bool> ConversationsFacade::resend(TransferMessage message) { return m_state.resend(std::move(message)); }

QCoro::Task<> ConversationsFacade::deleteMessage(TransferMessage message) {
    return m_state.deleteMessage(std::move(message));
}

QCoro::Task<bool> ConversationsFacade::deleteConversation(std::string contactId) {
    return m_state.deleteConversation(std::move(contactId));
}

QCoro::Task<> ConversationsFacade::clearHistory() { return m_state.clearHistory(); }

QCoro::Task<bool> ConversationsFacade::openMessageFile(TransferMessage message) {
    return m_state.openMessageFile(std::move(message));
}

QCoro::Task<bool> ConversationsFacade::revealMessageFile(TransferMessage message) {
    return m_state.revealMessageFile(std::move(message));
}

QCoro::Task<std::optional<ExportedArchive>> ConversationsFacade::exportMessageAsZip(TransferMessage message) {
    return m_state.exportMessageAsZip(std::move(message));
}

// Goes to the message export part directly, while the zip export above goes through AppState.
QCoro::Task<SavedPictures> ConversationsFacade::saveImageToPhotos(TransferMessage message) {
    return m_state.messageExport().saveImageToPhotos(std::move(message));
}

void ConversationsFacade::updateProfile(const UserProfile& profile) { m_state.identity().updateProfile(profile); }

QCoro::Task<bool> ConversationsFacade::pickCustomAvatar() { return m_state.identity().pickCustomAvatar(); }

QCoro::Task<std::optional<std::string>> ConversationsFacade::pickAvatarImageBase64() {
    return m_state.identity().pickAvatarImageBase64();
}

namespace {

// Maps what is being sent to the dialog that can pick it. For example, folderZip opens the
// directory picker, because the user chooses a folder and not a finished archive.
FileSelectionKind pickerForKind(TransferKind kind) {
    switch (kind) {
    case TransferKind::image:
        return FileSelectionKind::image;
    case TransferKind::video:
        return FileSelectionKind::video;
    case TransferKind::audio:
        return FileSelectionKind::audio;
    case TransferKind::folderZip:
        return FileSelectionKind::directory;
    // Every kind not named above falls back to the general file picker, including one added to the
    // enum later.
    default:
        return FileSelectionKind::file;
    }
}

} // namespace

QCoro::Task<std::vector<SelectedTransferFile>> ConversationsFacade::pickFilesToSend(TransferKind kind,
                                                                                    std::function<void()> onExportStarted) {
    // The picker lives in this frame: the view may go while the dialog is open.
    const FileSelectionService picker(m_state.services().messenger);
    // Awaited here rather than returned as a task, which keeps `picker` alive until the answer is
    // in. Errors are not caught and reach the caller.
    co_return co_await picker.pickFiles(pickerForKind(kind), std::move(onExportStarted));
}

// Each call makes a new listener, whose lifetime hangs on the given parent and not on this facade.
FileDropListener* ConversationsFacade::createFileDropListener(QObject* parent) {
    return new FileDropListener(m_state.services().messenger, parent);
}

QCoro::Task<bool> ConversationsFacade::openExternalLink(QString uri) {
    // An empty address is answered with false before the host is asked.
    if (uri.isEmpty()) {
        co_return false;
    }
    const ExternalLinkService links(m_state.services().messenger);
    try {
        // The await must stay inside the try block: a task returned without awaiting it would
        // throw only later, at the caller. `links` also has to live until the host has answered.
        co_return co_await links.open(QUrl(uri));
    } catch (const HostCallError&) {
        // Only a failed host call becomes false; any other exception passes on to whoever awaits
        // the task.
        co_return false;
    }
}

// Works like openExternalLink, with a failed host call reported as false, but the address goes to
// the link service without a check for an empty one.
QCoro::Task<bool> ConversationsFacade::openFeedbackMail(std::string address) {
    const ExternalLinkService links(m_state.services().messenger);
    try {
        co_return co_await links.openMail(address);
    } catch (const HostCallError&) {
        co_return false;
    }
}

} // namespace vantrel
