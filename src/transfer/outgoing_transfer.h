#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "transfer/chunk_ack_window.h"
#include "transfer/chunk_pump.h"
#include "transfer/transfer_outcome.h"
#include "utils/date_time.h"
#include "utils/owned_task.h"
#include "utils/shared_result.h"

namespace vantrel {

class ChunkSource;
class Conversations;

// The job of one outgoing transfer: a single file sent in chunks, or a whole folder. It owns
// everything about that transfer: where its chunks stand, whether it is paused, cancelled or refused,
// which send loop owns it, the receiver's answer a resume waits for, and the rules by which all of
// that changes. The senders run the wire steps on it; pause, resume, cancel and the disconnect of its
// peer change it only through its transitions.
class OutgoingTransfer {
public:
    enum class Kind { file, folder };
    // `sending` holds while the job may send (a loop runs on it, or one may start); the others stop
    // every loop at its next step. Cancelled, refused and completed jobs end there; a paused one waits
    // for a resume.
    enum class State { sending, paused, cancelled, refused, completed };

    // A single file; `file.bytes` is exactly what is announced and sent. `messageKind` is the kind
    // its "fileStart" announces.
    static std::shared_ptr<OutgoingTransfer> forFile(std::string peerId, std::string id, SelectedTransferFile file,
                                                     TransferKind messageKind, DateTime timestamp);
    // A folder of `totalBytes` over all its files; chunk indexes and offsets run over the whole folder.
    static std::shared_ptr<OutgoingTransfer> forFolder(std::string peerId, std::string id, std::int64_t totalBytes);

    const std::string& peerId() const { return m_peerId; }
    const std::string& id() const { return m_id; }
    Kind kind() const { return m_kind; }
    State state() const { return m_state; }
    // A file job's file and what "fileStart" announces (empty for a folder).
    const SelectedTransferFile& file() const { return m_file; }
    TransferKind messageKind() const { return m_messageKind; }
    DateTime timestamp() const { return m_timestamp; }
    std::int64_t totalBytes() const { return m_totalBytes; }
    // The offset of the next chunk: everything before it was handed to the link.
    std::int64_t sentBytes() const { return m_chunks.sentBytes; }
    std::int64_t nextChunkIndex() const { return m_chunks.nextChunkIndex; }
    const std::optional<bool>& ackMode() const { return m_chunks.acks.ackMode(); }
    int probeMisses() const { return m_chunks.acks.probeMisses(); }

    // Paused, cancelled, refused or completed: a loop sends nothing more.
    bool isStopped() const { return m_state != State::sending; }
    // Ended by either side (a cancel here, or the peer's refusal).
    bool isCancelled() const { return m_state == State::cancelled || m_state == State::refused; }
    // How a loop that found the job stopped ends: refused, cancelled, or (paused) just stopped.
    TransferOutcome stoppedOutcome() const;

    // ---- The send loop of a file. Each loop that starts takes a new generation; a loop whose
    // generation is no longer current sends and counts nothing more, so a loop left behind by a
    // disconnect cannot interleave with its successor.
    // The new loop's generation, or nothing while another loop runs. Waits left by an earlier loop
    // are released, so they do not block the new window.
    std::optional<std::uint64_t> beginLoop();
    bool isCurrent(std::uint64_t generation) const { return generation == m_generation; }
    // The loop of `generation` ended; true when it was still the current one (nothing runs now).
    bool endLoop(std::uint64_t generation);
    bool isRunning() const { return m_running; }

    // ---- Chunks.
    // The one read loop of every transfer: the chunks of `source` from the job's position on, entry by
    // entry (entries sent whole before are skipped), each entry read at exactly its announced size.
    // The failure, or nothing when every entry went or the job stopped (`scope.stopped`). Bound to
    // `alive`, the caller's lifetime: it stops when that ends.
    OwnedTask<std::optional<TransferFailure>> sendChunks(ChunkPump& pump, const ChunkAckWindow::Scope& scope,
                                                         ChunkSource& source, TaskLifetime::Guard alive);
    // The entry of the source being sent: -1 before the first.
    std::int64_t entryIndex() const { return m_entryIndex; }
    // Why the entry could not be read, in the file system's words, once reading failed the transfer.
    const std::string& readError() const { return m_readError; }
    // Sends the next chunk through the pump, counted in this job's window and position.
    OwnedTask<ChunkPump::Step> sendChunk(ChunkPump& pump, const ChunkAckWindow::Scope& scope,
                                         std::span<const std::uint8_t> bytes);
    // Until every chunk in flight is acknowledged (or the job stopped).
    OwnedTask<bool> drainAcks(const ChunkAckWindow::Scope& scope);
    // The peer's "fileChunkAck": false when no chunk waited for it.
    bool acknowledge(std::int64_t chunkIndex);

    // ---- Transitions.
    // The user's or the peer's pause (or a resume stopping a loop first): a sending job pauses and
    // every wait on its window is released, so the loop stops at once.
    void pause();
    // The user's cancel: the job ends cancelled (a refused one stays refused), a waiting resume is
    // answered at once and the window released.
    void cancel();
    // The peer refused the transfer: the job ends refused, the window is released.
    void refuse();
    // The peer stayed disconnected. A sending or paused file pauses for a later resume (the running
    // loop no longer counts, so a new one may start at once); a folder cannot continue and ends
    // cancelled. Cancelled, refused and completed jobs stay as they are: false for them.
    bool interrupt();
    // The last packet went out: the job is done. False (and no change) when it was stopped meanwhile.
    bool complete();
    // The engine closes: the job stops and nothing waits on its window any more.
    void abandon();

    // ---- Resume. A cancelled or completed job is never resumed.
    // Sending again from `offset` (held within the file): false for a job that cannot resume.
    bool resumeFrom(std::int64_t offset);
    // The receiver's answer to our "fileResume", awaited by the resume that sent it; a fresh one when
    // none waits.
    SharedResult<std::int64_t> resumeAnswer();
    // The resume that sent "fileResume" gave up: its waiter ends with `why`.
    void abandonResumeAnswer(const char* why);
    // The receiver's "fileResume": the job continues from the offset the receiver has (held within
    // the file), and a waiting resume hears it. False for a job that cannot resume.
    bool acceptResumeOffset(std::int64_t offset);

    // ---- The message record of the transfer.
    // Its status, with the bytes moved (all of them once sent) and, for a failure, its reason.
    void recordStatus(Conversations& conversations, TransferStatus status,
                      std::optional<TransferFailureReason> failureReason = std::nullopt) const;

private:
    OutgoingTransfer(Kind kind, std::string peerId, std::string id) :
        m_kind(kind), m_peerId(std::move(peerId)), m_id(std::move(id)) {}
    bool canResume() const { return m_state != State::cancelled && m_state != State::completed; }
    // Sending again from `offset`, held within the file.
    void restartAt(std::int64_t offset);

    Kind m_kind;
    std::string m_peerId;
    std::string m_id; // the transfer id, equal to the message id
    SelectedTransferFile m_file;
    TransferKind m_messageKind = TransferKind::file;
    DateTime m_timestamp;
    std::int64_t m_totalBytes = 0;
    std::int64_t m_entryIndex = -1;
    std::string m_readError;
    OutgoingChunks m_chunks;
    State m_state = State::sending;
    bool m_running = false;
    std::uint64_t m_generation = 0;
    // Awaited by the resume that sent "fileResume"; completed with the offset the receiver continues from.
    std::optional<SharedResult<std::int64_t>> m_resumeAnswer;
};

// The live outgoing jobs by transfer key, owned by the engine. A file job stays from the start of its
// send until it completes (a failed, paused or cancelled one stays so a resume can continue); a
// folder job until its send task ends.
class OutgoingTransfers {
public:
    OutgoingTransfers() = default;
    OutgoingTransfers(const OutgoingTransfers&) = delete;
    OutgoingTransfers& operator=(const OutgoingTransfers&) = delete;

    std::shared_ptr<OutgoingTransfer> find(const std::string& peerId, const std::string& id) const;
    // The job of a single file (not a folder) under the key.
    std::shared_ptr<OutgoingTransfer> findFile(const std::string& peerId, const std::string& id) const;
    // Replaces any job under the same key.
    void add(std::shared_ptr<OutgoingTransfer> job);
    // Removes `job`, unless another job has taken its key since.
    void remove(const std::shared_ptr<OutgoingTransfer>& job);
    std::vector<std::shared_ptr<OutgoingTransfer>> of(const std::string& peerId) const;
    std::vector<std::shared_ptr<OutgoingTransfer>> all() const;

private:
    std::map<std::string, std::shared_ptr<OutgoingTransfer>> m_jobs;
};

} // namespace vantrel
