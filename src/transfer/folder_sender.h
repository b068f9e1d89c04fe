#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/transfer_records.h"
#include "transfer/chunk_source.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/transfer_outcome.h"
#include "utils/owned_task.h"
#include "utils/serial_chain.h"

namespace vantrel {

class Clock;
class ConnectionManager;
class Conversations;
class OutgoingIds;
class OutgoingQueue;
class PeerDirectory;
class PeerLink;
class SendLoop;
class StateChanges;
class TransferActivity;
class TransferDebugLog;
struct TransferRecords;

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

// The files of a folder as the chunks of its transfer: before its chunks, each file is announced with
// "folderFile" and its record in the folder's message becomes transferring, then completed once all
// of it went.
class FolderEntriesSource final : public ChunkSource {
public:
    // "folder_file_begin" is logged for the first, the last and every 25th file.
    static constexpr std::int64_t kFileBeginLogEvery = 25;

    // What the source tells about the folder's files.
    struct Parts {
        PeerLink& link;
        Conversations& conversations;
        TransferDebugLog& log;
        // Where a file's changed record is announced to the views.
        StateChanges& changes;
        // The owner's lifetime: once it ended, a file announced meanwhile changes nothing more.
        TaskLifetime::Guard alive;
    };

    FolderEntriesSource(Parts parts, const OutgoingTransfer& job, const std::vector<FolderEntry>& entries);

    std::size_t entryCount() const override { return m_entries.size(); }
    const Entry& entry(std::size_t index) const override { return m_entries[index]; }
    QCoro::Task<std::optional<TransferFailure>> enterEntry(std::size_t index) override;
    void entrySent(std::size_t index) override;
    void entryStopped(std::size_t index) override;
    // Whether the folder stopped inside a file's chunks (rather than between files or at its end).
    bool stoppedInsideFile() const { return m_stoppedInsideFile; }
    // The record of the file at `index` (none below 0) takes `status`.
    void markFile(std::int64_t index, TransferFileStatus status);
    // The file entered and not sent whole, if any, takes `status`: the folder stopped under way.
    void markUnfinishedFile(TransferFileStatus status);

private:
    // Bound to the owner's lifetime (`alive`).
    OwnedTask<std::optional<TransferFailure>> announceEntry(TaskLifetime::Guard alive, std::size_t index);

    Parts m_parts;
    const OutgoingTransfer& m_job;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_relativePaths;
    std::optional<std::size_t> m_current; // entered and not yet sent whole
    bool m_stoppedInsideFile = false;
};

// Sends a folder as one transfer and one message of kind folderZip: "folderStart", per file
// "folderFile" and its chunks (never spanning two files), "folderComplete". Each file is read at
// exactly its enumerated size; a file that changed fails the folder. The folder's job is in the table
// while its send task runs; a cancel, a refusal or a disconnect stops it at its next step.
class FolderSender final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        ConnectionManager& connections;
        Clock& clock;
        TransferDebugLog& log;
        OutgoingIds& ids;
        const PeerDirectory& peers;
        TransferActivity& activity;
    };

    // `sendChains`: the per-peer chains on which file and folder transfers run one at a time.
    FolderSender(Parts parts, OutgoingTransfers& jobs, OutgoingQueue& queue,
                 SerialChain<std::string>& sendChains, SendLoop& loop);
    ~FolderSender();
    FolderSender(const FolderSender&) = delete;
    FolderSender& operator=(const FolderSender&) = delete;

    // To a connected peer: records the folder's message at once, then sends it on the peer's send
    // chain. True when the folder was completed.
    OwnedTask<TransferOutcome> sendFolder(std::string peerId, SelectedTransferFile folder);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<TransferOutcome> runSendTask(SelectedTransferFile folder, std::shared_ptr<OutgoingTransfer> job,
                                           std::vector<FolderEntry> entries, DateTime timestamp);
    // "folderStart" with its retries, none once `stopped` holds.
    OwnedTask<bool> announceStart(SelectedTransferFile folder, std::shared_ptr<OutgoingTransfer> job,
                                  std::int64_t fileCount, DateTime timestamp, std::function<bool()> stopped);
    OwnedTask<> finishCompleted(SelectedTransferFile folder, std::string peerId, std::string id);
    // "folder_fail" with the job's counters.
    void logFailure(const OutgoingTransfer& job, std::string_view error);
    std::string peerPlatformName(const std::string& peerId) const;

    Parts m_parts;
    OutgoingTransfers& m_jobs;
    OutgoingQueue& m_queue;
    SerialChain<std::string>& m_sendChains;
    SendLoop& m_loop;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
