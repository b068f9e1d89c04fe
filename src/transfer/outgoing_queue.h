#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localization/text_lookup.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class AppFolders;
class Clock;
class MediaPreviews;
class OutgoingIds;
class PlatformFolders;
struct TransferRecords;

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
// the send operations send them when the peer connects. Also the failed-message fallback of every
// sender and what follows a send: preview paths and the clean-up of the application's working copies.
class OutgoingQueue {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        Clock& clock;
        PlatformFolders& platformFolders;
        const AppFolders& folders;
        OutgoingIds& ids;
        MediaPreviews& previews;
        TextLookup texts;
    };

    explicit OutgoingQueue(Parts parts);
    ~OutgoingQueue();
    OutgoingQueue(const OutgoingQueue&) = delete;
    OutgoingQueue& operator=(const OutgoingQueue&) = delete;

    std::string outgoingQueueDirectory() const;

    // Stages the item and records it as queued: the message `existingMessageId` is converted when it
    // is in the peer's conversation, else a new queued message is recorded. True when queued; false
    // (with a failed message recorded) when staging failed, and false with nothing queued or recorded
    // when the send was withdrawn before it could be queued: the message `existingMessageId` cancelled
    // or deleted, or the conversation deleted since the send began (its deletion count is no longer
    // `deletionsAtStart`, Conversations::deletionCount read then).
    OwnedTask<bool> queueOutgoingFile(std::string peerId, SelectedTransferFile file,
                                      std::optional<TransferKind> kind, std::uint64_t deletionsAtStart,
                                      std::optional<std::string> existingMessageId = std::nullopt);
    // A copy of the selection in the staging folder under a unique name (a temporary selection is
    // moved instead); a path already staged is returned as is. Nothing when the source is missing or
    // any step fails.
    OwnedTask<std::optional<SelectedTransferFile>> stageOutgoingSelection(SelectedTransferFile file);
    // Removes a temporary selection under the temporary folder (and its emptied selection parent).
    // True when the path qualified, also when removing failed.
    OwnedTask<bool> cleanupTemporarySelection(std::string path);
    // What the drain sends next: a queued item, its message record removed (it is sent as a new one).
    struct Taken {
        SelectedTransferFile file;
        TransferKind kind = TransferKind::file;
    };
    bool hasQueued(const std::string& peerId) const;
    // Whether a queued message of the peer has this path (an item re-queued after a failed send).
    bool isQueuedPath(const std::string& peerId, const std::string& path) const;
    // The first queued message of the peer whose file or folder is still there (messages whose file
    // is gone are marked failed on the way); nothing when none is left.
    OwnedTask<std::optional<Taken>> takeNextQueued(std::string peerId);
    // Marks the message `existingMessageId` failed (a cancelled one stays cancelled), or records a new
    // failed message for the file; starts a save, notifies, and answers false.
    bool addFailedFileMessage(const std::string& peerId, const SelectedTransferFile& file, TransferKind kind,
                              std::optional<std::string> existingMessageId = std::nullopt);
    // The lasting path of a sent folder: a temporary selection is moved into "outgoing_folders".
    OwnedTask<std::optional<std::string>> retainOutgoingFolderSelection(std::string path, std::string name);
    // After a successful send: removes the application's working copy of a selection whose original
    // lies elsewhere (a temporary selection or a staged copy). A user's own file is never touched.
    OwnedTask<> cleanupOutgoingWorkingCopy(SelectedTransferFile file);
    // After a send: an image (the message's, or its attachment at `attachmentIndex`) points at its preview
    // copy (and its working copy goes), a video at the sent path; other kinds have their working copy
    // removed. Never fails.
    OwnedTask<> finalizeOutgoingMediaAfterSend(TransferMessage message, SelectedTransferFile file,
                                               std::optional<std::size_t> attachmentIndex = std::nullopt);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    const TransferMessage* firstQueued(const std::string& peerId) const;
    void applyOutgoingPreviewPath(const TransferMessage& message, const std::string& path,
                                  std::optional<std::size_t> attachmentIndex);

    Parts m_parts;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

// Same length and, position by position, equal name, bytes, payload and local path.
bool sameAttachments(const std::vector<TransferAttachment>& a, const std::vector<TransferAttachment>& b);

} // namespace vantrel
