/*
 * Builds the parts of the transfer engine, wires them to each other by reference, and passes calls
 * and link events on to them. A packet from a peer goes through the router to the part that
 * handles it, a new connection starts a drain of that peer's queue, and a lost link goes to the
 * live-transfer controls. The parts share one set of records, the id source, the job tables and
 * the send chains, which the engine owns. Transfer rules live in the parts; what must be kept
 * right here is the order of construction and of shutdown.
 */
#include "transfer/transfer_engine.h"

#include <utility>

#include "link/peer_link.h"
#include "state/conversations.h"
#include "storage/app_state_services.h"
#include "transfer/chunk_pump.h"
#include "transfer/chunked_file_receiver.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/folder_receiver.h"
#include "transfer/folder_sender.h"
#include "transfer/incoming_chunk_handler.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/incoming_transfer.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_queue.h"
#include "transfer/outgoing_transfer.h"
#include "transfer/send_loop.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_analytics.h"
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_pause_resume.h"
#include "transfer/transfer_router.h"
#include "utils/source_address.h"

namespace vantrel {

// Members are initialised in the order the header declares them, whatever the order written here,
// and many initialisers dereference parts made before them. Declaring m_decisions above
// m_liveTransfers, for example, would dereference a pointer that is not set yet. m_sendChains is
// absent from the list: it is default-constructed after m_ids, ahead of the senders that take it.
// The address lambda binds to the link object itself, so it does not depend on the Collaborators
// struct staying alive, but the link must outlive the engine.
TransferEngine::TransferEngine(const Collaborators& with)
    : m_analytics(std::make_unique<TransferAnalytics>(with.conversations)),
      m_records{with.conversations, with.store, with.storage, with.services.changes, *m_analytics},
      m_ids(with.services.clock),
      m_outgoingTransfers(std::make_unique<OutgoingTransfers>()),
      m_incomingTransfers(std::make_unique<IncomingTransfers>(
          with.services.clock,
          [&link = with.link](const std::string& peerId) { return sourceOfAddress(link.remoteAddress(peerId)); },
          with.bounds.jobs)),
      m_pump(std::make_unique<ChunkPump>(with.link, with.services.transferLog, with.conversations)),
      m_sendLoop(std::make_unique<SendLoop>(SendLoop::Parts{with.link, with.connections, *m_pump, with.conversations,
                                                            with.services.clock, with.services.transferLog, {}})),
      m_queue(std::make_unique<OutgoingQueue>(OutgoingQueue::Parts{m_records, with.services.clock,
                                                                   with.services.folders, with.folders, m_ids,
                                                                   with.previews, with.texts})),
      m_chunkedSender(std::make_unique<ChunkedFileSender>(
          ChunkedFileSender::Parts{m_records, with.previews},
          *m_outgoingTransfers, *m_queue, *m_sendLoop)),
      m_folderSender(std::make_unique<FolderSender>(
          FolderSender::Parts{m_records, with.link, with.connections, with.services.clock, with.services.transferLog,
                              m_ids, with.peers, with.activity},
          *m_outgoingTransfers, *m_queue, m_sendChains, *m_sendLoop)),
      m_sending(std::make_unique<SendOperations>(
          SendOperations::Parts{m_records, with.link, with.connections, with.services.clock, m_ids, with.previews,
                                with.texts},
          *m_queue, m_sendChains, *m_chunkedSender, *m_folderSender)),
      m_incoming(std::make_unique<IncomingDispatch>(
          IncomingDispatch::Parts{m_records, with.link, with.peers, with.identity, with.incomingFiles, with.folders},
          with.bounds.pendingPayloads)),
      m_incomingChunks(std::make_unique<IncomingChunkHandler>(*m_incomingTransfers, with.link, with.conversations,
                                                              with.services.transferLog)),
      m_chunkedReceiver(std::make_unique<ChunkedFileReceiver>(
          ChunkedFileReceiver::Parts{m_records, with.previews, with.services.transferLog, with.texts},
          *m_incomingTransfers, *m_incoming, *m_incomingChunks)),
      m_folderReceiver(std::make_unique<FolderReceiver>(
          FolderReceiver::Parts{m_records, with.services.transferLog, with.services.folders, with.receiveLocations,
                                with.texts, with.activity},
          *m_incomingTransfers, *m_incoming, *m_incomingChunks)),
      m_pauseResume(std::make_unique<TransferPauseResume>(
          TransferPauseResume::Parts{m_records, with.link, with.connections, with.services.clock},
          *m_outgoingTransfers, *m_incomingTransfers, *m_chunkedSender, *m_chunkedReceiver)),
      m_liveTransfers(std::make_unique<LiveTransfers>(
          LiveTransfers::Parts{m_records, with.link, with.services.transferLog, with.activity, with.folders}, *m_outgoingTransfers,
          *m_incomingTransfers, *m_folderReceiver, *m_chunkedReceiver)),
      m_decisions(std::make_unique<TransferDecisions>(
          TransferDecisions::Parts{m_records, with.link, with.services.transferLog, with.receiveLocations,
                                   with.activity},
          *m_incoming, *m_folderReceiver, *m_liveTransfers)),
      m_router(std::make_unique<TransferRouter>(TransferRoutes{*m_incoming, *m_decisions, *m_outgoingTransfers,
                                                               *m_chunkedReceiver, *m_folderReceiver, *m_pauseResume},
                                                with.link)),
      m_sendPolicy(*m_sending) {}

// Defined here because the header only forward-declares the parts, and a unique_ptr needs the
// complete type to delete its object.
TransferEngine::~TransferEngine() {
    // Ended while the parts still exist, so a suspended queue drain does not resume into destroyed
    // ones. The members then go in reverse order of declaration, the router before the parts it
    // refers to.
    m_lifetime.end();
}

void TransferEngine::sweepStrayStagingFolders() {
    m_folderReceiver->sweepStrayStagingFolders();
}

// Stops the sending side first, then the incoming jobs, and closes the received files last. The
// parts stay alive afterwards, and m_lifetime is ended by the destructor, not here.
void TransferEngine::dispose() {
    m_sending->stop();
    m_incomingTransfers->stopLettingGo();
    m_chunkedReceiver->closeAll();
}

// Not a coroutine itself: the arguments are moved on and the policy's task is handed straight to
// the caller, so m_lifetime does not bound it.
QCoro::Task<FileSendReport> TransferEngine::sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                                      std::optional<TransferKind> kind) {
    return m_sendPolicy.sendFiles(std::move(peerId), std::move(files), kind);
}

void TransferEngine::onPeerConnected(const std::string& peerId) {
    // Started without waiting, so the connection event is not held up by the sends; the lifetime
    // owns the task until it finishes or the engine goes.
    m_lifetime.start(m_sending->drainQueuedTransfers(peerId));
}

// The two checks are independent: an event carrying both is routed twice, the message first, and
// one carrying neither does nothing.
void TransferEngine::onPacket(const PeerLinkEvent& event) {
    if (event.message) {
        m_router->route(event.peerId, *event.message);
    }
    if (event.fileTransfer) {
        m_router->route(event.peerId, *event.fileTransfer);
    }
}

void TransferEngine::onPeerLinkLost(const std::string& peerId) {
    m_liveTransfers->markPeerTransfersInterrupted(peerId);
}

} // namespace vantrel
