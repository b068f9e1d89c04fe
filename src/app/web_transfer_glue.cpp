/*
 * Connects the browser transfer session with the rest of the application's state. The session's
 * operations are passed on and followed by an announcement, so the views read the new state
 * through the getters. Received files go to the host for opening, with the file manager and then
 * the storage location as fallbacks. A finished upload runs through recordUpload, which moves the
 * file, corrects the session's entry, adds a message and saves it before the views are told.
 */
#include "app/web_transfer_glue.h"

#include <filesystem>
#include <system_error>

#include <QLoggingCategory>

#include "models/enum_names.h"
#include "models/media_format_utils.h"
#include "platform/file_actions_client.h"
#include "platform/file_selection_service.h"
#include "state/conversations.h"
#include "state/message_file_actions.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/receive_locations.h"
#include "storage/state_changes.h"
#include "utils/platform_folders.h"
#include "web/web_upload_mover.h"

Q_LOGGING_CATEGORY(lcWebGlue, "vantrel.state.web")

namespace vantrel {

namespace {

TransferMessage uploadMessage(const WebTransferReceivedFile& file) {
    TransferMessage message;
    // The prefix marks the message as a browser upload: file id "7" gives "web-7".
    message.id = "web-" + file.id;
    message.contactId = std::string(Conversations::kWebTransferId);
    message.kind = transferKindFromFileName(file.name);
    message.direction = TransferDirection::incoming;
    message.timestamp = file.receivedAt;
    message.status = TransferStatus::received;
    message.fileName = file.name;
    message.bytes = file.bytes;
    message.localPath = file.path;
    return message;
}

} // namespace

WebTransferGlue::WebTransferGlue(Parts parts) : m_parts(parts) {}

OwnedTask<bool> WebTransferGlue::startSession() {
    const std::string appSupport = m_parts.folders.appSupportDirectory();
    // Comes before the start because the session is given this folder to work in.
    createPrivateFolder(appSupport);
    const bool started = co_await m_parts.session.start(appSupport);
    if (started) {
        m_parts.services.changes.announce();
    }
    co_return started;
}

void WebTransferGlue::stopSession() {
    m_parts.session.stop();
    m_parts.services.changes.announce();
}

OwnedTask<> WebTransferGlue::pickSharedFiles() {
    if (m_parts.session.phase() != WebTransferSessionPhase::authorized) {
        co_return;
    }
    const FileSelectionService picker(m_parts.services.messenger);
    // An empty selection ends here without a notification, since nothing was shared.
    const std::vector<SelectedTransferFile> picked = co_await picker.pickFiles(FileSelectionKind::file);
    if (picked.empty()) {
        co_return;
    }
    for (const SelectedTransferFile& file : picked) {
        co_await m_parts.session.addSharedFile(file.path, file.name, file.bytes);
    }
    m_parts.services.changes.announce();
}

void WebTransferGlue::resolveJoin(bool accepted) {
    m_parts.session.resolveJoinRequest(accepted);
    m_parts.services.changes.announce();
}

OwnedTask<bool> WebTransferGlue::openReceivedFile(WebTransferReceivedFile file) {
    if (file.path.empty()) {
        co_return false;
    }
    const FileActionsClient fileActions(m_parts.services.messenger);
    std::string path = file.path;
    std::string kind("file");
    const FileActionAnswer answer = co_await fileActions.open(std::move(path), std::move(kind));
    // Yes and no are both final, and no returns false without showing the file. Only the third
    // answer goes on to the file manager, and the result then tells whether that worked.
    if (answer != FileActionAnswer::other) {
        co_return answer == FileActionAnswer::yes;
    }
    co_return co_await revealReceivedFile(std::move(file));
}

OwnedTask<bool> WebTransferGlue::revealReceivedFile(WebTransferReceivedFile file) {
    if (!file.path.empty()) {
        std::error_code error;
        // The overloads with an error code do not throw; a path that cannot be checked counts as
        // missing, and the receive folder is shown in its place.
        const bool exists = std::filesystem::exists(file.path, error);
        std::string path = exists ? file.path : m_parts.locations.receivedFilesDirectory();
        std::string kind = std::filesystem::is_directory(path, error) ? "directory" : "file";
        const FileActionsClient fileActions(m_parts.services.messenger);
        const FileActionAnswer answer = co_await fileActions.reveal(std::move(path), std::move(kind));
        if (answer == FileActionAnswer::yes) {
            co_return answer == FileActionAnswer::yes;
        }
    }
    co_return co_await m_parts.fileActions.openStorageLocation();
}

void WebTransferGlue::recordUploadLater(const WebTransferReceivedFile& file) {
    // The lifetime holds the running coroutine, so it stops with the glue. recordUpload takes the
    // file by value, so the caller's object may go away at once.
    m_lifetime.start(recordUpload(file));
}

OwnedTask<> WebTransferGlue::recordUpload(WebTransferReceivedFile file) {
    const std::string folder = m_parts.locations.receivedFilesDirectoryForKind(TransferKind::file);
    WebTransferReceivedFile recorded = file;
    // A failed move does not lose the upload: the message is then recorded with the path and size
    // it arrived with. After a successful one the session gets the new location too, so its list
    // and the message name the same file.
    if (const auto moved = co_await moveUploadInto(file, folder)) {
        recorded.path = moved->path;
        recorded.bytes = moved->bytes;
        m_parts.session.updateReceivedFileLocation(file.id, moved->bytes, moved->path);
    }
    // Inserted before the save so that the save includes it. The announcement comes last, when the
    // message and the statistics are both up to date.
    m_parts.conversations.insertMessageAtFront(uploadMessage(recorded));
    co_await m_parts.store.save();
    co_await m_parts.statistics.refreshStorageStats();
    m_parts.services.changes.announce();
}

} // namespace vantrel
