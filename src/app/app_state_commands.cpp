// The commands of the views: each calls the components in order, so no component has to call up into
// another one.

#include <utility>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include "app/app_state.h"
#include "app/message_zip_export.h"
#include "state/connection_manager.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "state/local_file_resolver.h"
#include "state/message_file_actions.h"
#include "state/message_store.h"
#include "state/peer_directory.h"
#include "state/settings_controller.h"
#include "storage/app_folders.h"
#include "storage/file_utilities.h"
#include "storage/receive_locations.h"
#include "state/storage_statistics.h"
#include "transfer/live_transfer_control.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_engine.h"
#include "transfer/transfer_pause_resume.h"

Q_DECLARE_LOGGING_CATEGORY(lcAppState)

namespace vantrel {

namespace {

bool isInlineKind(TransferKind kind) {
    return kind == TransferKind::text || kind == TransferKind::clipboard;
}

} // namespace

std::optional<double> AppState::progressOf(const TransferMessage& message) {
    return transferProgressFor(message);
}

bool AppState::canPause(const TransferMessage& message) {
    return TransferPauseResume::canPauseTransfer(message);
}

bool AppState::canResume(const TransferMessage& message) {
    return TransferPauseResume::canResumeTransfer(message);
}

bool AppState::canCancel(const TransferMessage& message) {
    return canCancelTransfer(message);
}

bool AppState::canShowTransferDetails(const TransferMessage& message) {
    if (isInlineKind(message.kind)) {
        return false;
    }
    return !message.folderFiles.empty() || message.fileName.has_value() || !message.attachments.empty();
}

bool AppState::canExportMessageAsZip(const TransferMessage& message) {
    return MessageZipExport::canExportMessageAsZip(message);
}

bool AppState::canRecall(const TransferMessage& message) const {
    return m_conversations->canRecallMessage(message);
}

QCoro::Task<bool> AppState::sendText(std::string contactId, std::string text) {
    return m_transfers->sending().sendText(std::move(contactId), std::move(text));
}

QCoro::Task<bool> AppState::sendClipboard(std::string contactId, std::string text) {
    return m_transfers->sending().sendClipboard(std::move(contactId), std::move(text));
}

QCoro::Task<FileSendReport> AppState::sendFiles(std::string contactId, std::vector<SelectedTransferFile> files,
                                                std::optional<TransferKind> kind) {
    return m_transfers->sendFiles(std::move(contactId), std::move(files), kind);
}

QCoro::Task<bool> AppState::pause(TransferMessage message) {
    return m_transfers->pauseResume().pauseTransfer(std::move(message));
}

QCoro::Task<bool> AppState::resume(TransferMessage message) {
    return m_transfers->pauseResume().resumeTransfer(std::move(message));
}

QCoro::Task<bool> AppState::cancel(TransferMessage message) {
    return m_transfers->liveTransfers().cancelTransfer(std::move(message));
}

QCoro::Task<bool> AppState::accept(TransferMessage message) {
    return m_transfers->decisions().acceptIncomingMessage(std::move(message));
}

QCoro::Task<> AppState::reject(TransferMessage message) {
    return m_transfers->decisions().rejectIncomingMessage(std::move(message));
}

PeerLinkState AppState::connectionStateFor(std::string_view peerId) const {
    return m_connections->connectionStateFor(peerId);
}

std::string AppState::savedLocationLabelFor(const TransferMessage& message) const {
    return m_localFiles->savedLocationLabelFor(message);
}

std::string AppState::receivedFilesLocationLabel() const {
    return m_receiveLocations->receivedFilesLocationLabel();
}

const StorageSnapshot& AppState::storageSnapshot() const {
    return m_storage->snapshot();
}

QCoro::Task<std::optional<std::string>> AppState::previewPathFor(TransferMessage message,
                                                                 std::optional<TransferAttachment> attachment) {
    return m_localFiles->resolveReadableLocalPathForPreview(std::move(message), std::move(attachment));
}

QCoro::Task<bool> AppState::connectToPeer(std::string peerId) {
    return m_connections->connectToPeer(std::move(peerId));
}

QCoro::Task<> AppState::clearCache() {
    return m_storage->clearCache();
}

QCoro::Task<bool> AppState::openMessageFile(TransferMessage message) {
    return m_fileActions->openMessageFile(std::move(message));
}

QCoro::Task<bool> AppState::revealMessageFile(TransferMessage message) {
    return m_fileActions->revealMessageFile(std::move(message));
}

QCoro::Task<bool> AppState::openStorageLocation() {
    return m_fileActions->openStorageLocation();
}

OwnedTask<bool> AppState::chooseReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    bool chosen = false;
    if (category) {
        chosen = co_await m_receiveLocations->chooseReceiveLocationFor(*category);
    } else {
        chosen = co_await m_receiveLocations->chooseCommonReceiveLocation();
    }
    if (!chosen) {
        co_return false;
    }
    co_await saveRefreshAndNotify(m_settings->save());
    co_return true;
}

QCoro::Task<> AppState::resetReceiveLocation(std::optional<ReceiveSaveCategory> category) {
    if (category) {
        m_receiveLocations->resetReceiveLocationFor(*category);
    } else {
        m_receiveLocations->resetCommonReceiveLocation();
    }
    co_await saveRefreshAndNotify(m_settings->save());
}

OwnedTask<> AppState::deleteMessage(TransferMessage message) {
    co_await stopTransferBeforeDelete(message);
    m_conversations->removeMessageRecord(message.contactId, message.id);
    co_await saveRefreshAndNotify(m_messageStore->save());
}

QCoro::Task<bool> AppState::deleteConversation(std::string contactId) {
    // Received files and the application's own outgoing copies go, all of them or none: a file that
    // cannot go keeps the conversation, so its records are there to find it and try again. Attachments,
    // a user's source files and the media library's copies stay.
    const MessageFileFolders folders = m_folders->messageFileFolders();
    std::vector<std::string> files;
    for (const TransferMessage& message : m_conversations->messagesFor(contactId)) {
        if (message.localPath && isDeletableOwnFile(*message.localPath, message.direction, folders)) {
            files.push_back(*message.localPath);
        }
    }
    if (!deleteLocalEntitiesTogether(files)) {
        qCWarning(lcAppState) << "a file of the conversation could not be deleted; the conversation stays";
        co_return false;
    }
    m_conversations->removeConversation(contactId);
    m_connections->forgetPeer(contactId);
    m_peers->removePeer(contactId);
    m_identityMerger->forgetStableDeviceId(contactId);
    co_await saveRefreshAndNotify(m_messageStore->save());
    co_return true;
}

QCoro::Task<> AppState::clearHistory() {
    m_conversations->clearMessages();
    co_await saveRefreshAndNotify(m_messageStore->save());
}

OwnedTask<RecallOutcome> AppState::recall(TransferMessage message) {
    if (!m_conversations->canRecallMessage(message)) {
        co_return RecallOutcome::notSent;
    }
    // A copy that cannot go stops the recall before the peer is told. Nothing stays set aside while
    // the packet is on its way: a new send may take the copy's name meanwhile.
    const std::vector<std::string> files = ownMessageFiles(message, m_folders->messageFileFolders());
    if (!canDeleteTogether(files)) {
        qCWarning(lcAppState) << "the file of a message to recall could not be deleted; nothing was recalled";
        co_return RecallOutcome::fileKept;
    }
    PeerPacket recallPacket = MessageRecallPacket{message.id};
    const bool sent = co_await m_link->send(message.contactId, std::move(recallPacket));
    if (!sent) {
        co_return RecallOutcome::notSent;
    }
    if (!deleteLocalEntitiesTogether(files)) {
        qCWarning(lcAppState) << "the file of a recalled message could not be deleted; the message stays";
        co_return RecallOutcome::fileKept;
    }
    m_conversations->removeMessageRecord(message.contactId, message.id);
    co_await saveRefreshAndNotify(m_messageStore->save());
    co_return RecallOutcome::recalled;
}

OwnedTask<bool> AppState::resend(TransferMessage message) {
    if (!m_conversations->canResendMessage(message)) {
        co_return false;
    }
    const QFileInfo info(QString::fromStdString(*message.localPath));
    if (!info.isFile() && !info.isDir()) {
        co_return false;
    }
    SelectedTransferFile file;
    file.path = *message.localPath;
    file.name = message.fileName.value_or(std::string());
    file.bytes = message.bytes.value_or(0);
    file.isDirectory = info.isDir() || message.kind == TransferKind::folderZip;
    file.originalPath = *message.localPath;

    co_await deleteMessage(message);
    co_return co_await m_transfers->sending().sendFile(message.contactId, std::move(file), message.kind);
}

QCoro::Task<std::optional<ExportedArchive>> AppState::exportMessageAsZip(TransferMessage message) {
    return messageExport().exportMessageAsZip(std::move(message));
}

OwnedTask<> AppState::stopTransferBeforeDelete(const TransferMessage& message) {
    if (isInlineKind(message.kind)) {
        co_return;
    }
    switch (message.status) {
    case TransferStatus::sending:
    case TransferStatus::receiving:
    case TransferStatus::paused:
    case TransferStatus::queued:
    case TransferStatus::pending:
        break;
    default:
        co_return;
    }
    if (message.direction == TransferDirection::incoming && message.status == TransferStatus::receiving &&
        TransferPauseResume::canPauseTransfer(message)) {
        co_await m_transfers->pauseResume().pauseTransfer(message);
    }
    if (canCancelTransfer(message)) {
        co_await m_transfers->liveTransfers().cancelTransfer(message);
    }
}

OwnedTask<> AppState::saveRefreshAndNotify(QCoro::Task<> save) {
    co_await std::move(save);
    co_await m_storage->refreshStorageStats();
    notifyListeners();
}

} // namespace vantrel
