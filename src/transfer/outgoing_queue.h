#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

struct TransferContext;

// The path rules every send operation applies to a picked file (all plain, case-sensitive substring
// tests; "\" and "/" are both accepted as separators).

// Inside the application's "outgoing_queue" staging folder.
bool isQueuedStagingPath(std::string_view path);
// A copy that a file picker of another platform made of a selection ("PellixSelection", ...).
bool isTemporarySelectionPath(std::string_view path);
// Inside another application's container ("/Library/Containers/"), unless `home` itself is inside one
// and the path starts with it.
bool isForeignAppContainerPath(std::string_view path, std::string_view home);
// The user's own path of a selection: originalPath, else path unless that is a temporary selection or
// a staged copy.
std::optional<std::string> resolvedOriginalPath(const SelectedTransferFile& file);
// The path to remember as a message's sourcePath: the user's own path unless application-managed.
std::optional<std::string> persistedSourcePath(const SelectedTransferFile& file);
// The bookmark to remember, only with a persisted source path.
std::optional<std::string> persistedSourceBookmark(const SelectedTransferFile& file);
// The path to read and to store as localPath: path or originalPath when a file exists there (in that
// order; content URIs and foreign containers skipped), else the first non-empty of them.
std::string readableOutgoingLocalPath(const SelectedTransferFile& file);

// The offline queue: files and folders for a peer that cannot be reached are staged in the
// "outgoing_queue" folder and recorded as queued outgoing messages (persisted with the message store);
// when the peer connects they are sent one after the other as new messages. Also the failed-message
// fallback of every send operation and the clean-up of the application's working copies.
class OutgoingQueue {
public:
    using SendFile =
        std::function<QCoro::Task<bool>(std::string peerId, SelectedTransferFile file, TransferKind kind)>;

    explicit OutgoingQueue(TransferContext& context);
    ~OutgoingQueue();
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    // The send operation the drain uses (SendOperations::sendFile); set by TransferEngine once both
    // exist. Without it a drain sends nothing.
    void setSendFile(SendFile sendFile) { m_sendFile = std::move(sendFile); }

    std::string outgoingQueueDirectory() const;

    // Stages the item and records it as queued: the message `existingMessageId` is converted when it
    // is in the peer's conversation, else a new queued message is recorded. True when queued; false
    // (with a failed message recorded) when staging failed. Starts a drain when the peer is connected.
    QCoro::Task<bool> queueOutgoingFile(std::string peerId, SelectedTransferFile file,
                                        std::optional<TransferKind> kind,
                                        std::optional<std::string> existingMessageId = std::nullopt);
    // A copy of the selection in the staging folder under a unique name (a temporary selection is
    // moved instead); a path already staged is returned as is. Nothing when the source is missing or
    // any step fails.
    QCoro::Task<std::optional<SelectedTransferFile>> stageOutgoingSelection(SelectedTransferFile file);
    // Removes a temporary selection under the temporary folder (and its emptied selection parent).
    // True when the path qualified, also when removing failed.
    QCoro::Task<bool> cleanupTemporarySelection(std::string path);
    // Sends the peer's queued messages in list order while the peer stays reachable; one drain per
    // peer at a time (a second start returns at once).
    QCoro::Task<> drainQueuedTransfers(std::string peerId);
    // Marks the message `existingMessageId` failed, or records a new failed message for the file;
    // starts a save, notifies, and answers false.
    bool addFailedFileMessage(const std::string& peerId, const SelectedTransferFile& file, TransferKind kind,
                              std::optional<std::string> existingMessageId = std::nullopt);
    // The lasting path of a sent folder: a temporary selection is moved into "outgoing_folders".
    QCoro::Task<std::optional<std::string>> retainOutgoingFolderSelection(std::string path, std::string name);
    // After a successful send: removes the application's working copy of a selection whose original
    // lies elsewhere (a temporary selection or a staged copy). A user's own file is never touched.
    QCoro::Task<> cleanupOutgoingWorkingCopy(SelectedTransferFile file);

private:
    QCoro::Task<> runDrain(std::string peerId);

    TransferContext& m_context;
    SendFile m_sendFile;
    std::set<std::string> m_drainingPeers;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
