#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QObject>

#include "models/peer_records.h"
#include "models/transfer_records.h"
#include "localization/text_lookup.h"
#include "utils/date_time.h"
#include "utils/ordered_map.h"

namespace vantrel {

struct AppStateServices;

using ConversationMessages = OrderedMap<std::vector<TransferMessage>>;

// The conversations of AppState: one list of messages per peer id (oldest first; the browser-upload
// list "web-transfer" newest first), the registered conversation ids with their creation times, unread
// counts, viewing marks, the selection and the progress throttle. Every change that views see ends with
// one announced change, except the low-level changes documented as "caller notifies".
//
// A store of records: it calls nothing above it. A change of a transfer's status is published as
// transferStatusChanged (AppState saves the store and syncs keep-screen-on on it); commands that also
// touch files, the link or other stores (delete, recall, resend) are AppState's.
class Conversations final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Conversations)

public:
    static constexpr std::string_view kWebTransferId = "web-transfer";
    // Progress notices are throttled to one per this interval or this many bytes per message.
    static constexpr std::int64_t kProgressNotifyIntervalMs = 240;
    static constexpr std::int64_t kProgressNotifyBytes = 262144;
    // A sent file can be recalled for this long after its timestamp.
    static constexpr std::int64_t kRecallWindowMicros = 120LL * 1'000'000;

    // `localPeerId` is this device's peer id (never a conversation).
    Conversations(AppStateServices& services, std::string localPeerId, TextLookup texts = englishText);
    ~Conversations() override;

    // ---- Queries (no change, no notification)
    // Not blank, not "unknown", not the local peer id.
    bool isValidConversationId(std::string_view id) const;
    // Valid registered ids, latest activity first.
    std::vector<std::string> conversationContactIds() const;
    // conversationContactIds plus the selected conversation when it is not among them, latest activity first.
    std::vector<std::string> listedContactIds() const;
    // Timestamp of the last message, else the creation time, else the epoch.
    DateTime conversationActivityTimeFor(const std::string& contactId) const;
    std::optional<TransferMessage> lastMessageFor(const std::string& contactId) const;
    std::vector<TransferMessage> messagesFor(const std::string& contactId) const;
    // Every message of every conversation, newest first.
    std::vector<TransferMessage> historyMessages() const;
    int unreadCountFor(const std::string& contactId) const;
    int totalUnreadCount() const;
    std::string lastMessagePreview(const std::optional<TransferMessage>& message) const;
    std::string kindLabel(TransferKind kind) const;
    // First message with that id in the conversation.
    std::optional<TransferMessage> messageFor(const std::string& contactId, const std::string& messageId) const;
    // The stored message itself, without a copy (valid until the conversation changes); nullptr when absent.
    const TransferMessage* findMessage(const std::string& contactId, const std::string& messageId) const;
    // First message with that id, conversations in map order.
    std::optional<TransferMessage> findMessageById(const std::string& messageId) const;
    bool canRecallMessage(const TransferMessage& message) const;
    bool canResendMessage(const TransferMessage& message) const;
    // Whether any message of any conversation is being sent or received.
    bool hasActiveFileTransfer() const;
    // How often the conversation was deleted in this run. A send reads it when it begins: a different
    // count later means the user deleted the conversation meanwhile, and a delete is final, also for a
    // send that has no message of its own yet.
    std::uint64_t deletionCount(const std::string& contactId) const;

    const ConversationMessages& messagesByContact() const { return m_messagesByContact; }
    const OrderedSet& conversationIds() const { return m_conversationIds; }
    const OrderedMap<DateTime>& conversationCreatedAt() const { return m_conversationCreatedAt; }
    const std::optional<std::string>& selectedContactId() const { return m_selectedContactId; }
    bool isViewing(const std::string& contactId) const { return m_viewingContactIds.contains(contactId); }
    const std::string& localPeerId() const { return m_localPeerId; }

    // ---- Changes used by the views
    void selectContact(const std::string& contactId);
    void beginViewingContact(const std::string& contactId);
    void endViewingContact(const std::string& contactId); // never notifies
    void markContactRead(const std::string& contactId);

    // ---- Removals (caller deletes files, saves and notifies)
    // Forgets the conversation: its registration, creation time, viewing mark, unread count, selection,
    // progress throttle and messages, which are returned (their files are the caller's).
    std::vector<TransferMessage> removeConversation(const std::string& contactId);
    // Removes every message; conversations stay listed.
    void clearMessages();

    // ---- Changes used by the transfer engine and the other components
    // Registers a valid id; keeps the earliest creation time (now when none is given). Caller notifies.
    void addConversationContact(const std::string& contactId, std::optional<DateTime> createdAt = std::nullopt);
    // Sets the status (and bytes) whatever the old status, with the failure reason given (a failed
    // status only keeps one); publishes transferStatusChanged (and messageStatusChanged when the status
    // differs) and notifies when found.
    void updateMessageStatus(const std::string& contactId, const std::string& messageId, TransferStatus status,
                             std::optional<std::int64_t> transferredBytes = std::nullopt,
                             std::optional<TransferFailureReason> failureReason = std::nullopt);
    // Per-chunk progress: in memory only, notifications throttled.
    void updateMessageProgress(const std::string& contactId, const std::string& messageId, std::int64_t bytes,
                               TransferStatus status);
    // Puts `message` in place of the first message with that id; publishes messageStatusChanged when
    // the status differs. Caller saves and notifies.
    bool replaceMessage(const std::string& contactId, const std::string& messageId, const TransferMessage& message);
    // Sets the file record at `index` of a folder message in place, or appends it when `index` is the
    // list's size: a folder of thousands of files would otherwise copy its whole list for every file.
    // False when the message or the index is unknown. Caller notifies.
    bool setFolderFile(const std::string& contactId, const std::string& messageId, std::size_t index,
                       TransferFileRecord file);
    // Appends to the list of the message's contactId (created when missing). Caller saves and notifies.
    void appendMessage(const TransferMessage& message);
    // Puts the message first in its list (browser uploads run newest first). Caller saves and notifies.
    void insertMessageAtFront(const TransferMessage& message);
    // Removes every message with that id from the conversation; an emptied list goes (the conversation
    // stays registered). True when something was removed. Caller saves and notifies.
    bool removeMessageRecord(const std::string& contactId, const std::string& messageId);
    // Unread counting for a new incoming message: a viewed conversation stays read, others count one more.
    void countIncomingMessage(const std::string& contactId);

    // ---- Used by the message store load and the identity merges (caller saves and notifies)
    // Sets the creation time of a valid id, replacing an earlier one.
    void setConversationCreatedAt(const std::string& contactId, DateTime createdAt);
    // Gives every registered id without a creation time its earliest message time, else now.
    void backfillConversationCreatedAt();
    // Orders every conversation's list by time, oldest first (equal times keep their order); the
    // browser uploads' bucket keeps its newest-first order.
    void sortMessagesByTime();
    // Moves the messages (re-labelled, merged by time), registration, creation time, selection, unread
    // count and viewing mark of `source` to `target`. True when something changed.
    bool moveConversation(const std::string& source, const std::string& target);

Q_SIGNALS:
    // A stored status changed (the store is due for a save).
    void transferStatusChanged(vantrel::TransferStatus status);
    // A message took another status, by a status update or a replacement: the message as it was
    // before, and its new status.
    void messageStatusChanged(const vantrel::TransferMessage& before, vantrel::TransferStatus status);

private:
    std::vector<TransferMessage>* listFor(const std::string& contactId);
    TransferMessage* findInList(const std::string& contactId, const std::string& messageId);
    void removeFromList(const std::string& contactId, const std::string& messageId);
    void notify();

    AppStateServices& m_services;
    std::string m_localPeerId;
    TextLookup m_texts;

    ConversationMessages m_messagesByContact;
    std::unordered_map<std::string, int> m_unreadCounts; // only counts of at least 1
    std::unordered_set<std::string> m_viewingContactIds;
    OrderedSet m_conversationIds;
    OrderedMap<DateTime> m_conversationCreatedAt;
    std::optional<std::string> m_selectedContactId;
    // "contactId::messageId" to the monotonic time and byte count of the last progress notice.
    std::unordered_map<std::string, std::int64_t> m_progressNotifiedAt;
    std::unordered_map<std::string, std::int64_t> m_progressNotifiedBytes;
    // Deletions per conversation id: one entry per id the user deleted in this run.
    std::unordered_map<std::string, std::uint64_t> m_deletionCounts;
};

} // namespace vantrel
