#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "transfer/chunk_ack_window.h"
#include "transfer/outgoing_transfer.h"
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

// Every regular file below `rootPath` (links and folders themselves skipped, links never followed),
// in the order the file system lists them. A listing that fails part-way is redone by a walk that
// leaves out unreadable sub-folders. Empty when no folder exists there.
std::vector<FolderEntry> enumerateFolderEntries(const std::string& rootPath);
// False for none, an empty path and "content://"; else whether a folder is there (links followed).
bool isDirectoryPath(const std::optional<std::string>& path);

// Sends a folder as one transfer and one message of kind folderZip: "folderStart", per file
// "folderFile" and its chunks (never spanning two files), "folderComplete". Each file is read at
// exactly its enumerated size; a file that changed fails the folder. The folder's job is in the table
// while its send task runs; a cancel, a refusal or a disconnect stops it at its next step.
class FolderSender final {
public:
    // "folder_file_begin" is logged for the first, the last and every 25th file.
    static constexpr std::int64_t kFileBeginLogEvery = 25;

    // `sendChains`: the per-peer chains on which file and folder transfers run one at a time.
    FolderSender(TransferContext& context, OutgoingTransfers& jobs, OutgoingQueue& queue,
                 SerialChain<std::string>& sendChains, ChunkPump& pump, ChunkedTransferTimings timings = {});
    ~FolderSender();
    FolderSender(const FolderSender&) = delete;
    FolderSender& operator=(const FolderSender&) = delete;

    // To a connected peer: records the folder's message at once, then sends it on the peer's send
    // chain. True when the folder was completed.
    QCoro::Task<TransferOutcome> sendFolder(std::string peerId, SelectedTransferFile folder);

private:
    QCoro::Task<TransferOutcome> runSendTask(SelectedTransferFile folder, std::shared_ptr<OutgoingTransfer> job,
                                             std::vector<FolderEntry> entries, DateTime timestamp);
    QCoro::Task<TransferOutcome> sendAnnounced(SelectedTransferFile folder, std::shared_ptr<OutgoingTransfer> job,
                                               std::vector<FolderEntry> entries, DateTime timestamp);
    QCoro::Task<bool> announceStart(const SelectedTransferFile& folder, const OutgoingTransfer& job,
                                    std::int64_t fileCount, DateTime timestamp);
    // The entry's chunks: the failure, or nothing when they all went or the folder was stopped.
    QCoro::Task<std::optional<TransferFailure>> sendEntryChunks(std::shared_ptr<OutgoingTransfer> job,
                                                                FolderEntry entry);
    ChunkAckWindow::Scope scopeFor(const std::shared_ptr<OutgoingTransfer>& job) const;
    QCoro::Task<> finishCompleted(SelectedTransferFile folder, std::string peerId, std::string id);
    void failTask(const OutgoingTransfer& job, TransferFailure failure);
    void setFileStatus(const std::string& peerId, const std::string& id, std::int64_t index, TransferFileStatus status);
    QCoro::Task<> notifyPeerSenderAborted(std::string peerId, std::string id);
    std::string peerPlatformName(const std::string& peerId) const;

    TransferContext& m_context;
    OutgoingTransfers& m_jobs;
    OutgoingQueue& m_queue;
    SerialChain<std::string>& m_sendChains;
    ChunkPump& m_pump;
    ChunkedTransferTimings m_timings;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
