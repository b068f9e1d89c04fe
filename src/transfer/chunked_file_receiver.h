#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

// The live state of one incoming chunked file, kept under its transfer key. Handlers of one key run one
// at a time; each reads the record at its start and stores a changed copy (the sink is shared).
struct IncomingChunkedTransfer {
    std::string peerId;
    std::string transferId;
    TransferKind kind = TransferKind::file; // after resolution by file name
    std::string fileName;                   // as the sender gave it
    std::int64_t totalBytes = 0;            // announced in "fileStart"
    std::string path;                       // the file being written, at its final place
    std::shared_ptr<QFile> sink;            // open for writing; closed by every path that ends the record
    DateTime timestamp;
    std::int64_t receivedBytes = 0; // bytes written = the next expected offset
    std::int64_t nextChunkIndex = 0;
    bool paused = false; // the sender paused
    ReceiverFlushCadence flushes;
};

// The receiver of files a peer sends in chunks: "fileStart" opens a uniquely named file in the receive
// folder of the file's kind, every "fileChunk" is written only at the expected offset and acknowledged,
// "fileComplete" checks the size and answers with a "messageDecision" (or waits for the user's
// confirmation). A chunk at another offset, or one that would go past the announced size, fails the
// transfer: the partial file is deleted and the sender gets "receiveFailed"; nothing is ever written
// beyond the announced size.
class ChunkedFileReceiver final {
public:
    ChunkedFileReceiver(TransferContext& context, IncomingDispatch& dispatch);
    ~ChunkedFileReceiver();
    ChunkedFileReceiver(const ChunkedFileReceiver&) = delete;
    ChunkedFileReceiver& operator=(const ChunkedFileReceiver&) = delete;

    // Each step runs on the chunked chain of its transfer key.
    QCoro::Task<> startIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);
    QCoro::Task<> appendIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);
    QCoro::Task<> completeIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);

    // The live records, by transfer key.
    const IncomingChunkedTransfer* find(const std::string& key) const;
    void store(IncomingChunkedTransfer record);
    const std::map<std::string, IncomingChunkedTransfer>& records() const { return m_records; }

    // A record rebuilt from a stored message (after a pause, failure or restart): appends to the file at
    // `localPath` from its length on disk; without a path but with bytes and a name, a new unique file
    // in the receive folder (the message then points at it). Nothing otherwise, or on any error.
    std::optional<IncomingChunkedTransfer> reopenOrCreate(const TransferMessage& message);

    // Removes the record; the partial file is deleted; message and sender untouched.
    void discardIncomingChunkedTransfer(const std::string& key);
    // Removes the record and fails it (partial file deleted, message failed); without a record only the
    // message is failed. The sender gets "receiveFailed" when `notifyPeer`.
    QCoro::Task<> failIncomingChunkedTransfer(std::string peerId, std::string transferId, bool notifyPeer = true);
    // The peer stayed disconnected: each of its records is closed and its message failed, keeping the
    // partial file and its path so the transfer can be resumed. The number of records.
    int markPeerInterrupted(const std::string& peerId);
    // The user cancelled: the record goes, its sink is flushed and closed, the partial file stays.
    // The bytes received, when there was a record.
    std::optional<std::int64_t> closeForCancel(const std::string& key);
    // Shutdown: closes every open sink and forgets the records (partial files stay).
    void closeAll();

private:
    QCoro::Task<> markFailed(IncomingChunkedTransfer record, bool notifyPeer);
    QCoro::Task<> markInterrupted(IncomingChunkedTransfer record);
    // Answers a packet for a transfer without a record: "receiveFailed" while our message is unfinished.
    void refuseOrphanPacket(const std::string& peerId, const std::string& transferId);
    TransferMessage incomingMessage(const IncomingChunkedTransfer& record, TransferStatus status,
                                    std::int64_t transferredBytes) const;

    TransferContext& m_context;
    IncomingDispatch& m_dispatch;
    std::map<std::string, IncomingChunkedTransfer> m_records;
    ChunkSink m_sink;
    // Ended by the destructor; every coroutine takes a guard and checks it after each wait.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
