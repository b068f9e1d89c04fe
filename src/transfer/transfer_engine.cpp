#include "transfer/transfer_engine.h"

#include <utility>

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
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_pause_resume.h"
#include "transfer/transfer_router.h"

namespace vantrel {

TransferEngine::TransferEngine(TransferContext context)
    : m_context(std::move(context)),
      m_outgoingTransfers(std::make_unique<OutgoingTransfers>()),
      m_incomingTransfers(std::make_unique<IncomingTransfers>()),
      m_pump(std::make_unique<ChunkPump>(m_context.link, m_context.services.transferLog, m_context.conversations)),
      m_sendLoop(std::make_unique<SendLoop>(SendLoop::Parts{m_context.link, m_context.connections, *m_pump,
                                                            m_context.conversations, m_context.services.clock,
                                                            m_context.services.transferLog, {}})),
      m_queue(std::make_unique<OutgoingQueue>(m_context)),
      m_chunkedSender(std::make_unique<ChunkedFileSender>(m_context, *m_outgoingTransfers, *m_queue, *m_sendLoop)),
      m_folderSender(
          std::make_unique<FolderSender>(m_context, *m_outgoingTransfers, *m_queue, m_sendChains, *m_sendLoop)),
      m_sending(std::make_unique<SendOperations>(m_context, *m_queue, m_sendChains, *m_chunkedSender,
                                                 *m_folderSender)),
      m_incoming(std::make_unique<IncomingDispatch>(m_context)),
      m_incomingChunks(std::make_unique<IncomingChunkHandler>(*m_incomingTransfers, m_context.link,
                                                              m_context.conversations, m_context.services.transferLog)),
      m_chunkedReceiver(
          std::make_unique<ChunkedFileReceiver>(m_context, *m_incomingTransfers, *m_incoming, *m_incomingChunks)),
      m_folderReceiver(
          std::make_unique<FolderReceiver>(m_context, *m_incomingTransfers, *m_incoming, *m_incomingChunks)),
      m_pauseResume(std::make_unique<TransferPauseResume>(m_context, *m_outgoingTransfers, *m_incomingTransfers,
                                                          *m_chunkedSender, *m_chunkedReceiver)),
      m_liveTransfers(std::make_unique<LiveTransfers>(m_context, *m_outgoingTransfers, *m_incomingTransfers,
                                                      *m_folderReceiver, *m_chunkedReceiver)),
      m_decisions(std::make_unique<TransferDecisions>(m_context, *m_incoming, *m_folderReceiver, *m_liveTransfers)),
      m_router(std::make_unique<TransferRouter>(TransferRoutes{*m_incoming, *m_decisions, *m_outgoingTransfers,
                                                               *m_chunkedReceiver, *m_folderReceiver, *m_pauseResume},
                                                m_context.link)),
      m_sendPolicy(*m_sending) {}

TransferEngine::~TransferEngine() {
    m_lifetime.end();
}

void TransferEngine::dispose() {
    m_sending->stop();
    m_chunkedReceiver->closeAll();
}

QCoro::Task<FileSendReport> TransferEngine::sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                                      std::optional<TransferKind> kind) {
    return m_sendPolicy.sendFiles(std::move(peerId), std::move(files), kind);
}

void TransferEngine::onPeerConnected(const std::string& peerId) {
    m_lifetime.start(m_sending->drainQueuedTransfers(peerId));
}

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
