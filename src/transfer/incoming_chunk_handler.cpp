#include "transfer/incoming_chunk_handler.h"

#include <memory>
#include <utility>

#include "link/peer_link.h"
#include "state/conversations.h"
#include "state/incoming_files.h"
#include "transfer/peer_notices.h"
#include "transfer/transfer_context.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

OwnedTask<std::optional<IncomingChunkHandler::Failure>>
IncomingChunkHandler::receive(std::string peerId, FileTransferEvent event, IncomingTransfer::Kind kind) {
    if (!event.chunkIndex || !event.payloadBase64) {
        co_return std::nullopt;
    }
    const std::string id = event.id;
    const std::shared_ptr<IncomingTransfer> job = m_jobs.find(transferKey(peerId, id), kind);
    if (!job) {
        answerOrphan(peerId, id, kind);
        co_return std::nullopt;
    }
    // A chunk after the sender's pause: the transfer goes on (unless the user paused it here).
    if (job->continueWithChunk()) {
        job->recordStatus(m_conversations, TransferStatus::receiving);
    }
    const std::int64_t chunkIndex = *event.chunkIndex;
    const std::int64_t expected = job->receivedBytes();
    const std::string file = job->chunkFileName();
    const IncomingTransfer::WriteResult written =
        job->writeChunk(m_sink, chunkIndex, event.offset.value_or(-1), *event.payloadBase64);
    if (written.result != IncomingTransfer::Write::written) {
        co_return refused(*job, written.result, event, expected);
    }

    m_jobs.noteActivity(*job);
    const std::int64_t received = job->receivedBytes();
    m_log.progress(chunkIndex, received, peerId, "RX", job->totalBytes(), id, std::string_view(file));
    job->recordProgress(m_conversations);
    PeerPacket ack = FileChunkAckPacket{id, chunkIndex, received};
    co_await m_link.send(peerId, std::move(ack));
    // A cancel meanwhile closed the file: nothing left to flush.
    if (written.flushDue && !job->flushFile()) {
        co_return writeFailed(*job, chunkIndex, job->fileError(), "chunk_write_error");
    }
    co_return std::nullopt;
}

void IncomingChunkHandler::answerOrphan(const std::string& peerId, const std::string& transferId,
                                        IncomingTransfer::Kind kind) {
    if (IncomingTransfer::orphanRule(kind) == IncomingTransfer::OrphanRule::drop) {
        return;
    }
    const std::optional<TransferMessage> message = m_conversations.messageFor(peerId, transferId);
    if (message && message->direction == TransferDirection::incoming && message->status != TransferStatus::received &&
        message->status != TransferStatus::pending) {
        m_lifetime.start(sendReceiveFailed(m_link, peerId, transferId));
    }
}

IncomingChunkHandler::Failure IncomingChunkHandler::refused(const IncomingTransfer& job,
                                                            IncomingTransfer::Write result,
                                                            const FileTransferEvent& event, std::int64_t expected) {
    const std::int64_t chunkIndex = *event.chunkIndex;
    const std::string file = job.chunkFileName();
    switch (result) {
    case IncomingTransfer::Write::offsetMismatch:
        m_log.rx("offset_mismatch",
                 {{"expect", expected}, {"got", event.offset.value_or(-1)}, {"chunk", chunkIndex}, {"file", file}},
                 job.peerId(), job.transferId());
        return {"offset_mismatch"};
    case IncomingTransfer::Write::overflow:
        m_log.rx("file_overflow",
                 {{"file", file},
                  {"recv", job.chunkFileReceived() + ChunkSink::decodedLength(*event.payloadBase64)},
                  {"declared", job.chunkFileBytes()}},
                 job.peerId(), job.transferId());
        return {"file_overflow"};
    case IncomingTransfer::Write::noFile:
        return writeFailed(job, chunkIndex, "no open file", "sink_null");
    case IncomingTransfer::Write::invalidPayload:
        // Logged as the write error it ends in; the user is told the file arrived incomplete: the fault
        // is the sender's, not the disk's.
        m_log.rx("chunk_write_error", {{"error", "invalid base64"}, {"chunk", chunkIndex}, {"file", file}},
                 job.peerId(), job.transferId());
        return {"chunk_write_error"};
    case IncomingTransfer::Write::writeFailed:
    case IncomingTransfer::Write::written:
        break;
    }
    return writeFailed(job, chunkIndex, job.fileError(), "chunk_write_error");
}

IncomingChunkHandler::Failure IncomingChunkHandler::writeFailed(const IncomingTransfer& job, std::int64_t chunkIndex,
                                                                std::string_view error, std::string_view logReason) {
    m_log.rx("chunk_write_error", {{"error", error}, {"chunk", chunkIndex}, {"file", job.chunkFileName()}},
             job.peerId(), job.transferId());
    return {logReason, receiveWriteFailureReason(job.writeFolder(), job.totalBytes() - job.receivedBytes())};
}

} // namespace vantrel
