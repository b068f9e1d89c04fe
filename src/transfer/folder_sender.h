#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/transfer_outcome.h"
#include "utils/serial_chain.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class OutgoingQueue;
struct TransferContext;

// One file of a folder to send.
struct FolderEntry {
    std::string path;         // absolute path
    std::string relativePath; // inside the folder, segments joined with "/"
    std::int64_t bytes = 0;   // length when the folder was enumerated
};

// The live state of one outgoing folder. Chunk indexes and offsets run over the whole folder.
struct OutgoingFolderTransfer {
    std::string peerId;
    std::string id; // the transfer id, equal to the message id
    std::int64_t totalBytes = 0;
    OutgoingChunks chunks;
    std::int64_t fileIndex = -1; // -1 before the first file
    // Set by a cancel, a refusing decision or a disconnect; the send task stops at its next step.
    bool cancelled = false;
    bool refused = false; // by the peer (then `cancelled` too)
};

// Every regular file below `rootPath` (links and folders themselves skipped, links never followed),
// in the order the file system lists them. A listing that fails part-way is redone by a walk that
// leaves out unreadable sub-folders. Empty when no folder exists there.
std::vector<FolderEntry> enumerateFolderEntries(const std::string& rootPath);
// False for none, an empty path and "content://"; else whether a folder is there (links followed).
bool isDirectoryPath(const std::optional<std::string>& path);

// Sends a folder as one transfer and one message of kind folderZip: "folderStart", per file
// "folderFile" and its chunks (never spanning two files), "folderComplete". Each file is read at
// exactly its enumerated size; a file that changed fails the folder.
class FolderSender final {
public:
    // "folder_file_begin" is logged for the first, the last and every 25th file.
    static constexpr std::int64_t kFileBeginLogEvery = 25;

    // `sendChains`: the per-peer chains on which file and folder transfers run one at a time.
    FolderSender(TransferContext& context, OutgoingQueue& queue, SerialChain<std::string>& sendChains, ChunkPump& pump,
                 ChunkedTransferTimings timings = {});
    ~FolderSender();
    FolderSender(const FolderSender&) = delete;
    FolderSender& operator=(const FolderSender&) = delete;

    // To a connected peer: records the folder's message at once, then sends it on the peer's send
    // chain. True when the folder was completed.
    QCoro::Task<TransferOutcome> sendFolder(std::string peerId, SelectedTransferFile folder);
    // A "fileChunkAck" for one of the peer's folders (the chunked sender hands on those it has no
    // record for): true when a chunk awaited it.
    bool acknowledgeFolderChunk(const std::string& peerId, const FileTransferEvent& event);

    // Cancel, refusal and disconnect: `cancelled` set and acknowledgement waiters released. Its
    // `sentBytes`; nothing without a record.
    std::optional<std::int64_t> flagCancelled(const std::string& transferId);
    // The peer refused the folder: cancelled as above, and the send ends as refused.
    void flagRefused(const std::string& transferId);
    // The live records of a peer (they stay in the map until their task ends).
    std::vector<std::shared_ptr<OutgoingFolderTransfer>> recordsOf(const std::string& peerId) const;
    const OutgoingFolderTransfer* record(const std::string& transferId) const;

private:
    QCoro::Task<TransferOutcome> runSendTask(SelectedTransferFile folder, std::shared_ptr<OutgoingFolderTransfer> record,
                                             std::vector<FolderEntry> entries, DateTime timestamp);
    QCoro::Task<TransferOutcome> sendAnnounced(SelectedTransferFile folder,
                                               std::shared_ptr<OutgoingFolderTransfer> record,
                                               std::vector<FolderEntry> entries, DateTime timestamp);
    static TransferOutcome stoppedOutcome(const OutgoingFolderTransfer& record);
    QCoro::Task<bool> announceStart(const SelectedTransferFile& folder, const OutgoingFolderTransfer& record,
                                    std::int64_t fileCount, DateTime timestamp);
    // The entry's chunks: the failure, or nothing when they all went or the folder was cancelled.
    QCoro::Task<std::optional<TransferFailure>> sendEntryChunks(std::shared_ptr<OutgoingFolderTransfer> record,
                                                                FolderEntry entry);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingFolderTransfer>& record) const;
    QCoro::Task<> finishCompleted(SelectedTransferFile folder, std::string peerId, std::string id);
    void failTask(const OutgoingFolderTransfer& record, TransferFailure failure);
    void setFileStatus(const std::string& peerId, const std::string& id, std::int64_t index, TransferFileStatus status);
    QCoro::Task<> notifyPeerSenderAborted(std::string peerId, std::string id);
    std::string peerPlatformName(const std::string& peerId) const;

    TransferContext& m_context;
    OutgoingQueue& m_queue;
    SerialChain<std::string>& m_sendChains;
    ChunkPump& m_pump;
    ChunkedTransferTimings m_timings;
    std::unordered_map<std::string, std::shared_ptr<OutgoingFolderTransfer>> m_outgoing;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
