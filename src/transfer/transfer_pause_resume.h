#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

class ChunkedFileReceiver;
class ChunkedFileSender;
class Clock;
class ConnectionManager;
class IncomingTransfer;
class IncomingTransfers;
class OutgoingTransfer;
class OutgoingTransfers;
class PeerLink;
struct TransferRecords;

// Pause and resume of single files sent in chunks, from either end, also after a disconnect or a
// restart. The side that resumes announces its position with "fileResume"; the receiver always answers
// with the bytes it really has (its file's length), and the sender continues from exactly there.
//
// A peer's "filePause" and "fileResume" act only on that peer's unfinished transfers: a resume never
// revives a transfer that ended (sent, cancelled, rejected). A resume that finds a send loop still
// running stops it first and gives up when it does not stop in time, so two loops never send at once.
class TransferPauseResume final {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        ConnectionManager& connections;
        Clock& clock;
    };

    TransferPauseResume(Parts parts, OutgoingTransfers& outgoing, IncomingTransfers& incoming,
                        ChunkedFileSender& sender, ChunkedFileReceiver& receiver);
    ~TransferPauseResume();
    TransferPauseResume(const TransferPauseResume&) = delete;
    TransferPauseResume& operator=(const TransferPauseResume&) = delete;

    // A single file above the inline limit that has a local path or moved bytes (not a folder, an
    // image group or an inline payload).
    static bool isChunkedTransferMessage(const TransferMessage& message);
    // Sending or receiving, and chunked.
    static bool canPauseTransfer(const TransferMessage& message);
    // Paused or failed, and chunked.
    static bool canResumeTransfer(const TransferMessage& message);

    // The user's pause: "filePause" to the peer, the own send loop stopped, the message paused with the
    // bytes moved. An outgoing file still waiting for its turn is paused before it starts. False without
    // a live job (or record) of an incoming transfer.
    OwnedTask<bool> pauseTransfer(TransferMessage message);
    // The user's resume. Incoming: the record is (re)opened at the file's length and "fileResume" sent.
    // Outgoing: a failed transfer with nothing sent, or one paused before its turn, starts again;
    // otherwise "fileResume" is sent and the receiver's answer awaited (true when it came in time).
    OwnedTask<bool> resumeTransfer(TransferMessage message);

    // A peer's "filePause" and "fileResume". Those for our own outgoing transfers (the peer has a live
    // file job with the id) run at once, the others on the chunked chain of the transfer key.
    bool hasOutgoingChunked(const std::string& peerId, const std::string& transferId) const;
    OwnedTask<> pauseOutgoingTransferFromPeer(std::string peerId, FileTransferEvent event);
    OwnedTask<bool> resumeOutgoingChunkedTransfer(std::string peerId, std::string transferId,
                                                  std::int64_t offset);
    OwnedTask<> pauseIncomingChunkedTransfer(std::string peerId, FileTransferEvent event);
    OwnedTask<> answerIncomingResumeRequest(std::string peerId, FileTransferEvent event);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // Waits (at most the idle limit, polling) until the job's send loop stopped; true when it did.
    OwnedTask<bool> waitForOutgoingIdle(std::shared_ptr<OutgoingTransfer> job);
    OwnedTask<bool> resumeIncoming(TransferMessage message);
    OwnedTask<bool> resumeOutgoing(TransferMessage message);
    // A paused job's message shows it paused; one that completed or resumed while its loop stopped keeps
    // what that set.
    void recordPausedUnlessMovedOn(const OutgoingTransfer& job);
    // Replaces the stored message (or `fallback`) by a copy with this status and byte count; saves, notifies.
    OwnedTask<> storeStatus(TransferMessage fallback, TransferStatus status, std::int64_t transferredBytes);

    Parts m_parts;
    OutgoingTransfers& m_outgoing;
    IncomingTransfers& m_incoming;
    ChunkedFileSender& m_sender;
    ChunkedFileReceiver& m_receiver;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
