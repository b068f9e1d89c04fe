#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/chunk_sink.h"
#include "utils/date_time.h"
#include "utils/task_lifetime.h"

class QFile;

namespace vantrel {

class IncomingDispatch;
struct TransferContext;

// The live state of one incoming folder, under the transfer key "<peer>::<id>". Changed in place.
struct IncomingFolderTransfer {
    IncomingFolderTransfer(std::string peerId, std::string transferId, std::string folderName, std::int64_t totalBytes,
                           std::int64_t fileCount, std::string stagingDirectory, DateTime timestamp);
    ~IncomingFolderTransfer();

    std::string peerId;
    std::string transferId;
    std::string folderName; // "/", "\" and ":" replaced by "_"
    std::int64_t totalBytes = 0;
    std::int64_t fileCount = 0; // announced; more files are refused
    std::string stagingDirectory;
    DateTime timestamp;
    std::unique_ptr<QFile> currentSink; // none between files
    std::int64_t currentFileBytes = 0;
    std::int64_t currentFileReceived = 0;
    std::optional<std::string> currentRelativePath;
    std::vector<TransferFileRecord> files;
    std::int64_t announcedFiles = 0; // "folderFile" packets taken; never above fileCount
    std::int64_t announcedBytes = 0; // sum of the announced file sizes; never above totalBytes
    std::int64_t receivedBytes = 0;  // over the whole folder: the next expected offset
    std::int64_t nextChunkIndex = 0;
    ReceiverFlushCadence flushes;
    // Set by a cancel or a refusal: further "folderFile" packets are ignored.
    bool cancelled = false;

    // Flushes and closes the current file (errors ignored); no current file afterwards.
    void closeSink();
};

// "/"-split; empty, "." and ".." segments dropped; each segment made safe (safeFileName); joined with
// "/". Nothing when no segment is left.
std::optional<std::string> sanitizeRelativePath(std::string_view path);

// Rebuilds incoming folders in a staging folder under the application-support folder and, at the
// end, moves them into the received-folders directory (or keeps them staged for the user's
// confirmation, or deletes them on failure). Every handler runs on the folder chain of its key.
// The receiver refuses what was not announced: more files than the file count, more bytes than the
// total, or more bytes than a file's announced size.
class FolderReceiver final {
public:
    static constexpr std::string_view kStagingFolderName = "incoming_folders";

    FolderReceiver(TransferContext& context, IncomingDispatch& dispatch);
    ~FolderReceiver();
    FolderReceiver(const FolderReceiver&) = delete;
    FolderReceiver& operator=(const FolderReceiver&) = delete;

    // Whether a live incoming folder record exists under the transfer key.
    bool hasIncomingFolder(const std::string& transferKey) const;
    // Whether "fileChunk" packets of this transfer belong to a folder: one that is live, or one that
    // ended lately (a failure or cancel), whose chunks still in flight are dropped here.
    bool ownsFolderChunks(const std::string& peerId, const std::string& transferId) const;
    // Each step runs on the folder chain of its transfer key.
    QCoro::Task<> startIncomingFolderTransfer(std::string peerId, FileTransferEvent event);
    QCoro::Task<> appendIncomingFolderFile(std::string peerId, FileTransferEvent event);
    QCoro::Task<> appendIncomingFolderChunk(std::string peerId, FileTransferEvent event);
    QCoro::Task<> completeIncomingFolderTransfer(std::string peerId, FileTransferEvent event);

    // Finishing a pending incoming folder, or a pending chunked file, that the user accepts.
    QCoro::Task<TransferMessage> finalizePendingIncomingFolder(TransferMessage message);
    QCoro::Task<TransferMessage> finalizePendingLocalMessageFile(TransferMessage message);

    std::string folderStagingDirectory() const;
    // Moves a finished folder into the received-folders directory under a unique name: the new path.
    QCoro::Task<std::optional<std::string>> finalizeIncomingFolder(std::string staging, std::string name);

    // For cancels, refusals and disconnects.
    std::shared_ptr<IncomingFolderTransfer> record(const std::string& transferKey) const;
    std::vector<std::string> keysOf(const std::string& peerId) const;
    // Removed from the map (nothing when absent).
    std::shared_ptr<IncomingFolderTransfer> takeRecord(const std::string& transferKey);
    // Record removed, its file closed and its staging folder deleted; the message is not touched.
    void discardIncomingFolderTransfer(const std::string& transferKey);
    QCoro::Task<> failIncomingFolderTransfer(std::string peerId, std::string transferId, std::string reason,
                                             bool notifyPeer = true);
    QCoro::Task<> markIncomingFolderTransferFailed(std::shared_ptr<IncomingFolderTransfer> record, std::string reason,
                                                   bool notifyPeer = true);

private:
    void markFileStatus(IncomingFolderTransfer& record, const std::string& relativePath, TransferFileStatus status,
                        std::optional<std::int64_t> bytes = std::nullopt);
    TransferMessage folderMessage(const IncomingFolderTransfer& record, TransferStatus status) const;
    // Opens the announced file; the failure reason, or nothing.
    std::optional<std::string> openAnnouncedFile(IncomingFolderTransfer& record, const std::string& relativePath,
                                                 std::int64_t bytes);
    QCoro::Task<> finishStoredChange();
    void rememberEnded(const std::string& transferKey);

    TransferContext& m_context;
    IncomingDispatch& m_dispatch;
    std::unordered_map<std::string, std::shared_ptr<IncomingFolderTransfer>> m_incoming;
    ChunkSink m_sink;
    // Keys of folders that failed or were cancelled lately, oldest first: their chunks still in flight
    // are dropped here instead of being taken for a file. Bounded, since a peer chooses the ids.
    std::deque<std::string> m_endedKeys;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
