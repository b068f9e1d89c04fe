/*
 * Turns a message into a path and a kind word, hands both to the host, and steps to a broader
 * target depending on the answer. Opening can pass on to revealing, and revealing ends at the
 * receive folder, so control moves one way and cannot loop. Path lookup is left to the resolver
 * and the unpacked-folder lookup to the received folders; the host's answer picks the next step.
 */
#include "state/message_file_actions.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "state/local_file_resolver.h"
#include "state/received_folders.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "storage/receive_locations.h"
#include "utils/local_path.h"
#include "utils/platform_folders.h"
#include "utils/text_and_path.h"

namespace vantrel {

namespace fs = std::filesystem;

MessageFileActions::MessageFileActions(AppStateServices& services, const ReceiveLocations& locations,
                                       LocalFileResolver& resolver, ReceivedFolders& folders)
    : m_fileActions(services.messenger), m_platformFolders(services.folders), m_locations(locations), m_resolver(resolver), m_folders(folders) {}

namespace {

// The host failed, or nobody serves the call.
bool isUnanswered(FileActionAnswer answer) {
    return answer == FileActionAnswer::error || answer == FileActionAnswer::notImplemented;
}

} // namespace

// Only the answer "other" leads to a fallback here. A host error or an unserved call ends as
// false, unlike in revealMessageFile, where the receive folder is still tried.
OwnedTask<bool> MessageFileActions::openMessageFile(TransferMessage message) {
    if (message.kind == TransferKind::folderZip) {
        const std::optional<std::string> folder = co_await m_folders.folderDirectoryFor(message);
        if (!folder) {
            co_return false;
        }
        std::string folderPath = *folder;
        std::string kind("directory");
        const FileActionAnswer answer = co_await m_fileActions.open(std::move(folderPath), std::move(kind));
        if (answer != FileActionAnswer::other) {
            co_return answer == FileActionAnswer::yes;
        }
        co_return co_await openStorageLocation();
    }
    const std::optional<std::string> path = co_await m_resolver.messageFilePath(message);
    // No fallback follows a missing path or a photos reference: the result is false before the
    // host is asked.
    if (!path || LocalPath(*path).isPhotosReference()) {
        co_return false;
    }
    std::string filePath = *path;
    std::string kind(enumName(message.kind));
    const FileActionAnswer answer = co_await m_fileActions.open(std::move(filePath), std::move(kind));
    if (answer != FileActionAnswer::other) {
        co_return answer == FileActionAnswer::yes;
    }
    co_return co_await revealMessageFile(message);
}

// Tries the outgoing source, then the resolver's file, then the stored path. The message is held
// by reference across the awaits, so the caller must keep it alive until this finishes, as
// revealMessageFile does by awaiting it at once.
OwnedTask<std::optional<std::string>>
MessageFileActions::messageLocationPath(const TransferMessage& message) {
    if (auto source = existingOutgoingSourcePath(message, m_platformFolders.appSupport())) {
        co_return source;
    }
    const std::optional<std::string> file = co_await m_resolver.messageFilePath(message);
    if (file && !LocalPath(*file).isContentReference()) {
        co_return file;
    }
    const std::string local = message.localPath.value_or("");
    const LocalPath localPath(local);
    // A content reference is accepted without an existence check, while a plain path must still
    // exist on disk.
    if (localPath.isContentReference() ||
        (!local.empty() && !localPath.isPhotosReference() && pathOrLinkExists(local))) {
        co_return local;
    }
    co_return std::nullopt;
}

std::string MessageFileActions::pathForReveal(const std::string& path) const {
    if (LocalPath(path).isLibraryReference() || pathOrLinkExists(path)) {
        return path;
    }
    return m_locations.receivedFilesDirectory();
}

OwnedTask<bool> MessageFileActions::revealMessageFile(TransferMessage message) {
    if (message.kind == TransferKind::folderZip) {
        const std::optional<std::string> folder = co_await m_folders.folderDirectoryFor(message);
        if (folder) {
            std::string folderPath = *folder;
            std::string kind("directory");
            const FileActionAnswer answer = co_await m_fileActions.reveal(std::move(folderPath), std::move(kind));
            if (answer == FileActionAnswer::yes) {
                co_return true;
            }
            // An unanswered call goes straight to the receive folder; any other refusal, or no
            // folder found, continues with the message's own location below.
            if (isUnanswered(answer)) {
                co_return co_await openStorageLocation();
            }
        }
    }
    const std::optional<std::string> location = co_await messageLocationPath(message);
    if (location) {
        std::string shown = pathForReveal(*location);
        std::error_code error;
        // Tested after pathForReveal, which may have swapped a vanished file for the receive
        // folder, so the kind matches what is shown. An error counts as "file".
        const bool isFolder = fs::is_directory(shown, error);
        std::string kind(isFolder ? "directory" : "file");
        const FileActionAnswer answer = co_await m_fileActions.reveal(std::move(shown), std::move(kind));
        if (answer == FileActionAnswer::yes) {
            co_return true;
        }
    }
    co_return co_await openStorageLocation();
}

OwnedTask<bool> MessageFileActions::openStorageLocation() {
    std::string folder = m_locations.receivedFilesDirectory();
    // A content reference is no file-system path, so no directory is made for it. A failed
    // creation is ignored and the host's answer decides the result.
    if (!LocalPath(folder).isContentReference()) {
        std::error_code error;
        fs::create_directories(folder, error);
    }
    std::string kind("directory");
    const FileActionAnswer answer = co_await m_fileActions.reveal(std::move(folder), std::move(kind));
    co_return answer == FileActionAnswer::yes;
}

} // namespace vantrel
