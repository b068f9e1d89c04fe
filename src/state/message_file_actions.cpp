#include "state/message_file_actions.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/method_channel.h"
#include "state/local_file_resolver.h"
#include "state/received_folders.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "storage/local_files.h"
#include "storage/receive_locations.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"

namespace vantrel {

namespace fs = std::filesystem;

struct MessageFileActions::HostAnswer {
    enum class Kind { yes, error, other };
    Kind kind = Kind::other;
};

MessageFileActions::MessageFileActions(AppStateServices& services, const ReceiveLocations& locations,
                                       LocalFileResolver& resolver, ReceivedFolders& folders)
    : m_services(services), m_locations(locations), m_resolver(resolver), m_folders(folders) {}

QCoro::Task<MessageFileActions::HostAnswer>
MessageFileActions::callFileAction(std::string_view method, std::string path, std::string_view kind) {
    const engine::MethodChannel channel(m_services.messenger, std::string(kFileActionsChannel));
    engine::EncodableMap arguments;
    arguments.emplace_back(std::string("path"), std::move(path));
    arguments.emplace_back(std::string("kind"), std::string(kind));
    std::string methodName(method);
    engine::EncodableValue argumentValue(std::move(arguments)); // named: GCC 12 may destroy awaited temporaries twice
    const engine::MethodResult reply = co_await channel.invokeMethod(std::move(methodName), std::move(argumentValue));
    if (!reply.isSuccess()) {
        co_return HostAnswer{HostAnswer::Kind::error}; // an error, or nobody serves the channel
    }
    co_return HostAnswer{reply.value().asBool() == true ? HostAnswer::Kind::yes : HostAnswer::Kind::other};
}

QCoro::Task<bool> MessageFileActions::openMessageFile(TransferMessage message) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    if (message.kind == TransferKind::folderZip) {
        const std::optional<std::string> folder = co_await m_folders.folderDirectoryFor(message);
        if (!alive || !folder) {
            co_return false;
        }
        const HostAnswer answer = co_await callFileAction("open", *folder, "directory");
        if (!alive || answer.kind != HostAnswer::Kind::other) {
            co_return answer.kind == HostAnswer::Kind::yes;
        }
        co_return co_await openStorageLocation();
    }
    const std::optional<std::string> path = co_await m_resolver.messageFilePath(message);
    if (!alive || !path || LocalPath(*path).isPhotosReference()) {
        co_return false;
    }
    const HostAnswer answer = co_await callFileAction("open", *path, enumName(message.kind));
    if (!alive || answer.kind != HostAnswer::Kind::other) {
        co_return answer.kind == HostAnswer::Kind::yes;
    }
    co_return co_await revealMessageFile(message);
}

QCoro::Task<std::optional<std::string>>
MessageFileActions::messageLocationPath(const TransferMessage& message) {
    if (auto source = existingOutgoingSourcePath(message)) {
        co_return source;
    }
    const std::optional<std::string> file = co_await m_resolver.messageFilePath(message);
    if (file && !LocalPath(*file).isContentReference()) {
        co_return file;
    }
    const std::string local = message.localPath.value_or("");
    const LocalPath localPath(local);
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

QCoro::Task<bool> MessageFileActions::revealMessageFile(TransferMessage message) {
    const TaskLifetime::Guard alive = m_lifetime.guard();
    if (message.kind == TransferKind::folderZip) {
        const std::optional<std::string> folder = co_await m_folders.folderDirectoryFor(message);
        if (!alive) {
            co_return false;
        }
        if (folder) {
            const HostAnswer answer = co_await callFileAction("reveal", *folder, "directory");
            if (!alive) {
                co_return false;
            }
            if (answer.kind == HostAnswer::Kind::yes) {
                co_return true;
            }
            if (answer.kind == HostAnswer::Kind::error) {
                co_return co_await openStorageLocation();
            }
        }
    }
    const std::optional<std::string> location = co_await messageLocationPath(message);
    if (!alive) {
        co_return false;
    }
    if (location) {
        const std::string shown = pathForReveal(*location);
        std::error_code error;
        const bool isFolder = fs::is_directory(shown, error);
        const std::string_view kind = isFolder ? "directory" : "file";
        const HostAnswer answer = co_await callFileAction("reveal", shown, kind);
        if (!alive) {
            co_return false;
        }
        if (answer.kind == HostAnswer::Kind::yes) {
            co_return true;
        }
    }
    co_return co_await openStorageLocation();
}

QCoro::Task<bool> MessageFileActions::openStorageLocation() {
    const std::string folder = m_locations.receivedFilesDirectory();
    if (!LocalPath(folder).isContentReference()) {
        std::error_code error;
        fs::create_directories(folder, error);
    }
    const HostAnswer answer = co_await callFileAction("reveal", folder, "directory");
    co_return answer.kind == HostAnswer::Kind::yes;
}

} // namespace vantrel
