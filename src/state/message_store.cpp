#include "state/message_store.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <nlohmann/json.hpp>

#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "utils/clock.h"
#include "utils/json_document_parts.h"
#include "utils/json_read.h"
#include "utils/local_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace {

bool isStoreFileName(const std::string& name, bool includeMainName) {
    if (includeMainName && name == MessageStore::kMainFileName) {
        return true;
    }
    return name.starts_with(MessageStore::kSiblingPrefix) && name.ends_with(MessageStore::kSuffix);
}

// Paths the repair must leave alone: the photo library's references and the application's own previews.
bool isRepairExempt(const std::string& path) {
    return LocalPath(path).isLibraryReference() || path.find("\\previews\\") != std::string::npos ||
           path.find("/previews/") != std::string::npos;
}

} // namespace

MessageStore::MessageStore(AppStateServices& services, const AppFolders& folders, Conversations& conversations,
                           ConversationIdentityMerger& merger)
    : m_services(services), m_folders(folders), m_conversations(conversations), m_merger(merger),
      m_file(std::make_unique<PersistedJsonFile>(folders.messageStorePath(), services.clock)) {}

MessageStore::~MessageStore() {
    *m_alive = false;
}

const std::string& MessageStore::path() const {
    return m_file->path();
}

std::string MessageStore::documentText() const {
    // Written piece by piece rather than as one document tree: each message becomes a small value
    // that is written and dropped at once, which halves the time of a save of a large store.
    std::string text;
    text.reserve(m_lastDocumentBytes + m_lastDocumentBytes / 8);
    text.append(R"({"messages":[)");
    bool first = true;
    for (const auto& [id, list] : m_conversations.messagesByContact()) {
        for (const TransferMessage& message : list) {
            if (!m_conversations.isValidConversationId(message.contactId)) {
                continue;
            }
            if (!first) {
                text.push_back(',');
            }
            first = false;
            appendCompactJson(text, message.toJson());
        }
    }
    Json stableIds = Json::object();
    for (const auto& [id, stableId] : m_merger.stableDeviceIds()) {
        if (m_conversations.isValidConversationId(id) && !isBlankText(stableId)) {
            stableIds[id] = stableId;
        }
    }
    Json createdAt = Json::object();
    for (const auto& [id, time] : m_conversations.conversationCreatedAt()) {
        if (m_conversations.isValidConversationId(id)) {
            createdAt[id] = time.toIso8601();
        }
    }
    text.append(R"(],"conversations":)");
    appendCompactJson(text, Json(m_conversations.conversationContactIds()));
    text.append(R"(,"stableDeviceIds":)");
    appendCompactJson(text, stableIds);
    text.append(R"(,"conversationCreatedAt":)");
    appendCompactJson(text, createdAt);
    text.push_back('}');
    m_lastDocumentBytes = text.size();
    return text;
}

QCoro::Task<> MessageStore::save() {
    std::string text = documentText();
    co_await m_file->saveText(std::move(text));
}

QCoro::Task<> MessageStore::load() {
    const std::weak_ptr<bool> alive = m_alive;
    std::unordered_set<std::string> seenIds;

    // An unreadable main file ends the load: nothing else is read, so nothing of the other stores can
    // be written over it; the next write keeps the bad file aside.
    JsonDocumentParts parts;
    bool mainGave = false;
    if (QFileInfo::exists(QString::fromStdString(path()))) {
        const std::optional<std::string> text = m_file->loadText();
        if (!text) {
            co_return;
        }
        if (!parts.parse(*text)) {
            m_file->markUnreadable();
            co_return;
        }
        mainGave = loadFromDocument(parts, seenIds);
    }

    const std::string appSupport = m_folders.appSupportDirectory();
    loadStoresInFolder(appSupport, false, parts, seenIds);
    const std::size_t countBefore = seenIds.size();
    for (const std::string& folder : m_folders.legacyDataDirectories()) {
        if (folder != appSupport && QFileInfo(QString::fromStdString(folder)).isDir()) {
            loadStoresInFolder(folder, true, parts, seenIds);
        }
    }

    const auto& conversations = m_conversations.messagesByContact();
    if (std::all_of(conversations.begin(), conversations.end(), [](const auto& entry) { return entry.second.empty(); })) {
        co_return;
    }
    const bool merged = m_merger.mergeDuplicateConversationIdentities();
    if (!mainGave || seenIds.size() > countBefore || merged || !QFileInfo::exists(QString::fromStdString(path()))) {
        co_await save();
        if (alive.expired()) {
            co_return;
        }
    }
    m_services.notify();

    auto repair = [](MessageStore* store, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        co_await store->repairStaleMessageLocalPaths();
        if (!alive.expired()) {
            store->m_services.notify();
        }
    };
    static_cast<void>(repair(this, alive)); // runs on in the background
}

QCoro::Task<bool> MessageStore::repairStaleMessageLocalPaths() {
    if (!m_resolvePath) {
        co_return false;
    }
    const std::weak_ptr<bool> alive = m_alive;
    std::vector<std::string> conversationIds;
    for (const auto& entry : m_conversations.messagesByContact()) {
        conversationIds.push_back(entry.first);
    }
    // Resolution waits on the file system while transfers and user actions go on: results are applied
    // by id to the message as it is when the answer comes.
    const ReadablePathResolver resolve = m_resolvePath;
    const std::optional<TransferAttachment> noAttachment;
    bool changed = false;
    for (const std::string& contactId : conversationIds) {
        const std::vector<TransferMessage> snapshot = m_conversations.messagesFor(contactId);
        for (const TransferMessage& message : snapshot) {
            if (message.kind != TransferKind::image && message.kind != TransferKind::video) {
                continue;
            }
            if (message.attachments.empty()) {
                const std::optional<std::string> resolved = co_await resolve(message, noAttachment);
                if (alive.expired()) {
                    co_return false;
                }
                if (!resolved || resolved == message.localPath || isRepairExempt(*resolved)) {
                    continue;
                }
                if (const auto current = m_conversations.messageFor(contactId, message.id)) {
                    m_conversations.replaceMessage(contactId, message.id, current->copyWith({.localPath = *resolved}));
                    changed = true;
                }
                continue;
            }
            std::vector<TransferAttachment> attachments = message.attachments;
            bool replaced = false;
            for (TransferAttachment& attachment : attachments) {
                const std::optional<std::string> resolved = co_await resolve(message, attachment);
                if (alive.expired()) {
                    co_return false;
                }
                if (!resolved || resolved == attachment.localPath || isRepairExempt(*resolved)) {
                    continue;
                }
                attachment = TransferAttachment{attachment.name, attachment.bytes, attachment.payloadBase64, *resolved};
                replaced = true;
            }
            if (!replaced) {
                continue;
            }
            if (const auto current = m_conversations.messageFor(contactId, message.id)) {
                TransferMessage::Changes changes;
                changes.localPath = attachments.front().localPath;
                changes.attachments = std::move(attachments);
                m_conversations.replaceMessage(contactId, message.id, current->copyWith(changes));
                changed = true;
            }
        }
    }
    if (changed) {
        co_await save();
    }
    co_return changed;
}

bool MessageStore::loadFromDocument(const JsonDocumentParts& document, std::unordered_set<std::string>& seenIds) {
    bool added = false;
    const auto addEach = [this, &added, &seenIds](const Json& element) { added |= addMessage(element, seenIds); };
    if (document.isArray()) {
        document.forEachListElement({}, addEach);
        return added;
    }
    if (!document.isObject()) {
        return false;
    }
    document.forEachListElement("messages", addEach);
    if (const std::optional<Json> ids = document.member("conversations"); ids && ids->is_array()) {
        for (const Json& id : *ids) {
            if (id.is_string()) {
                m_conversations.addConversationContact(id.get<std::string>()); // checks validity
            }
        }
    }
    if (const std::optional<Json> stableIds = document.member("stableDeviceIds"); stableIds && stableIds->is_object()) {
        for (const auto& [id, value] : stableIds->items()) {
            if (m_conversations.isValidConversationId(id) && value.is_string()) {
                m_merger.recordStableDeviceId(id, value.get<std::string>()); // trims, ignores blanks
            }
        }
    }
    if (const std::optional<Json> createdAt = document.member("conversationCreatedAt");
        createdAt && createdAt->is_object()) {
        for (const auto& [id, value] : createdAt->items()) {
            if (!value.is_string()) {
                continue;
            }
            if (const std::optional<DateTime> time = DateTime::parseIso8601(value.get<std::string>())) {
                m_conversations.setConversationCreatedAt(id, *time); // checks validity
            }
        }
    }
    m_conversations.backfillConversationCreatedAt();
    return added || !m_conversations.conversationIds().empty();
}

bool MessageStore::addMessage(const Json& element, std::unordered_set<std::string>& seenIds) {
    if (!element.is_object()) {
        return false;
    }
    std::optional<TransferMessage> message;
    try {
        message = TransferMessage::fromJson(element, m_services.clock.now());
    } catch (const std::exception&) {
        return false; // a value of the wrong type: this message only
    }
    if (!message || !m_conversations.isValidConversationId(message->contactId) ||
        !seenIds.insert(message->id).second) {
        return false;
    }
    // A transfer cannot still be running at start-up: one left sending or receiving by a stop
    // becomes failed, so it can be resumed and no longer counts as an active transfer.
    if (message->status == TransferStatus::sending || message->status == TransferStatus::receiving) {
        message = message->copyWith({.status = TransferStatus::failed});
    }
    // Browser uploads are kept as a bucket of messages, not a listed conversation.
    if (message->contactId != Conversations::kWebTransferId) {
        m_conversations.addConversationContact(message->contactId, message->timestamp);
    }
    m_conversations.appendMessage(*message);
    return true;
}

void MessageStore::loadFromFile(const std::string& path, JsonDocumentParts& parts,
                                std::unordered_set<std::string>& seenIds) {
    PersistedJsonFile file(path, m_services.clock); // read only: never written from here
    if (const std::optional<std::string> text = file.loadText(); text && parts.parse(*text)) {
        loadFromDocument(parts, seenIds);
    }
}

void MessageStore::loadStoresInFolder(const std::string& folder, bool includeMainName, JsonDocumentParts& parts,
                                      std::unordered_set<std::string>& seenIds) {
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists()) {
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const std::string path = entry.filePath().toStdString();
        if (path == this->path() || !isStoreFileName(entry.fileName().toStdString(), includeMainName)) {
            continue;
        }
        loadFromFile(path, parts, seenIds);
    }
}

} // namespace vantrel
