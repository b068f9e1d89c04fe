#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localization/text_lookup.h"
#include "models/peer_records.h"
#include "transfer/file_send_policy.h"
#include "transfer/incoming_bounds.h"
#include "transfer/transfer_context.h"
#include "utils/serial_chain.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AppFolders;
struct AppStateServices;
class ChunkPump;
class ChunkedFileReceiver;
class ChunkedFileSender;
class ConnectionManager;
class Conversations;
class FolderReceiver;
class FolderSender;
class IdentityProfile;
class IncomingChunkHandler;
class IncomingDispatch;
class IncomingFiles;
class IncomingTransfers;
class LiveTransfers;
class MediaPreviews;
class MessageStore;
class OutgoingQueue;
class OutgoingTransfers;
class PeerDirectory;
class PeerLink;
class ReceiveLocations;
class SendLoop;
class SendOperations;
class StorageStatistics;
class TransferActivity;
class TransferAnalytics;
class TransferDecisions;
class TransferPauseResume;
class TransferRouter;

// The transfer engine as AppState owns it. Its parts are made here in the order they depend on each
// other, each getting the parts below it through its constructor: the tables of outgoing and incoming
// jobs, the chunk pump and the outgoing queue; the chunked and folder senders on the per-peer send chains; the send operations above them;
// the incoming dispatch (inline messages) and the receivers of chunked files and folders; pause and
// resume, the live-transfer controls and the decisions; at the top the router, which hands each
// transfer packet of a peer to the part it is for.
//
// AppState hands it the link's packets straight from the link (after the connection manager took each
// event in) and what the connection manager concludes of the link: a connected peer drains its queue, a
// peer gone for good interrupts its transfers.
class TransferEngine {
public:
    // What AppState hands the engine: the state components its parts work on, and the link. Each part
    // gets only those it uses.
    struct Collaborators {
        AppStateServices& services;
        Conversations& conversations;
        MessageStore& store;
        ConnectionManager& connections;
        PeerLink& link;
        const PeerDirectory& peers;
        const IdentityProfile& identity;
        const ReceiveLocations& receiveLocations;
        MediaPreviews& previews;
        IncomingFiles& incomingFiles;
        StorageStatistics& storage;
        const AppFolders& folders;
        // Localised texts: `kindImage`, `folder`, `unnamed`.
        TextLookup texts;
        // Told when a transfer started, paused or ended without a plain status update.
        TransferActivity& activity;
        IncomingBounds bounds = {};
    };

    explicit TransferEngine(const Collaborators& with);
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    SendOperations& sending() { return *m_sending; }
    OutgoingQueue& queue() { return *m_queue; }
    IncomingDispatch& incoming() { return *m_incoming; }
    TransferDecisions& decisions() { return *m_decisions; }
    ChunkedFileReceiver& chunkedReceiver() { return *m_chunkedReceiver; }
    TransferPauseResume& pauseResume() { return *m_pauseResume; }
    FolderReceiver& folderReceiver() { return *m_folderReceiver; }
    LiveTransfers& liveTransfers() { return *m_liveTransfers; }
    // The file transfers that started, succeeded and failed, for analytics.
    TransferAnalytics& analytics() { return *m_analytics; }
    // The live outgoing jobs, by transfer key.
    const OutgoingTransfers& outgoingTransfers() const { return *m_outgoingTransfers; }
    // The live incoming jobs, by transfer key and kind.
    const IncomingTransfers& incomingTransfers() const { return *m_incomingTransfers; }

    // Files the user picked (`kind` given) or dropped (kinds from their paths), grouped and ordered as
    // FileSendPolicy says; one report item per message sent.
    QCoro::Task<FileSendReport> sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                          std::optional<TransferKind> kind = std::nullopt);

    // Start-up, once the messages are read (never after a load that set the store aside) and before
    // any transfer begins: the staging folders that an ended run left behind and no message refers to go.
    void sweepStrayStagingFolders();

    // The application is closing: queued sends stay queued and drain no more; the files of incoming
    // chunked transfers are closed, so a later start resumes from their length on disk.
    void dispose();

    // A link event of a peer: the inline message or transfer packet it carries goes to the part of the
    // engine it is for.
    void onPacket(const PeerLinkEvent& event);
    // The connection manager's conclusions, in the order it publishes them.
    void onPeerConnected(const std::string& peerId);
    void onPeerLinkLost(const std::string& peerId);

private:
    std::unique_ptr<TransferAnalytics> m_analytics;
    TransferRecords m_records;
    OutgoingIds m_ids;
    // File and folder transfers to one peer run one at a time on its chain.
    SerialChain<std::string> m_sendChains;
    std::unique_ptr<OutgoingTransfers> m_outgoingTransfers;
    std::unique_ptr<IncomingTransfers> m_incomingTransfers;
    std::unique_ptr<ChunkPump> m_pump;
    std::unique_ptr<SendLoop> m_sendLoop;
    std::unique_ptr<OutgoingQueue> m_queue;
    std::unique_ptr<ChunkedFileSender> m_chunkedSender;
    std::unique_ptr<FolderSender> m_folderSender;
    std::unique_ptr<SendOperations> m_sending;
    std::unique_ptr<IncomingDispatch> m_incoming;
    std::unique_ptr<IncomingChunkHandler> m_incomingChunks;
    std::unique_ptr<ChunkedFileReceiver> m_chunkedReceiver;
    std::unique_ptr<FolderReceiver> m_folderReceiver;
    std::unique_ptr<TransferPauseResume> m_pauseResume;
    std::unique_ptr<LiveTransfers> m_liveTransfers;
    std::unique_ptr<TransferDecisions> m_decisions;
    std::unique_ptr<TransferRouter> m_router;
    FileSendPolicy m_sendPolicy;
    TaskLifetime m_lifetime;
};

} // namespace vantrel
