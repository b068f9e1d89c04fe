#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/serial_chain.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class ChunkedFileReceiver;
class ChunkedFileSender;
class FolderReceiver;
class FolderSender;
class IncomingDispatch;
class TransferDecisions;
class TransferPauseResume;

// The parts of the engine a transfer packet can be for; all of them sit below the router.
struct TransferRoutes {
    IncomingDispatch& dispatch;
    TransferDecisions& decisions;
    ChunkedFileSender& chunkedSender;
    FolderSender& folderSender;
    ChunkedFileReceiver& chunkedReceiver;
    FolderReceiver& folderReceiver;
    TransferPauseResume& pauseResume;
};

// The receiving front door of the engine: routes each transfer packet of a peer by its transfer key
// ("<peer>::<id>") to the job it belongs to. Acknowledgements, decisions, recalls and the pause and
// resume of our own outgoing transfers are handled at once; the steps of an incoming transfer queue on
// one of two serial chains per key (chunked files, folders), so the work on one transfer runs strictly
// in arrival order. Inline messages are stored one at a time per peer by the incoming dispatch.
class TransferRouter {
public:
    explicit TransferRouter(TransferRoutes routes) : m_routes(routes) {}
    ~TransferRouter();
    TransferRouter(const TransferRouter&) = delete;
    TransferRouter& operator=(const TransferRouter&) = delete;

    void route(const std::string& peerId, const FileTransferEvent& event);
    void route(const std::string& peerId, const TransferMessage& message);

private:
    using Step = std::function<QCoro::Task<>()>;

    void enqueueChunked(const std::string& key, Step step);
    void enqueueFolder(const std::string& key, Step step);
    bool isFolderChainBusy(const std::string& key) const { return !m_folderChain.isIdle(key); }

    TransferRoutes m_routes;
    SerialChain<std::string> m_chunkedChain;
    SerialChain<std::string> m_folderChain;
    // Ended by the destructor; queued steps then do nothing.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
