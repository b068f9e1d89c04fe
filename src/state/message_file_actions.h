#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "platform/file_actions_client.h"
#include "utils/owned_task.h"

namespace vantrel {

class LocalFileResolver;
class PlatformFolders;
class ReceiveLocations;
class ReceivedFolders;
struct AppStateServices;

// Opens and reveals message files and the receive folder through the host ("tessary/file_actions").
// A received folder is opened as the folder it was unpacked into; whatever the host cannot show falls
// back to revealing the file, then to the receive folder. Each answer is true only when the host said
// it showed something.
class MessageFileActions {
public:
    MessageFileActions(AppStateServices& services, const ReceiveLocations& locations, LocalFileResolver& resolver,
                       ReceivedFolders& folders);
    MessageFileActions(const MessageFileActions&) = delete;
    MessageFileActions& operator=(const MessageFileActions&) = delete;

    OwnedTask<bool> openMessageFile(TransferMessage message);
    OwnedTask<bool> revealMessageFile(TransferMessage message);
    // Shows the common receive folder (created first).
    OwnedTask<bool> openStorageLocation();

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<std::optional<std::string>> messageLocationPath(const TransferMessage& message);
    std::string pathForReveal(const std::string& path) const;

    const FileActionsClient m_fileActions;
    // Where the application's own copies live: a source path there is not the user's.
    const PlatformFolders& m_platformFolders;
    const ReceiveLocations& m_locations;
    LocalFileResolver& m_resolver;
    ReceivedFolders& m_folders;
    // Last, so it ends first: every coroutine of the actions stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
