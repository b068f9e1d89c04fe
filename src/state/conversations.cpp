#include "state/conversations.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "storage/app_state_services.h"
#include "storage/state_changes.h"
#include "utils/clock.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

bool isInlineKind(TransferKind kind) {
    return kind == TransferKind::text || kind == TransferKind::clipboard;
}

std::string progressKey(const std::string& contactId, const std::string& messageId) {
    return contactId + "::" + messageId;
}

} // namespace

Conversations::Conversations(AppStateServices& services, std::string localPeerId, TextLookup texts)
    : m_services(services), m_localPeerId(std::move(localPeerId)), m_texts(orEnglishTexts(std::move(texts))) {}

Conversations::~Conversations() = default;

// ---- Queries

bool Conversations::isValidConversationId(std::string_view id) const {
    return !isBlankText(id) && id != "unknown" && id != m_localPeerId;
}

std::vector<std::string> Conversations::conversationContactIds() const {
    std::vector<std::pair<DateTime, std::string>> ids;
    for (const std::string& id : m_conversationIds.values()) {
        if (isValidConversationId(id)) {
            ids.emplace_back(conversationActivityTimeFor(id), id);
        }
    }
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> result;
    result.reserve(ids.size());
    for (auto& entry : ids) {
        result.push_back(std::move(entry.second));
    }
    return result;
}

std::vector<std::string> Conversations::listedContactIds() const {
    std::vector<std::string> ids = conversationContactIds();
    if (m_selectedContactId && std::find(ids.begin(), ids.end(), *m_selectedContactId) == ids.end()) {
        // Stable: the selection goes after the registered ids of the same activity time.
        const DateTime selectedActivity = conversationActivityTimeFor(*m_selectedContactId);
        const auto position = std::find_if(ids.begin(), ids.end(), [&](const std::string& id) {
            return conversationActivityTimeFor(id) < selectedActivity;
        });
        ids.insert(position, *m_selectedContactId);
    }
    return ids;
}

DateTime Conversations::conversationActivityTimeFor(const std::string& contactId) const {
    if (const auto* list = m_messagesByContact.find(contactId); list && !list->empty()) {
        return list->back().timestamp;
    }
    if (const DateTime* createdAt = m_conversationCreatedAt.find(contactId)) {
        return *createdAt;
    }
    return DateTime::fromMicrosecondsSinceEpoch(0);
}

std::optional<TransferMessage> Conversations::lastMessageFor(const std::string& contactId) const {
    if (const auto* list = m_messagesByContact.find(contactId); list && !list->empty()) {
        return list->back();
    }
    return std::nullopt;
}

std::vector<TransferMessage> Conversations::messagesFor(const std::string& contactId) const {
    const auto* list = m_messagesByContact.find(contactId);
    return list ? *list : std::vector<TransferMessage>{};
}

std::vector<TransferMessage> Conversations::historyMessages() const {
    // The order is found on pointers and each message is copied once into place: sorting the records
    // themselves moved each of them many times, which took most of the time for a long history.
    std::vector<const TransferMessage*> order;
    for (const auto& [id, list] : m_messagesByContact) {
        for (const TransferMessage& message : list) {
            order.push_back(&message);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const TransferMessage* a, const TransferMessage* b) { return a->timestamp > b->timestamp; });
    std::vector<TransferMessage> all;
    all.reserve(order.size());
    for (const TransferMessage* message : order) {
        all.push_back(*message);
    }
    return all;
}

int Conversations::unreadCountFor(const std::string& contactId) const {
    const auto it = m_unreadCounts.find(contactId);
    return it == m_unreadCounts.end() ? 0 : it->second;
}

int Conversations::totalUnreadCount() const {
    int total = 0;
    for (const auto& [id, count] : m_unreadCounts) {
        total += count;
    }
    return total;
}

std::string Conversations::lastMessagePreview(const std::optional<TransferMessage>& message) const {
    if (!message) {
        return m_texts("noMessages");
    }
    switch (message->kind) {
    case TransferKind::text:
        return message->text ? *message->text : m_texts("textMessage");
    case TransferKind::clipboard:
        return message->text ? *message->text : m_texts("clipboard");
    default:
        break;
    }
    // A picture group's stored name was written in one language; the preview follows the chosen one.
    if (const std::size_t pictures = message->kind == TransferKind::image ? message->fileAttachments().size() : 0;
        pictures >= 2) {
        std::string title = m_texts("imageGroupTitle");
        const std::size_t at = title.find("{count}");
        return at == std::string::npos ? title : title.replace(at, 7, std::to_string(pictures));
    }
    return message->fileName ? *message->fileName : kindLabel(message->kind);
}

std::string Conversations::kindLabel(TransferKind kind) const {
    std::string key = "kind" + std::string(enumName(kind));
    key[4] = static_cast<char>(key[4] - 'a' + 'A');
    return m_texts(key);
}

std::optional<TransferMessage> Conversations::messageFor(const std::string& contactId,
                                                          const std::string& messageId) const {
    if (const auto* list = m_messagesByContact.find(contactId)) {
        for (const TransferMessage& message : *list) {
            if (message.id == messageId) {
                return message;
            }
        }
    }
    return std::nullopt;
}

std::optional<TransferMessage> Conversations::findMessageById(const std::string& messageId) const {
    for (const auto& [id, list] : m_messagesByContact) {
        for (const TransferMessage& message : list) {
            if (message.id == messageId) {
                return message;
            }
        }
    }
    return std::nullopt;
}

bool Conversations::canRecallMessage(const TransferMessage& message) const {
    if (message.direction != TransferDirection::outgoing || isInlineKind(message.kind)) {
        return false;
    }
    if (message.status != TransferStatus::sent && message.status != TransferStatus::received) {
        return false;
    }
    const std::int64_t age =
        m_services.clock.now().microsecondsSinceEpoch() - message.timestamp.microsecondsSinceEpoch();
    return age <= kRecallWindowMicros;
}

bool Conversations::hasActiveFileTransfer() const {
    for (const auto& [contactId, messages] : m_messagesByContact) {
        for (const TransferMessage& message : messages) {
            if (message.status == TransferStatus::sending || message.status == TransferStatus::receiving) {
                return true;
            }
        }
    }
    return false;
}

bool Conversations::canResendMessage(const TransferMessage& message) const {
    if (message.direction != TransferDirection::outgoing || isInlineKind(message.kind)) {
        return false;
    }
    const bool ended = message.status == TransferStatus::failed || message.status == TransferStatus::cancelled ||
                       message.status == TransferStatus::rejected;
    return ended && message.localPath && !message.localPath->empty();
}

// ---- Changes used by the views

void Conversations::selectContact(const std::string& contactId) {
    if (!isValidConversationId(contactId)) {
        return;
    }
    addConversationContact(contactId);
    m_selectedContactId = contactId;
    m_unreadCounts.erase(contactId);
    notify();
}

void Conversations::beginViewingContact(const std::string& contactId) {
    addConversationContact(contactId); // ignores an invalid id
    m_viewingContactIds.insert(contactId);
    markContactRead(contactId);
}

void Conversations::endViewingContact(const std::string& contactId) {
    m_viewingContactIds.erase(contactId);
}

void Conversations::markContactRead(const std::string& contactId) {
    if (m_unreadCounts.erase(contactId) > 0) {
        notify();
    }
}

std::uint64_t Conversations::deletionCount(const std::string& contactId) const {
    const auto found = m_deletionCounts.find(contactId);
    return found != m_deletionCounts.end() ? found->second : 0;
}

// ---- Removals

std::vector<TransferMessage> Conversations::removeConversation(const std::string& contactId) {
    ++m_deletionCounts[contactId];
    m_conversationIds.erase(contactId);
    m_conversationCreatedAt.erase(contactId);
    m_viewingContactIds.erase(contactId);
    m_unreadCounts.erase(contactId);
    if (m_selectedContactId == contactId || m_conversationIds.empty()) {
        m_selectedContactId.reset();
    }
    const std::string prefix = contactId + "::";
    for (auto* throttle : {&m_progressNotifiedAt, &m_progressNotifiedBytes}) {
        std::erase_if(*throttle, [&prefix](const auto& entry) { return entry.first.starts_with(prefix); });
    }
    return m_messagesByContact.take(contactId).value_or(std::vector<TransferMessage>{});
}

void Conversations::clearMessages() {
    m_messagesByContact.clear();
}

// ---- Changes used by the transfer engine and the other components

void Conversations::addConversationContact(const std::string& contactId, std::optional<DateTime> createdAt) {
    if (!isValidConversationId(contactId)) {
        return;
    }
    m_conversationIds.insert(contactId);
    const DateTime candidate = createdAt.value_or(m_services.clock.now());
    const DateTime* stored = m_conversationCreatedAt.find(contactId);
    if (!stored || candidate < *stored) {
        m_conversationCreatedAt.set(contactId, candidate);
    }
}

void Conversations::updateMessageStatus(const std::string& contactId, const std::string& messageId,
                                        TransferStatus status, std::optional<std::int64_t> transferredBytes,
                                        std::optional<TransferFailureReason> failureReason) {
    TransferMessage* message = findInList(contactId, messageId);
    if (!message) {
        return;
    }
    const std::optional<TransferMessage> before =
        message->status != status ? std::optional<TransferMessage>(*message) : std::nullopt;
    // Changed in place: a folder message holds one record per file, which a copy would duplicate.
    message->status = status;
    message->failureReason = status == TransferStatus::failed ? failureReason : std::nullopt;
    if (transferredBytes) {
        message->transferredBytes = transferredBytes;
    }
    Q_EMIT transferStatusChanged(status);
    if (before) {
        Q_EMIT messageStatusChanged(*before, status);
    }
    notify();
}

void Conversations::updateMessageProgress(const std::string& contactId, const std::string& messageId,
                                          std::int64_t bytes, TransferStatus status) {
    TransferMessage* message = findInList(contactId, messageId);
    if (!message) {
        return;
    }
    const TransferStatus old = message->status;
    const bool resuming = status == TransferStatus::sending || status == TransferStatus::receiving;
    if (old == TransferStatus::rejected || old == TransferStatus::cancelled ||
        (old == TransferStatus::failed && !resuming)) {
        return;
    }
    const std::int64_t size = message->bytes.value_or(0);
    message->status = status;
    if (status != TransferStatus::failed) {
        message->failureReason.reset();
    }
    message->transferredBytes = bytes;

    const std::string key = progressKey(contactId, messageId);
    const std::int64_t now = m_services.clock.monotonicMilliseconds();
    const auto lastAt = m_progressNotifiedAt.find(key);
    const auto lastBytes = m_progressNotifiedBytes.find(key);
    const std::int64_t previousBytes = lastBytes == m_progressNotifiedBytes.end() ? 0 : lastBytes->second;
    const bool due = status != old || (size >= 1 && bytes >= size) || bytes <= 0 ||
                     lastAt == m_progressNotifiedAt.end() || now - lastAt->second >= kProgressNotifyIntervalMs ||
                     std::llabs(bytes - previousBytes) >= kProgressNotifyBytes;
    if (!due) {
        return;
    }
    m_progressNotifiedAt[key] = now;
    m_progressNotifiedBytes[key] = bytes;
    notify();
}

bool Conversations::replaceMessage(const std::string& contactId, const std::string& messageId,
                                   const TransferMessage& message) {
    TransferMessage* stored = findInList(contactId, messageId);
    if (!stored) {
        return false;
    }
    if (stored->status == message.status) {
        *stored = message;
        return true;
    }
    TransferMessage before = std::exchange(*stored, message);
    Q_EMIT messageStatusChanged(before, message.status);
    return true;
}

bool Conversations::setFolderFile(const std::string& contactId, const std::string& messageId, std::size_t index,
                                  TransferFileRecord file) {
    TransferMessage* message = findInList(contactId, messageId);
    if (!message || index > message->folderFiles.size()) {
        return false;
    }
    if (index == message->folderFiles.size()) {
        message->folderFiles.push_back(std::move(file));
    } else {
        message->folderFiles[index] = std::move(file);
    }
    return true;
}

void Conversations::appendMessage(const TransferMessage& message) {
    m_messagesByContact[message.contactId].push_back(message);
}

void Conversations::insertMessageAtFront(const TransferMessage& message) {
    auto& list = m_messagesByContact[message.contactId];
    list.insert(list.begin(), message);
}

bool Conversations::removeMessageRecord(const std::string& contactId, const std::string& messageId) {
    auto* list = listFor(contactId);
    if (!list) {
        return false;
    }
    const std::size_t before = list->size();
    removeFromList(contactId, messageId);
    list = listFor(contactId);
    return !list || list->size() != before;
}

void Conversations::countIncomingMessage(const std::string& contactId) {
    if (m_viewingContactIds.contains(contactId)) {
        m_unreadCounts.erase(contactId);
    } else {
        ++m_unreadCounts[contactId];
    }
}

void Conversations::setConversationCreatedAt(const std::string& contactId, DateTime createdAt) {
    if (isValidConversationId(contactId)) {
        m_conversationCreatedAt.set(contactId, createdAt);
    }
}

void Conversations::backfillConversationCreatedAt() {
    for (const std::string& id : m_conversationIds.values()) {
        if (m_conversationCreatedAt.contains(id)) {
            continue;
        }
        std::optional<DateTime> earliest;
        if (const auto* list = m_messagesByContact.find(id)) {
            for (const TransferMessage& message : *list) {
                if (!earliest || message.timestamp < *earliest) {
                    earliest = message.timestamp;
                }
            }
        }
        m_conversationCreatedAt.set(id, earliest.value_or(m_services.clock.now()));
    }
}

void Conversations::sortMessagesByTime() {
    for (auto& [contactId, list] : m_messagesByContact) {
        if (contactId != kWebTransferId) {
            std::stable_sort(list.begin(), list.end(), [](const TransferMessage& a, const TransferMessage& b) {
                return a.timestamp < b.timestamp;
            });
        }
    }
}

bool Conversations::moveConversation(const std::string& source, const std::string& target) {
    if (source == target) {
        return false;
    }
    bool changed = false;
    if (std::optional<std::vector<TransferMessage>> moved = m_messagesByContact.take(source);
        moved && !moved->empty()) {
        auto& list = m_messagesByContact[target];
        for (TransferMessage& message : *moved) {
            list.push_back(message.copyWith({.contactId = target}));
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const TransferMessage& a, const TransferMessage& b) { return a.timestamp < b.timestamp; });
        changed = true;
    }
    if (m_conversationIds.erase(source)) {
        m_conversationIds.insert(target);
        changed = true;
    }
    if (const std::optional<DateTime> createdAt = m_conversationCreatedAt.take(source)) {
        const DateTime* targetCreatedAt = m_conversationCreatedAt.find(target);
        if (!targetCreatedAt || *createdAt < *targetCreatedAt) {
            m_conversationCreatedAt.set(target, *createdAt);
        }
        changed = true;
    }
    if (m_selectedContactId == source) {
        m_selectedContactId = target;
        changed = true;
    }
    if (const auto unread = m_unreadCounts.find(source); unread != m_unreadCounts.end()) {
        const int count = unread->second;
        m_unreadCounts.erase(unread);
        if (count > 0) {
            m_unreadCounts[target] += count;
            changed = true;
        }
    }
    if (m_viewingContactIds.erase(source) > 0) {
        m_viewingContactIds.insert(target);
        changed = true;
    }
    return changed;
}

// ---- Helpers

std::vector<TransferMessage>* Conversations::listFor(const std::string& contactId) {
    return m_messagesByContact.find(contactId);
}

const TransferMessage* Conversations::findMessage(const std::string& contactId, const std::string& messageId) const {
    // The lookup changes nothing; the mutable overload only serves the owner's own changes.
    return const_cast<Conversations*>(this)->findInList(contactId, messageId);
}

TransferMessage* Conversations::findInList(const std::string& contactId, const std::string& messageId) {
    if (auto* list = listFor(contactId)) {
        for (TransferMessage& message : *list) {
            if (message.id == messageId) {
                return &message;
            }
        }
    }
    return nullptr;
}

void Conversations::removeFromList(const std::string& contactId, const std::string& messageId) {
    auto* list = listFor(contactId);
    if (!list) {
        return;
    }
    std::erase_if(*list, [&messageId](const TransferMessage& message) { return message.id == messageId; });
    if (list->empty()) {
        m_messagesByContact.erase(contactId); // the conversation and its creation time stay
    }
}

void Conversations::notify() {
    m_services.changes.announce();
}

} // namespace vantrel
