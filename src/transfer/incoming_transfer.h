#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/transfer_records.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_bounds.h"
#include "utils/clock.h"
#include "utils/date_time.h"

class QFile;

namespace vantrel {

class Conversations;
struct TransferRecords;

// The job of one incoming transfer: a single file a peer sends in chunks, or a whole folder. It owns
// the file (or the folder's current file) being written, the offsets, the flush cadence, whether the
// sender paused or the transfer was cancelled here, and the updates of its message record. The
// receivers run the wire steps ("fileStart", "folderFile", chunks, the completion) on it; nobody else
// writes its state.
class IncomingTransfer {
public:
    enum class Kind { file, folder };

    // What a chunk or a completion for a transfer of this kind without a live job gets. A file's
    // sender is refused ("receiveFailed") while our message of it is unfinished, so a sender that
    // missed the end stops; a folder's packets are dropped, since they are the chunks still in flight
    // after the folder ended and its sender heard that once.
    enum class OrphanRule { refuseWhileUnfinished, drop };
    static constexpr OrphanRule orphanRule(Kind kind) {
        return kind == Kind::file ? OrphanRule::refuseWhileUnfinished : OrphanRule::drop;
    }

    // A file written at `path` through `sink` (open for appending); `receivedBytes` are on disk already.
    static std::shared_ptr<IncomingTransfer> forFile(std::string peerId, std::string transferId,
                                                     TransferKind messageKind, std::string fileName,
                                                     std::int64_t totalBytes, std::string path,
                                                     std::unique_ptr<QFile> sink, DateTime timestamp,
                                                     std::int64_t receivedBytes = 0);
    // A folder rebuilt in `stagingDirectory`; `folderName` is already made safe.
    static std::shared_ptr<IncomingTransfer> forFolder(std::string peerId, std::string transferId,
                                                       std::string folderName, std::int64_t totalBytes,
                                                       std::int64_t fileCount, std::string stagingDirectory,
                                                       DateTime timestamp);
    ~IncomingTransfer();
    IncomingTransfer(const IncomingTransfer&) = delete;
    IncomingTransfer& operator=(const IncomingTransfer&) = delete;

    const std::string& peerId() const { return m_peerId; }
    const std::string& transferId() const { return m_transferId; }
    Kind kind() const { return m_kind; }
    std::int64_t totalBytes() const { return m_totalBytes; }
    // Bytes written over the whole transfer: the offset the next chunk must have.
    std::int64_t receivedBytes() const { return m_receivedBytes; }
    std::int64_t nextChunkIndex() const { return m_nextChunkIndex; }
    // A file's name as the sender gave it; a folder's safe name.
    const std::string& name() const { return m_name; }
    // The file being written, or the folder's staging folder.
    const std::string& path() const { return m_path; }
    TransferKind messageKind() const { return m_messageKind; }

    // ---- Chunks.
    enum class Write { written, offsetMismatch, noFile, overflow, invalidPayload, writeFailed };
    struct WriteResult {
        Write result = Write::written;
        // Written, and the file is due for a flush (every kReceiverFlushEvery-th chunk, a file's end).
        bool flushDue = false;
    };
    // Writes the chunk at `offset` into the file (a folder's current file) through `sink`: only at the
    // expected offset, and never past the size announced for the file. On `written` the job counts it.
    WriteResult writeChunk(ChunkSink& sink, std::int64_t chunkIndex, std::int64_t offset,
                           std::string_view payloadBase64);
    // The file the chunks are written to, for logs: a file's name, a folder's current file (empty
    // between files); its bytes written and announced.
    std::string chunkFileName() const;
    std::int64_t chunkFileReceived() const;
    std::int64_t chunkFileBytes() const;
    // The folder a failed write asks about: a file's receive folder, a folder's staging folder.
    std::string writeFolder() const;
    // Hands the written bytes of the open file to the system: false when that failed. Nothing to do
    // once the file was closed (by a cancel meanwhile, or between a folder's files).
    bool flushFile();
    // The error of the open file, for logs.
    std::string fileError() const;
    // Flushes and closes the open file; nothing is open afterwards.
    void closeFile();

    // ---- Pause (a file) and cancel.
    // The sender paused: a "fileComplete" now waits for a chunk or a resume.
    void pause() { m_paused = true; }
    // The user paused here: the transfer shows paused until a resume or a cancel. Chunks the sender
    // sent before it heard of the pause are still written and acknowledged, and change nothing of that.
    void holdHere() { m_heldHere = true; }
    bool isHeldHere() const { return m_heldHere; }
    // A chunk came: the sender's pause is over. True when the transfer goes on receiving (it was paused
    // by the sender, and nothing holds it here).
    bool continueWithChunk();
    // A resume from either side: neither pause holds any more.
    void resume();
    bool isPaused() const { return m_paused; }
    // A cancel or a refusal: a folder takes no further "folderFile", and a failure that follows does
    // not replace the record the cancel left.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // ---- A folder's files.
    std::int64_t fileCount() const { return m_fileCount; }
    const std::vector<TransferFileRecord>& files() const { return m_files; }
    // The file being received, none between files.
    const std::optional<std::string>& currentFile() const { return m_currentFile; }
    std::int64_t currentFileBytes() const { return m_currentFileBytes; }
    std::int64_t currentFileReceived() const { return m_currentFileReceived; }
    bool isCurrentFileComplete() const { return m_currentFileReceived == m_currentFileBytes; }
    // The previous file was received whole (or there was none): its file is closed and it is marked
    // completed. False when it still misses bytes.
    bool finishCurrentFile(const TransferRecords& records);
    // Opens the next announced file (a path already made safe) of `bytes`: the reason it is refused
    // (more files than the count, more bytes than the folder's rest, a path or a file that fails), or
    // nothing. An empty file is complete at once.
    std::optional<std::string> openFile(const TransferRecords& records, const std::string& relativePath,
                                        std::int64_t bytes);
    // The files neither completed nor failed take `status` (in the job; its message is the caller's).
    void markUnfinishedFiles(TransferFileStatus status);
    // At the folder's end: the current and every transferring file completed.
    void completeFiles(const TransferRecords& records);

    // ---- The message record.
    // The transfer's message in `status` with the bytes received (and a folder's files).
    TransferMessage message(TransferStatus status) const;
    void recordProgress(Conversations& conversations) const;
    void recordStatus(Conversations& conversations, TransferStatus status) const;

private:
    IncomingTransfer(Kind kind, std::string peerId, std::string transferId, std::int64_t totalBytes,
                     DateTime timestamp);
    void markFileStatus(const TransferRecords& records, const std::string& relativePath, TransferFileStatus status,
                        std::optional<std::int64_t> bytes = std::nullopt);

    Kind m_kind;
    std::string m_peerId;
    std::string m_transferId;
    std::int64_t m_totalBytes = 0;
    DateTime m_timestamp;
    std::string m_name;
    std::string m_path;
    TransferKind m_messageKind = TransferKind::file;
    std::int64_t m_receivedBytes = 0;
    std::int64_t m_nextChunkIndex = 0;
    ReceiverFlushCadence m_flushes;
    bool m_paused = false;
    bool m_heldHere = false;
    bool m_cancelled = false;
    // Open for writing: a file's for the whole transfer, a folder's for its current file only.
    std::unique_ptr<QFile> m_sink;
    std::int64_t m_fileCount = 0; // announced; more files are refused
    std::vector<TransferFileRecord> m_files;
    std::optional<std::string> m_currentFile;
    std::int64_t m_currentFileBytes = 0;
    std::int64_t m_currentFileReceived = 0;
    std::int64_t m_announcedFiles = 0; // "folderFile" packets taken; never above the count
    std::int64_t m_announcedBytes = 0; // the announced file sizes; never above the total
};

// The live incoming jobs by transfer key ("<peer>::<id>") and kind, owned by the engine. A peer's file
// and folder packets name their transfers apart, so a file and a folder under one key are two jobs.
//
// Every job holds a file open (a folder its current file) until it ends, and its key is chosen by the
// peer: how many jobs one peer, one remote address and all peers together may hold is bounded, and
// what one source holds gives way first. At the bound of an address, a peer of it holding little
// takes the place of the least recently active job of the peer of that address holding most; at the
// bound of all, an address holding little takes the place of the least recently active job of the
// address holding most. "Little" means that with the new job it still holds fewer than the biggest
// holder, so a holder with one transfer under way never loses it and two holders never take turns. A
// job still receiving that has received nothing for longer than a sender waits for an
// acknowledgement has no sender left and goes too. A job let go is handed to the receiver of its kind,
// which ends it failed (a file resumable from what it holds). A start refused at a bound is refused by
// its receiver before it makes anything; a job that ends frees its place.
class IncomingTransfers {
public:
    using Kind = IncomingTransfer::Kind;

    using Limits = IncomingJobLimits;
    static constexpr std::size_t kMaxJobsPerPeer = Limits{}.perPeer;

    // Why a job was let go.
    enum class LetGo { evicted, stalled };
    // Ends a job the table let go (it is no longer in the table); set by the receiver of each kind.
    using LetGoHandler = std::function<void(std::shared_ptr<IncomingTransfer> job, LetGo why)>;
    // The source (sourceOfAddress) of a peer's connection now (empty when unknown).
    using AddressOf = std::function<std::string(const std::string& peerId)>;

    IncomingTransfers(Clock& clock, AddressOf addressOf, Limits limits = {});
    ~IncomingTransfers();
    IncomingTransfers(const IncomingTransfers&) = delete;
    IncomingTransfers& operator=(const IncomingTransfers&) = delete;

    // The receiver of `kind` ends the jobs let go of that kind; nothing (a null handler) while it is gone.
    void setLetGoHandler(Kind kind, LetGoHandler handler);

    std::shared_ptr<IncomingTransfer> find(const std::string& key, Kind kind) const;
    // Whether another job holds the ended job's transfer now: the peer came back and resumed or
    // started it again while the end was being saved.
    bool isReopened(const IncomingTransfer& ended) const;
    // Whether a new job of `kind` for the peer's transfer can be taken now, perhaps in the place of a
    // job of a bigger holder at a bound of an address or of all (which add lets go): why not, as the
    // transfer log names it ("peer_job_limit", "address_job_limit", "job_limit"), or nothing when it
    // can. Nothing is let go yet, so a start that fails afterwards (its file cannot be made) costs
    // nobody's job. A job it would replace (the same transfer and kind) frees its place for it.
    std::optional<std::string_view> refusalOfNewJob(const std::string& peerId, const std::string& transferId,
                                                    Kind kind);
    // Replaces the job of its kind under its key, letting go of the jobs whose places it takes. Whoever
    // makes a new job asks refusalOfNewJob first, with nothing awaited in between.
    void add(std::shared_ptr<IncomingTransfer> job);
    // Something of the job's transfer arrived (a chunk written, a folder's next file): its silence starts
    // over.
    void noteActivity(const IncomingTransfer& job);
    // Removes and returns the job (nothing when absent).
    std::shared_ptr<IncomingTransfer> take(const std::string& key, Kind kind);
    // The jobs of `kind` of a peer.
    std::vector<std::shared_ptr<IncomingTransfer>> of(const std::string& peerId, Kind kind) const;
    // Removes every job of `kind`, returning them.
    std::vector<std::shared_ptr<IncomingTransfer>> takeAll(Kind kind);
    // For an engine that stops: no job is let go from now on (the stall sweep ends for good), so nothing
    // changes a record or a staging folder after the stop.
    void stopLettingGo();

private:
    struct Entry {
        std::shared_ptr<IncomingTransfer> job;
        // Where its peer is connected from: the job counts for that address.
        std::string address;
        std::int64_t lastActiveMs = 0;
    };
    using Entries = std::map<std::pair<std::string, Kind>, Entry>;
    // A new job's room: why it is refused, or the jobs whose places it takes.
    struct Room {
        std::optional<std::string_view> refusal;
        std::vector<Entries::key_type> places;
    };

    Room roomForNewJob(const std::string& peerId, const std::string& transferId, Kind kind);
    // Every job counts for the address its peer is connected from now, so a peer that came back from
    // another address takes its jobs' share with it; a peer not connected keeps its last one.
    void followPeerAddresses();
    // The least recently active job of the biggest holder among the entries `counted`, grouped by
    // `holderOf`, when the newcomer's holder (`newcomer`), with one job more, still holds fewer.
    std::optional<Entries::key_type> placeToTake(const std::function<bool(const Entries::value_type&)>& counted,
                                                 const std::function<std::string(const Entry&)>& holderOf,
                                                 const std::string& newcomer) const;
    void letGo(Entries::key_type key, LetGo why);
    // Lets the stalled jobs go; paused jobs wait rightly, so their silence starts over.
    void sweepStalled();

    Clock& m_clock;
    AddressOf m_addressOf;
    Limits m_limits;
    Entries m_jobs;
    LetGoHandler m_letGoFile;
    LetGoHandler m_letGoFolder;
    // Runs while the table holds jobs.
    std::unique_ptr<TimerHandle> m_stallSweep;
    bool m_stopped = false;
};

} // namespace vantrel
