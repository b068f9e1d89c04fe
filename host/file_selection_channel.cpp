/*
 * Turns each call on the channel into a dialog request and the dialog's outcome into the reply.
 * The handler picks the request and the failure text from the method name, then passes the result
 * sink on to the dialog's callback. There folderReply or filesReply shapes the chosen paths, using
 * hostFileEntry for each entry.
 */
#include "host/file_selection_channel.h"

#include <memory>
#include <string>
#include <utility>

#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "engine/method_channel.h"
#include "host/file_dialogs.h"
#include "host/host_file_entry.h"

namespace vantrel {

namespace {

constexpr std::string_view kPickMethod = "pick";
constexpr std::string_view kPickReceiveDirectoryMethod = "pickReceiveDirectory";
constexpr std::string_view kDirectoryKind = "directory";

bool isFolder(const QString& path) {
    return QFileInfo(path).isDir(); // links followed
}

// One entry for the chosen folder; null when nothing was chosen or it is not a folder.
engine::EncodableValue folderReply(const QStringList& paths) {
    // The emptiness test has to come first, because front() on an empty list is undefined.
    if (paths.isEmpty() || paths.front().isEmpty() || !isFolder(paths.front())) {
        return {};
    }
    return hostFileEntry(paths.front(), true);
}

// A list of at least one entry; null when nothing usable was chosen.
engine::EncodableValue filesReply(const QStringList& paths) {
    engine::EncodableList entries;
    for (const QString& path : paths) {
        // Empty paths are skipped, so "/a.txt" and "" give a list of one entry.
        if (!path.isEmpty()) {
            entries.push_back(hostFileEntry(path, isFolder(path)));
        }
    }
    if (entries.empty()) {
        return {};
    }
    return entries;
}

} // namespace

FileSelectionChannel::FileSelectionChannel(engine::BinaryMessenger& messenger, QWidget& owner,
                                           FileDialogs& dialogs)
    : m_registration(messenger, std::string(kName)) {
    engine::MethodChannel channel(messenger, std::string(kName));
    // The QPointer turns null if the window is destroyed, so a later call passes null to the
    // dialogs, not a dangling pointer.
    channel.setMethodCallHandler([owner = QPointer<QWidget>(&owner),
                                  &dialogs](const engine::MethodCall& call,
                                            std::unique_ptr<engine::MethodResultSink> result) {
        FileDialogRequest request;
        std::string_view failureMessage;
        if (call.method == kPickMethod) {
            const std::string kind = stringArgument(call.arguments, "kind");
            // A missing kind reads as an empty text and so takes the file branch.
            request.pickFolder = kind == kDirectoryKind;
            if (!request.pickFolder) {
                request.filter = fileTypeFilterForKind(kind);
            }
            failureMessage = kFilePickerMessage;
        } else if (call.method == kPickReceiveDirectoryMethod) {
            request.pickFolder = true;
            request.initialFolder = pathArgument(call.arguments, "initialPath");
            failureMessage = kFolderPickerMessage;
        } else {
            result->notImplemented();
            return;
        }
        // Shared, because a captured unique_ptr would make the callback below move-only.
        const std::shared_ptr<engine::MethodResultSink> reply(std::move(result));
        const bool pickFolder = request.pickFolder;
        // Captured by value, since the callback may run after this handler has returned;
        // failureMessage views a constant with static storage, so it stays valid.
        dialogs.show(owner.data(), request, [reply, pickFolder, failureMessage](FileDialogOutcome outcome) {
            if (!outcome) {
                reply->error(std::string(kErrorCode), std::string(failureMessage));
                return;
            }
            reply->success(pickFolder ? folderReply(*outcome) : filesReply(*outcome));
        });
    });
}

} // namespace vantrel
