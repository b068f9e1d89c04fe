/*
 * Turns callers' typed requests into packet records and hands them to the virtual send, which the
 * implementing link provides. These wrappers hold no state and are plain functions rather than
 * coroutines: the record is built during the call, so calls made one after another reach send in
 * that same order. Strings taken by value are moved into the record without another copy. Only the
 * two chunk senders let the caller choose the flush; the others rely on send's default, which
 * waits for the line to leave the process.
 */
#include "link/peer_link.h"

#include <utility>

#include "utils/base64.h"

namespace vantrel {
namespace {

PeerLink::Flush flushIf(bool flush) {
    return flush ? PeerLink::Flush::yes : PeerLink::Flush::no;
}

// Gives a plain function a finished task to return when there is nothing to wait for; the
// coroutine has no await, so its value is ready at once.
QCoro::Task<bool> settled(bool value) {
    co_return value;
}

} // namespace

QCoro::Task<bool> PeerLink::sendMessage(std::string peerId, TransferMessage message) {
    return send(std::move(peerId), MessagePacket{std::move(message)});
}

QCoro::Task<bool> PeerLink::sendFileTransferStart(std::string peerId, std::string transferId, TransferKind kind,
                                                  std::string fileName, std::int64_t bytes, DateTime timestamp) {
    return send(std::move(peerId),
                FileStartPacket{std::move(transferId), kind, std::move(fileName), bytes, std::move(timestamp)});
}

QCoro::Task<bool> PeerLink::sendFileTransferChunk(std::string peerId, std::string transferId,
                                                  std::int64_t chunkIndex, std::int64_t offset,
                                                  std::string_view payloadBase64, bool flush) {
    const auto payload = base64Decode(payloadBase64);
    // Text that does not decode yields false without calling send, so the caller sees the same
    // result as for a missing connection or a failed write.
    if (!payload) {
        return settled(false);
    }
    // The decoded bytes are a local that dies when this returns. This relies on send reading a
    // chunk's bytes before it returns; an implementation that kept the view for later would read
    // freed memory.
    return send(std::move(peerId), FileChunkPacket{std::move(transferId), chunkIndex, offset, *payload},
                flushIf(flush));
}

QCoro::Task<bool> PeerLink::sendFileTransferChunkBytes(std::string peerId, std::string_view transferId,
                                                       std::int64_t chunkIndex, std::int64_t offset,
                                                       std::span<const std::uint8_t> payload, bool flush) {
    // The id is copied because the packet owns it, while the payload is passed on as a view: the
    // caller's bytes must stay valid until this call returns, not until the task ends.
    return send(std::move(peerId), FileChunkPacket{std::string(transferId), chunkIndex, offset, payload},
                flushIf(flush));
}

QCoro::Task<bool> PeerLink::sendFileTransferChunkAck(std::string peerId, std::string transferId,
                                                     std::int64_t chunkIndex, std::int64_t offset) {
    return send(std::move(peerId), FileChunkAckPacket{std::move(transferId), chunkIndex, offset});
}

QCoro::Task<bool> PeerLink::sendFileTransferPause(std::string peerId, std::string transferId) {
    return send(std::move(peerId), FilePausePacket{std::move(transferId)});
}

QCoro::Task<bool> PeerLink::sendFileTransferResume(std::string peerId, std::string transferId, std::int64_t offset) {
    return send(std::move(peerId), FileResumePacket{std::move(transferId), offset});
}

QCoro::Task<bool> PeerLink::sendFileTransferComplete(std::string peerId, std::string transferId) {
    return send(std::move(peerId), FileCompletePacket{std::move(transferId)});
}

QCoro::Task<bool> PeerLink::sendFolderTransferStart(std::string peerId, std::string transferId,
                                                    std::string folderName, std::int64_t bytes,
                                                    std::int64_t fileCount, DateTime timestamp) {
    return send(std::move(peerId), FolderStartPacket{std::move(transferId), std::move(folderName), bytes, fileCount,
                                                     std::move(timestamp)});
}

QCoro::Task<bool> PeerLink::sendFolderTransferFile(std::string peerId, std::string transferId,
                                                   std::string relativePath, std::int64_t bytes) {
    return send(std::move(peerId), FolderFilePacket{std::move(transferId), std::move(relativePath), bytes});
}

QCoro::Task<bool> PeerLink::sendFolderTransferComplete(std::string peerId, std::string transferId) {
    return send(std::move(peerId), FolderCompletePacket{std::move(transferId)});
}

QCoro::Task<bool> PeerLink::sendMessageDecision(std::string peerId, std::string messageId, bool accepted,
                                                std::optional<std::string> reason) {
    return send(std::move(peerId), MessageDecisionPacket{std::move(messageId), accepted, std::move(reason)});
}

QCoro::Task<bool> PeerLink::sendMessageRecall(std::string peerId, std::string messageId) {
    return send(std::move(peerId), MessageRecallPacket{std::move(messageId)});
}

} // namespace vantrel
