#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/chunk_sink.h"
#include "transfer/incoming_transfer.h"
#include "utils/owned_task.h"

namespace vantrel {

class Conversations;
class PeerLink;
class TransferDebugLog;

// The one handler of an incoming "fileChunk", for a chunked file and for a folder alike: the chunk goes
// to the live job of its kind, which writes it only at the expected offset and never past the
// announced size; a written chunk is counted, reported and acknowledged with "fileChunkAck", and the
// file flushed when due. What goes wrong is logged with the same fields for both kinds and handed to
// the receiver, which ends its job its own way. A packet without a job follows its kind's orphan rule.
class IncomingChunkHandler final {
public:
    // Why a chunk ended its transfer.
    struct Failure {
        // The transfer log's name of it: "offset_mismatch", "file_overflow", "sink_null" or
        // "chunk_write_error" (a payload that does not decode, or a write that failed).
        std::string_view logReason;
        // What the user is told: a write that failed asks the file system why (no room, no
        // permission); anything else arrived incomplete.
        TransferFailureReason shown = TransferFailureReason::arrivedIncomplete;
    };

    IncomingChunkHandler(IncomingTransfers& jobs, PeerLink& link, Conversations& conversations, TransferDebugLog& log)
        : m_jobs(jobs), m_link(link), m_conversations(conversations), m_log(log) {}
    ~IncomingChunkHandler() { m_lifetime.end(); }
    IncomingChunkHandler(const IncomingChunkHandler&) = delete;
    IncomingChunkHandler& operator=(const IncomingChunkHandler&) = delete;

    // The chunk for the job of `kind`: the failure that ends the job, or nothing (written and
    // acknowledged, or a packet without a job, answered by the orphan rule).
    OwnedTask<std::optional<Failure>> receive(std::string peerId, FileTransferEvent event,
                                              IncomingTransfer::Kind kind);
    // A packet of a transfer of `kind` that has no live job, answered as its kind's orphan rule says.
    void answerOrphan(const std::string& peerId, const std::string& transferId, IncomingTransfer::Kind kind);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // The failure of a chunk the job did not write, logged.
    Failure refused(const IncomingTransfer& job, IncomingTransfer::Write result, const FileTransferEvent& event,
                    std::int64_t expected);
    // A write or flush of the job's file failed, logged.
    Failure writeFailed(const IncomingTransfer& job, std::int64_t chunkIndex, std::string_view error,
                        std::string_view logReason);

    IncomingTransfers& m_jobs;
    PeerLink& m_link;
    Conversations& m_conversations;
    TransferDebugLog& m_log;
    // The decoding buffer, reused from chunk to chunk (a chunk is written without a wait in between).
    ChunkSink m_sink;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
