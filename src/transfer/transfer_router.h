#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "transfer/incoming_chunk_backlog.h"
#include "utils/owned_task.h"
#include "utils/serial_chain.h"

namespace vantrel {

class ChunkedFileReceiver;
class FolderReceiver;
class IncomingDispatch;
class OutgoingTransfers;
class PeerLink;
class TransferDecisions;
class TransferPauseResume;

// The parts of the engine a transfer packet can be for; all of them sit below the router.
struct TransferRoutes {
    IncomingDispatch& dispatch;
    TransferDecisions& decisions;
    OutgoingTransfers& outgoing;
    ChunkedFileReceiver& chunkedReceiver;
    FolderReceiver& folderReceiver;
    TransferPauseResume& pauseResume;
};

// The receiving front door of the engine: routes each transfer packet of a peer by its transfer key
// ("<peer>::<id>") to the job it belongs to. Acknowledgements (straight to the outgoing job), decisions,
// recalls and the pause and
// resume of our own outgoing transfers are handled at once; the steps of an incoming transfer queue on
// one of two serial chains per key (chunked files, folders), so the work on one transfer runs strictly
// in arrival order; the chunks waiting on them count in their peer's backlog, which holds the reading of
// a peer that sends faster than its chunks are written. Inline messages are stored one at a time per
// peer by the incoming dispatch.
class TransferRouter {
public:
    TransferRouter(TransferRoutes routes, PeerLink& link) : m_routes(routes), m_backlog(link) {}
    ~TransferRouter();
    TransferRouter(const TransferRouter&) = delete;
    TransferRouter& operator=(const TransferRouter&) = delete;

    void route(const std::string& peerId, const FileTransferEvent& event);
    void route(const std::string& peerId, const TransferMessage& message);

    const IncomingChunkBacklog& backlog() const { return m_backlog; }

private:
    using Step = std::function<OwnedTask<>()>;
    // A chunk's payload text, counted in its peer's backlog until its step has run.
    struct CountedChunk {
        std::string peerId;
        std::size_t bytes = 0;
    };

    void enqueueChunked(const std::string& key, Step step, std::optional<CountedChunk> chunk = std::nullopt);
    void enqueueFolder(const std::string& key, Step step, std::optional<CountedChunk> chunk = std::nullopt);
    void enqueue(SerialChain<std::string>& chain, const std::string& key, Step step, const char* failure,
                 std::optional<CountedChunk> chunk);
    bool isFolderChainBusy(const std::string& key) const { return !m_folderChain.isIdle(key); }

    TransferRoutes m_routes;
    IncomingChunkBacklog m_backlog;
    SerialChain<std::string> m_chunkedChain;
    SerialChain<std::string> m_folderChain;
    // Ended by the destructor; queued steps then do nothing.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
