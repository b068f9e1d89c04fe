#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "utils/owned_task.h"
#include "web/web_transfer_port.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;
class Conversations;
class MessageFileActions;
class MessageStore;
class ReceiveLocations;
class StorageStatistics;

// The state hub's side of the browser transfer: the session's operations for the views, each ending
// in a notification, and every finished upload moved into the receive folder for files and recorded
// as a received message of the conversation "web-transfer", newest first.
class WebTransferGlue {
public:
    struct Parts {
        AppStateServices& services;
        WebTransferPort& session;
        const AppFolders& folders;
        const ReceiveLocations& locations;
        Conversations& conversations;
        MessageStore& store;
        StorageStatistics& statistics;
        MessageFileActions& fileActions;
    };

    explicit WebTransferGlue(Parts parts);

    bool active() const { return m_parts.session.isRunning(); }
    WebTransferSessionPhase phase() const { return m_parts.session.phase(); }
    bool browserConnected() const { return m_parts.session.browserConnected(); }
    std::optional<std::string> url() const { return m_parts.session.sessionUrl(); }
    std::optional<std::string> shortCode() const { return m_parts.session.token(); }
    std::vector<WebTransferSharedFile> sharedFiles() const { return m_parts.session.sharedFiles(); }
    std::vector<WebTransferReceivedFile> receivedFiles() const { return m_parts.session.receivedFiles(); }
    std::optional<WebTransferJoinRequest> pendingJoin() const { return m_parts.session.pendingJoinRequest(); }

    // Creates the application-support folder and starts a session in it; notifies when it started.
    OwnedTask<bool> startSession();
    // Ends the session at once (its connections close) and notifies.
    void stopSession();
    // Only while authorized: the user picks files, each is offered; one notification at the end.
    OwnedTask<> pickSharedFiles();
    void resolveJoin(bool accepted);
    // Opens the file in its application; a host that answers otherwise shows it in the file manager.
    OwnedTask<bool> openReceivedFile(WebTransferReceivedFile file);
    // Shows the file in the file manager; whatever fails, the receive folder is shown instead.
    OwnedTask<bool> revealReceivedFile(WebTransferReceivedFile file);

    // Moves an upload into the receive folder and records its message, without being awaited.
    void recordUploadLater(const WebTransferReceivedFile& file);
    OwnedTask<> recordUpload(WebTransferReceivedFile file);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    Parts m_parts;
    // Last, so it ends first: every coroutine of the glue stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
