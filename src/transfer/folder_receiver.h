#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "localization/text_lookup.h"
#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/incoming_transfer.h"
#include "utils/owned_task.h"

namespace vantrel {

class IncomingChunkHandler;
class IncomingDispatch;
class PlatformFolders;
class ReceiveLocations;
class TransferActivity;
class TransferDebugLog;
struct TransferRecords;

// "/"-split; empty, "." and ".." segments dropped; each segment made safe (safeFileName); joined with
// "/". Nothing when no segment is left.
std::optional<std::string> sanitizeRelativePath(std::string_view path);

// Rebuilds incoming folders in a staging folder under the application-support folder and, at the
// end, moves them into the received-folders directory (or keeps them staged for the user's
// confirmation, or deletes them on failure). Every handler runs on the folder chain of its key.
// The receiver refuses what was not announced: more files than the file count, more bytes than the
// total, or more bytes than a file's announced size. Each folder is a folder job in the table of
// incoming jobs; a start the table has no room for is refused with "receiveFailed" and leaves neither a
// staging folder nor a message.
class FolderReceiver final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        TransferDebugLog& log;
        PlatformFolders& platformFolders;
        const ReceiveLocations& receiveLocations;
        TextLookup texts;
        TransferActivity& activity;
    };

    static constexpr std::string_view kStagingFolderName = "incoming_folders";

    FolderReceiver(Parts parts, IncomingTransfers& jobs, IncomingDispatch& dispatch,
                   IncomingChunkHandler& chunks);
    ~FolderReceiver();
    FolderReceiver(const FolderReceiver&) = delete;
    FolderReceiver& operator=(const FolderReceiver&) = delete;

    // Whether "fileChunk" packets of this transfer belong to a folder: one that is live, or one that
    // ended lately (a failure or cancel), whose chunks still in flight are dropped here.
    bool ownsFolderChunks(const std::string& peerId, const std::string& transferId) const;
    // Each step runs on the folder chain of its transfer key.
    OwnedTask<> startIncomingFolderTransfer(std::string peerId, FileTransferEvent event);
    OwnedTask<> appendIncomingFolderFile(std::string peerId, FileTransferEvent event);
    OwnedTask<> appendIncomingFolderChunk(std::string peerId, FileTransferEvent event);
    OwnedTask<> completeIncomingFolderTransfer(std::string peerId, FileTransferEvent event);

    // Finishing a pending incoming folder, or a pending chunked file, that the user accepts.
    QCoro::Task<TransferMessage> finalizePendingIncomingFolder(TransferMessage message);
    QCoro::Task<TransferMessage> finalizePendingLocalMessageFile(TransferMessage message);

    std::string folderStagingDirectory() const;
    // Removes the folders of the staging root that no message refers to: what transfers left behind
    // when the application ended in their middle. Run at start-up, before any transfer can begin, and
    // only after a load that read the message store whole or found none (never after one that set it
    // aside). Nothing outside the staging root is touched.
    void sweepStrayStagingFolders();
    // Moves a finished folder into the received-folders directory under a unique name: the new path.
    QCoro::Task<std::optional<std::string>> finalizeIncomingFolder(std::string staging, std::string name);

    // For cancels, refusals and disconnects.
    // Job removed from the table, its file closed and its staging folder deleted; the message is not touched.
    void discardIncomingFolderTransfer(const std::string& transferKey);
    // Fails the folder for `reason` (the transfer log's); the user is told `shown`, or what the log
    // reason says when the caller gives none.
    OwnedTask<> failIncomingFolderTransfer(std::string peerId, std::string transferId, std::string reason,
                                           bool notifyPeer = true,
                                           std::optional<TransferFailureReason> shown = std::nullopt);
    // For a job already taken from the table.
    OwnedTask<> markIncomingFolderTransferFailed(std::shared_ptr<IncomingTransfer> job, std::string reason,
                                                 bool notifyPeer = true,
                                                 std::optional<TransferFailureReason> shown = std::nullopt);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<> finishStoredChange();
    void rememberEnded(const std::string& transferKey);

    Parts m_parts;
    IncomingTransfers& m_jobs;
    IncomingDispatch& m_dispatch;
    IncomingChunkHandler& m_chunks;
    // Keys of folders that failed or were cancelled lately, oldest first: their chunks still in flight
    // are dropped here instead of being taken for a file. Bounded, since a peer chooses the ids.
    std::deque<std::string> m_endedKeys;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
