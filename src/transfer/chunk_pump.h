#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transfer/chunk_ack_window.h"
#include "utils/owned_task.h"

namespace vantrel {

class Conversations;
class PeerLink;
class TransferDebugLog;

// Where the chunks of one outgoing transfer (a chunked file, or a whole folder) stand: the window of
// unacknowledged chunks and the position of the next one. Indexes and offsets run over the transfer.
struct OutgoingChunks {
    ChunkAckWindow acks;
    std::int64_t sentBytes = 0; // the offset of the next chunk
    std::int64_t nextChunkIndex = 0;
    int sinceFlush = 0;

    // Continues at `offset` (a resume): the next chunk is the one that starts there.
    void restartAt(std::int64_t offset);
};

// The one send step for a chunk of any outgoing transfer: waits for room in the acknowledgement
// window, arms the chunk's waiter, writes the "fileChunk" through the link's zero-copy writer
// (flushing every chunk while probing, every kSenderFlushEvery-th once acknowledged), counts it,
// reports progress to the transfer log and the message record, and paces or waits when the peer
// does not acknowledge (yet).
class ChunkPump {
public:
    enum class Step {
        sent,
        stopped,     // the transfer stopped (or the engine went) before the chunk was written
        writeFailed, // the link could not take the chunk
        ackTimeout,  // an acknowledgement that had to come did not
    };

    // What the pump reports progress against.
    struct Progress {
        std::int64_t totalBytes = 0;
        // Named in the transfer log's progress lines when given.
        std::optional<std::string_view> fileName;
    };

    ChunkPump(PeerLink& link, TransferDebugLog& log, Conversations& conversations)
        : m_link(link), m_log(log), m_conversations(conversations) {}

    // `chunks` must outlive the step (it belongs to the caller's record).
    OwnedTask<Step> send(OutgoingChunks& chunks, const ChunkAckWindow::Scope& scope, Progress progress,
                         std::span<const std::uint8_t> bytes);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    PeerLink& m_link;
    TransferDebugLog& m_log;
    Conversations& m_conversations;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
