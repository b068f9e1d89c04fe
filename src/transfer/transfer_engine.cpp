#include "transfer/transfer_engine.h"

#include <utility>

#include "state/conversations.h"
#include "storage/app_state_services.h"
#include "transfer/chunk_pump.h"
#include "transfer/chunked_file_receiver.h"
#include "transfer/chunked_file_sender.h"
#include "transfer/folder_receiver.h"
#include "transfer/folder_sender.h"
#include "transfer/incoming_dispatch.h"
#include "transfer/live_transfer_control.h"
#include "transfer/outgoing_queue.h"
#include "transfer/send_operations.h"
#include "transfer/transfer_decisions.h"
#include "transfer/transfer_pause_resume.h"

namespace vantrel {

TransferEngine::TransferEngine(TransferContext context)
    : m_context(std::move(context)),
      m_pump(std::make_unique<ChunkPump>(m_context.link, m_context.services.transferLog, m_context.conversations)),
      m_queue(std::make_unique<OutgoingQueue>(m_context)),
      m_sending(std::make_unique<SendOperations>(m_context, *m_queue)),
      m_decisions(std::make_unique<TransferDecisions>(m_context)),
      m_incoming(std::make_unique<IncomingDispatch>(m_context, *m_decisions)),
      m_chunkedSender(std::make_unique<ChunkedFileSender>(m_context, *m_sending, *m_queue, *m_pump)),
      m_chunkedReceiver(std::make_unique<ChunkedFileReceiver>(m_context, *m_incoming)),
      m_pauseResume(std::make_unique<TransferPauseResume>(m_context, *m_chunkedSender, *m_chunkedReceiver)),
      m_folderSender(std::make_unique<FolderSender>(m_context, *m_sending, *m_queue, *m_pump, m_chunkedSender->timings())),
      m_folderReceiver(std::make_unique<FolderReceiver>(m_context, *m_incoming)),
      m_liveTransfers(std::make_unique<LiveTransfers>(m_context, *m_folderSender, *m_folderReceiver, *m_chunkedSender,
                                                      *m_chunkedReceiver)),
      m_sendPolicy(*m_sending) {
    // The drain sends through the send operations, which queue through the queue.
    SendOperations* sending = m_sending.get();
    m_queue->setSendFile([sending](std::string peerId, SelectedTransferFile file, TransferKind kind) {
        return sending->sendFile(std::move(peerId), std::move(file), kind);
    });
    m_decisions->setIncomingDispatch(*m_incoming);
    m_context.handlers.chunkedSending = m_chunkedSender.get();
    m_context.handlers.chunkedReceiving = m_chunkedReceiver.get();
    m_context.handlers.pauseResume = m_pauseResume.get();
    m_context.handlers.folderSending = m_folderSender.get();
    m_context.handlers.folderReceiving = m_folderReceiver.get();
    m_context.handlers.pendingFinishing = m_folderReceiver.get();
    m_context.handlers.liveTransfers = m_liveTransfers.get();
    FolderSender* folders = m_folderSender.get();
    m_chunkedSender->setFolderAckHandler([folders](const std::string& peerId, const FileTransferEvent& event) {
        folders->acknowledgeFolderChunk(peerId, event);
    });
}

TransferEngine::~TransferEngine() {
    m_lifetime.end();
}

QCoro::Task<FileSendReport> TransferEngine::sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                                      std::optional<TransferKind> kind) {
    return m_sendPolicy.sendFiles(std::move(peerId), std::move(files), kind);
}

TransferEngineHooks TransferEngine::hooks() {
    TransferEngineHooks hooks;
    hooks.drainQueuedTransfers = [this](const std::string& peerId) {
        m_lifetime.start(m_queue->drainQueuedTransfers(peerId));
    };
    hooks.handleIncomingMessage = [this](const std::string& peerId, const TransferMessage& message) {
        m_incoming->handleIncomingMessage(peerId, message);
    };
    hooks.handleIncomingFileTransfer = [this](const std::string& peerId, const FileTransferEvent& event) {
        m_incoming->handleIncomingFileTransfer(peerId, event);
    };
    hooks.markPeerTransfersInterrupted = [this](const std::string& peerId) {
        if (m_context.handlers.liveTransfers) {
            m_context.handlers.liveTransfers->markPeerTransfersInterrupted(peerId);
        }
    };
    hooks.hasActiveFileTransfer = [this] { return hasActiveFileTransfer(); };
    return hooks;
}

bool TransferEngine::hasActiveFileTransfer() const {
    for (const auto& [contactId, messages] : m_context.conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            if (message.status == TransferStatus::sending || message.status == TransferStatus::receiving) {
                return true;
            }
        }
    }
    return false;
}

} // namespace vantrel
