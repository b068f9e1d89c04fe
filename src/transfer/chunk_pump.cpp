/*
 * Sends one chunk per call and moves the shared OutgoingChunks position only after a successful
 * write. Each co_await can let a pause, a cancel or a newer send loop in, so the state is checked
 * again afterwards.
 */
#include "transfer/chunk_pump.h"

#include <utility>

#include "link/peer_link.h"
#include "state/conversations.h"
#include "transfer/chunk_rules.h"
#include "utils/transfer_debug_log.h"

namespace vantrel {

void OutgoingChunks::restartAt(std::int64_t offset) {
    sentBytes = offset;
    // Division rounds down: offset 600000 gives index 2, the chunk that contains it, while
    // sentBytes stays at 600000.
    nextChunkIndex = offset / kChunkSize;
}

OwnedTask<ChunkPump::Step> ChunkPump::send(OutgoingChunks& chunks, const ChunkAckWindow::Scope& scope,
                                           Progress progress, std::span<const std::uint8_t> bytes) {
    const auto superseded = [&scope] { return scope.superseded && scope.superseded(); };
    ChunkAckWindow& acks = chunks.acks;
    const bool waitsForAcks = acks.waitsForAcks();
    if (waitsForAcks) {
        const std::size_t window = acks.ackMode() == true ? kAckedWindow : kProbeWindow;
        const bool inTime = co_await acks.waitForCapacity(scope, window);
        if (!inTime) {
            co_return Step::ackTimeout;
        }
    }
    // waitForCapacity also returns true when the transfer stopped, so true alone does not mean
    // there is room.
    if (scope.stopped() || superseded()) {
        co_return Step::stopped;
    }
    const std::int64_t chunkIndex = chunks.nextChunkIndex;
    const std::int64_t offset = chunks.sentBytes;
    std::optional<SharedResult<>> waiter;
    if (waitsForAcks) {
        // Armed before the write, since an acknowledgement arriving without a waiter is ignored.
        waiter = acks.arm(chunkIndex);
    }
    // In acknowledged mode counts 0, 1 and 2 skip the flush and 3 forces it.
    const bool flush = acks.ackMode() != true || chunks.sinceFlush + 1 >= kSenderFlushEvery;
    PeerPacket chunk = FileChunkPacket{scope.transferId, chunkIndex, offset, bytes};
    const bool written = co_await m_link.send(scope.peerId, std::move(chunk), flush ? PeerLink::Flush::yes : PeerLink::Flush::no);
    if (superseded()) {
        co_return Step::stopped;
    }
    chunks.sinceFlush = flush ? 0 : chunks.sinceFlush + 1;
    if (!written) {
        // The unsent chunk must not occupy the window; index and offset stay unchanged.
        acks.disarm(chunkIndex);
        co_return Step::writeFailed;
    }
    chunks.nextChunkIndex += 1;
    chunks.sentBytes += static_cast<std::int64_t>(bytes.size());
    m_log.progress(chunkIndex, chunks.sentBytes, scope.peerId, "TX", progress.totalBytes, scope.transferId,
                   progress.fileName);
    // A chunk that went out after a pause does not show the transfer sending again.
    if (!scope.stopped()) {
        m_conversations.updateMessageProgress(scope.peerId, scope.transferId, chunks.sentBytes,
                                              TransferStatus::sending);
    }
    // Acknowledged mode returns at once; the next call waits for room.
    if (acks.ackMode() != true && !co_await acks.awaitArmedOrPace(scope, std::move(waiter), chunkIndex)) {
        co_return Step::ackTimeout;
    }
    co_return Step::sent;
}

} // namespace vantrel
