#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "localization/text_lookup.h"
#include "models/transfer_records.h"
#include "transfer/transfer_outcome.h"
#include "utils/owned_task.h"
#include "utils/serial_chain.h"

namespace vantrel {

class ChunkedFileSender;
class Clock;
class ConnectionManager;
class FolderSender;
class MediaPreviews;
class OutgoingIds;
class OutgoingQueue;
class PeerLink;
struct TransferRecords;

// The outgoing side as the user starts it: texts, clipboard texts, files (one, a batch, mixed items),
// image groups and folders to a peer, each recorded as an outgoing message in the peer's conversation.
//
// Files of at most kInlineLimit bytes (by the file's real length) travel whole inside one "message"
// packet; larger ones go to the chunked sender and folders to the folder sender. A peer that cannot be
// reached gets files queued (OutgoingQueue); they are sent when it connects (drainQueuedTransfers).
//
// File and folder transfers to one peer run one at a time on the peer's send chain; texts, clipboard
// texts and image groups bypass it.
class SendOperations {
public:
    // Its collaborators: only those it uses.
    struct Parts {
        TransferRecords& records;
        PeerLink& link;
        ConnectionManager& connections;
        Clock& clock;
        OutgoingIds& ids;
        MediaPreviews& previews;
        TextLookup texts;
    };

    static constexpr std::int64_t kInlineLimit = 1048576;

    // `sendChains`: the per-peer chains on which file and folder transfers run one at a time.
    SendOperations(Parts parts, OutgoingQueue& queue, SerialChain<std::string>& sendChains,
                   ChunkedFileSender& chunkedSender, FolderSender& folderSender);
    ~SendOperations();
    SendOperations(const SendOperations&) = delete;
    SendOperations& operator=(const SendOperations&) = delete;

    // True when the file was delivered inline, completed in chunks or as a folder, or queued, or when
    // its chunked send was paused: a paused file waits in its bubble for a resume, which is no failure
    // to tell about. False when it failed (a disconnect leaves its message failed), or was cancelled
    // or refused.
    OwnedTask<bool> sendFile(std::string peerId, SelectedTransferFile file, TransferKind kind);
    // One result per file, in order (batch ids "local-<t>-<i>" share one time).
    OwnedTask<std::vector<bool>> sendFiles(std::string peerId, std::vector<SelectedTransferFile> files,
                                           TransferKind kind);
    OwnedTask<std::vector<bool>> sendFileItems(std::string peerId, std::vector<OutgoingFileItem> items);
    // A line of an image group stays below this, whatever a peer admits (a part of 12 MiB holds seven
    // pictures of 1 MiB in base64); a longer group is sent as several groups, in order.
    static constexpr std::int64_t kMaxImageGroupLine = 12LL * 1024 * 1024;
    // Room left in such a line for everything but the pictures' payloads (names, paths, keys).
    static constexpr std::int64_t kImageGroupLineReserve = 64LL * 1024;

    // One image message carrying every image as an attachment (several, each below
    // kMaxImageGroupLine, for a long group); separate image messages when one is above the inline
    // limit or the peer cannot be reached. A picture that cannot be read sends nothing of the group:
    // one failed message for it, and false.
    OwnedTask<bool> sendImageGroup(std::string peerId, std::vector<SelectedTransferFile> images);
    // A trimmed, non-blank text; recorded after the attempt, nothing recorded when the peer is unreachable.
    OwnedTask<bool> sendText(std::string peerId, std::string text);
    // A clipboard text exactly as given.
    OwnedTask<bool> sendClipboard(std::string peerId, std::string text);

    // The application is closing: no drain starts or goes on after this.
    void stop() { m_stopped = true; }
    // Sends the peer's queued messages in list order while the peer stays reachable; one drain per
    // peer at a time (a second start returns at once).
    OwnedTask<> drainQueuedTransfers(std::string peerId);

    // One "message" packet; when it cannot be written the peer is marked unavailable and, after a
    // successful reconnect, it is written once more, unless the message was recorded and the user
    // withdrew it during the reconnect.
    OwnedTask<bool> sendMessageWithReconnect(std::string peerId, TransferMessage message);

    // "N 张图片" for several images, the localised `kindImage` for one.
    std::string imageGroupTitle(std::size_t count) const;

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    // The step of the peer's send chain that sends one recorded file while these operations last.
    std::function<QCoro::Task<bool>()> connectedSendStep(std::string peerId, SelectedTransferFile file,
                                                         TransferKind kind, std::string messageId);
    OwnedTask<bool> sendFileConnected(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                      std::string messageId);
    // Completed, or stopped by a pause of either side (not by the peer staying disconnected).
    bool completedOrPaused(const TransferOutcome& outcome, const std::string& peerId) const;
    // The user paused the message while it waited for the connection.
    bool pausedMeanwhile(const std::string& peerId, const std::string& messageId) const;
    // Sets the message sent or failed by whether its packet was written, unless it was withdrawn
    // meanwhile (cancelled, or deleted with or without its conversation); true when it was written and
    // not withdrawn.
    bool recordWriteOutcome(const std::string& peerId, const std::string& messageId, bool written);
    OwnedTask<bool> sendFileInline(std::string peerId, SelectedTransferFile file, TransferKind kind,
                                   std::string messageId);
    OwnedTask<std::vector<bool>> sendBatch(std::string peerId, std::vector<OutgoingFileItem> items);
    OwnedTask<bool> sendFolder(std::string peerId, SelectedTransferFile folder);
    // One image message of the group's pictures read so far (at least one).
    OwnedTask<bool> sendImageGroupPart(std::string peerId, std::vector<SelectedTransferFile> images,
                                       std::vector<TransferAttachment> attachments);
    // Records a new outgoing file message in status sending (caller saves and notifies).
    TransferMessage recordOutgoingFile(const std::string& peerId, const SelectedTransferFile& file,
                                       TransferKind kind, std::string id, DateTime timestamp);
    // Stages and records the item as queued; starts a drain when the peer connected meanwhile.
    // `deletionsAtStart`: the conversation's deletion count when the send began (see OutgoingQueue).
    OwnedTask<bool> queueFile(std::string peerId, SelectedTransferFile file, TransferKind kind,
                              std::uint64_t deletionsAtStart,
                              std::optional<std::string> existingMessageId = std::nullopt);
    OwnedTask<> runDrain(std::string peerId);
    TransferMessage textMessage(const std::string& peerId, TransferKind kind, std::string text);

    Parts m_parts;
    OutgoingQueue& m_queue;
    SerialChain<std::string>& m_sendChains;
    ChunkedFileSender& m_chunkedSender;
    FolderSender& m_folderSender;
    std::set<std::string> m_drainingPeers;
    bool m_stopped = false;
    // Bounds the coroutines, which stop at their next resumption once it ends (by the destructor).
    TaskLifetime m_lifetime;
};

} // namespace vantrel
