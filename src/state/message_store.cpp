#include "state/message_store.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <nlohmann/json.hpp>

#include "models/transfer_message_text.h"
#include "models/transfer_message_view.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "state/conversation_identity_merger.h"
#include "state/conversations.h"
#include "storage/state_changes.h"
#include "utils/clock.h"
#include "utils/json_document_parts.h"
#include "utils/json_read.h"
#include "utils/shared_result.h"
#include "utils/text_rules.h"
#include "utils/worker_thread.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcMessageStore, "vantrel.state.messages")

namespace {

bool isStoreFileName(const std::string& name, bool includeMainName) {
    if (includeMainName && name == MessageStore::kMainFileName) {
        return true;
    }
    return name.starts_with(MessageStore::kSiblingPrefix) && name.ends_with(MessageStore::kSuffix);
}

std::optional<TransferMessage> storedMessage(const Json& element, const DateTime& now) {
    return TransferMessage::fromJson(element, now);
}

std::optional<TransferMessage> storedMessage(const JsonView& element, const DateTime& now) {
    return transferMessageFromView(element, now);
}

// Between two writes of a flood of changes the event loop gets this many times as long as the last write
// took: the changes pile up meanwhile and the next write takes them all, so the bytes written stay a
// small multiple of the file's size and the loop keeps most of its time for the peers.
constexpr std::int64_t kPauseFactorAfterWrite = 4;
// A write that took long only because the machine stood still meanwhile (asleep, or stalled) holds
// the next changes back no longer than this: a 14 MB store writes in well under a tenth of it.
constexpr std::int64_t kLongestPauseAfterWrite = 1000;

// What a save writes, copied from the state in memory, so that its text is made on a worker thread
// while the loop goes on changing the state: copying the records takes a fraction of the time that
// making their text takes.
struct StoreContents {
    std::vector<TransferMessage> messages;
    Json conversations;
    Json stableDeviceIds = Json::object();
    Json conversationCreatedAt = Json::object();
    // About the size of the text (the last one's): reserved at once.
    std::size_t expectedBytes = 0;

    static StoreContents of(const Conversations& conversations, const ConversationIdentityMerger& merger,
                            std::size_t expectedBytes) {
        StoreContents contents;
        contents.expectedBytes = expectedBytes;
        std::size_t count = 0;
        for (const auto& [id, list] : conversations.messagesByContact()) {
            count += list.size();
        }
        contents.messages.reserve(count);
        for (const auto& [id, list] : conversations.messagesByContact()) {
            for (const TransferMessage& message : list) {
                if (conversations.isValidConversationId(message.contactId)) {
                    contents.messages.push_back(message);
                }
            }
        }
        contents.conversations = Json(conversations.conversationContactIds());
        for (const auto& [id, stableId] : merger.stableDeviceIds()) {
            if (conversations.isValidConversationId(id) && !isBlankText(stableId)) {
                contents.stableDeviceIds[id] = stableId;
            }
        }
        for (const auto& [id, time] : conversations.conversationCreatedAt()) {
            if (conversations.isValidConversationId(id)) {
                contents.conversationCreatedAt[id] = time.toIso8601();
            }
        }
        return contents;
    }

    // Written piece by piece rather than as one document tree, each message straight from its record:
    // building every message as a JSON value first took most of the time.
    std::string text() const {
        std::string text;
        text.reserve(expectedBytes + expectedBytes / 8);
        text.append(R"({"messages":[)");
        bool first = true;
        for (const TransferMessage& message : messages) {
            if (!first) {
                text.push_back(',');
            }
            first = false;
            appendTransferMessageJson(text, message);
        }
        text.append(R"(],"conversations":)");
        appendCompactJson(text, conversations);
        text.append(R"(,"stableDeviceIds":)");
        appendCompactJson(text, stableDeviceIds);
        text.append(R"(,"conversationCreatedAt":)");
        appendCompactJson(text, conversationCreatedAt);
        text.push_back('}');
        return text;
    }
};

} // namespace

struct MessageStore::SaveQueue {
    // The write that saves requested now wait for; made by the first of them.
    std::optional<SharedResult<>> next;
    bool writing = false;
    // Flushes so far: a text made before the last one is older than what it wrote.
    std::uint64_t flushes = 0;
};

MessageStore::MessageStore(AppStateServices& services, const AppFolders& folders, Conversations& conversations,
                           ConversationIdentityMerger& merger)
    : m_services(services), m_folders(folders), m_conversations(conversations), m_merger(merger),
      m_file(std::make_unique<PersistedJsonFile>(folders.messageStorePath(), services.clock,
                                                 JsonFileWriteOptions{.writer = &m_writer})),
      m_saves(std::make_shared<SaveQueue>()) {
    m_writer.setMaxThreadCount(1);
}

MessageStore::~MessageStore() = default;

const std::string& MessageStore::path() const {
    return m_file->path();
}

std::string MessageStore::documentText() const {
    std::string text = StoreContents::of(m_conversations, m_merger, m_lastDocumentBytes).text();
    m_lastDocumentBytes = text.size();
    return text;
}

QCoro::Task<> MessageStore::save() {
    SaveQueue& queue = *m_saves;
    if (!queue.next) {
        queue.next.emplace();
    }
    const SharedResult<> written = *queue.next;
    if (!queue.writing) {
        queue.writing = true;
        m_lifetime.start(writeQueuedSaves(this, m_saves, m_lifetime.guard()));
    }
    co_await written.settled();
}

QCoro::Task<> MessageStore::writeQueuedSaves(MessageStore* store, std::shared_ptr<SaveQueue> queue,
                                             TaskLifetime::Guard alive) {
    Clock& clock = store->m_services.clock;
    while (alive && queue->next) {
        SharedResult<> batch = std::move(*queue->next);
        queue->next.reset();
        // The state is taken now and its text made off the loop. A flush meanwhile wrote a newer state,
        // and a store gone meanwhile was flushed (or goes with the process): the text is then dropped.
        const std::uint64_t flushes = queue->flushes;
        const auto contents = std::make_shared<const StoreContents>(
            StoreContents::of(store->m_conversations, store->m_merger, store->m_lastDocumentBytes));
        auto makeText = [contents]() -> std::shared_ptr<std::string> {
            try {
                return std::make_shared<std::string>(contents->text());
            } catch (const std::exception& error) {
                qCWarning(lcMessageStore) << "the messages could not be written out:" << error.what();
                return nullptr;
            }
        };
        const auto text =
            co_await onWorkerThread<std::shared_ptr<std::string>>(store->m_writer, std::move(makeText));
        // Timed from the write: the pause after it makes room for the loop, which the text's making off
        // the loop left free. The store, and the clock with it, may go while the text is made or written.
        std::int64_t spent = 0;
        if (alive && text && queue->flushes == flushes) {
            const std::int64_t started = clock.monotonicMilliseconds();
            store->m_lastDocumentBytes = text->size();
            co_await store->m_file->saveText(std::move(*text));
            spent = alive ? clock.monotonicMilliseconds() - started : 0;
        }
        batch.setValue(); // resumes the callers, which may end the store
        if (alive && queue->next && spent > 0) {
            co_await clock.delay(
                std::chrono::milliseconds(std::min(spent * kPauseFactorAfterWrite, kLongestPauseAfterWrite)));
        }
    }
    queue->writing = false;
    // Saves still queued here were asked of a store that is gone: flush() wrote their changes (or they
    // go with the process). Their callers still end.
    if (queue->next) {
        SharedResult<> rest = std::move(*queue->next);
        queue->next.reset();
        rest.setValue();
    }
}

void MessageStore::flush() {
    if (m_saves->writing) {
        ++m_saves->flushes;
        m_file->saveTextNow(documentText());
    }
}

void MessageStore::startSave() {
    m_lifetime.start(save());
}

OwnedTask<MessageStore::MainFile> MessageStore::load(PeerIdentityBook& peers) {
    std::unordered_set<std::string> seenIds;
    m_skippedStore.reset();

    // An unreadable main file ends the load: nothing else is read, so nothing of the other stores can
    // be written over it; the next write keeps the bad file aside.
    JsonDocumentParts parts;
    MainFile mainFile = MainFile::none;
    bool mainGave = false;
    if (QFileInfo::exists(QString::fromStdString(path()))) {
        const std::optional<std::string> text = m_file->loadText();
        if (!text) {
            co_return MainFile::setAside;
        }
        if (!parts.parseInPlace(*text)) {
            m_file->markUnreadable("not valid JSON");
            co_return MainFile::setAside;
        }
        const StoreReading reading = loadFromDocument(parts, seenIds);
        // Written over by the next save, so what did not read is kept aside first.
        if (const std::optional<std::string> problem = reading.problem()) {
            m_file->markUnreadable(*problem);
            mainFile = MainFile::setAside;
        } else {
            mainFile = MainFile::read;
        }
        mainGave = reading.gave;
    }

    const std::string appSupport = m_folders.appSupportDirectory();
    loadStoresInFolder(appSupport, false, parts, seenIds);
    const std::size_t countBefore = seenIds.size();
    for (const std::string& folder : m_folders.legacyDataDirectories()) {
        if (folder != appSupport && QFileInfo(QString::fromStdString(folder)).isDir()) {
            loadStoresInFolder(folder, true, parts, seenIds);
        }
    }
    bool sharedAdded = false;
    if (!loadSharedWorkspaceStore(parts, sharedAdded)) {
        co_return mainFile;
    }
    if (sharedAdded) {
        co_await save();
    }

    const auto& conversations = m_conversations.messagesByContact();
    if (std::all_of(conversations.begin(), conversations.end(), [](const auto& entry) { return entry.second.empty(); })) {
        co_return mainFile;
    }
    const bool merged = m_merger.mergeDuplicateConversationIdentities(peers);
    if (!mainGave || seenIds.size() > countBefore || merged || !QFileInfo::exists(QString::fromStdString(path()))) {
        co_await save();
    }
    m_services.changes.announce();
    co_return mainFile;
}

std::optional<std::string> MessageStore::storeKeptAside() const {
    if (std::optional<std::string> copy = m_file->copyKeptAside()) {
        return copy;
    }
    return m_skippedStore;
}

std::optional<std::string> MessageStore::StoreReading::problem() const {
    if (!wrongShape.empty()) {
        return wrongShape;
    }
    if (droppedItems > 0) {
        return std::to_string(droppedItems) + " stored items do not read and were left out";
    }
    return std::nullopt;
}

MessageStore::StoreReading MessageStore::loadFromDocument(const JsonDocumentParts& document,
                                                          std::unordered_set<std::string>& seenIds) {
    StoreReading reading;
    const auto addEach = [this, &reading, &seenIds](const auto& element) {
        switch (addMessage(element, seenIds)) {
        case MessageRead::added:
            reading.gave = true;
            break;
        case MessageRead::unreadable:
            ++reading.droppedItems;
            break;
        case MessageRead::skipped:
            break;
        }
    };
    const auto noteWrongMember = [&reading](std::string_view key) {
        if (reading.wrongShape.empty()) {
            reading.wrongShape = "\"" + std::string(key) + "\" holds a wrong type";
        }
    };
    if (document.isArray()) {
        document.forEachListElementInPlace({}, addEach);
        return reading;
    }
    if (!document.isObject()) {
        reading.wrongShape = "neither an object nor a list";
        return reading;
    }
    if (!document.forEachListElementInPlace("messages", addEach) && document.hasMember("messages")) {
        noteWrongMember("messages");
    }
    if (const std::optional<Json> ids = document.member("conversations"); ids && !ids->is_array()) {
        noteWrongMember("conversations");
    } else if (ids) {
        for (const Json& id : *ids) {
            if (id.is_string()) {
                m_conversations.addConversationContact(id.get<std::string>()); // checks validity
            } else {
                ++reading.droppedItems;
            }
        }
    }
    if (const std::optional<Json> stableIds = document.member("stableDeviceIds"); stableIds && !stableIds->is_object()) {
        noteWrongMember("stableDeviceIds");
    } else if (stableIds) {
        for (const auto& [id, value] : stableIds->items()) {
            if (!value.is_string()) {
                ++reading.droppedItems;
            } else if (m_conversations.isValidConversationId(id)) {
                m_merger.recordStableDeviceId(id, value.get<std::string>(), // trims, ignores blanks
                                              std::string(ConversationIdentityMerger::kStoredSource));
            }
        }
    }
    if (const std::optional<Json> createdAt = document.member("conversationCreatedAt");
        createdAt && !createdAt->is_object()) {
        noteWrongMember("conversationCreatedAt");
    } else if (createdAt) {
        for (const auto& [id, value] : createdAt->items()) {
            const std::optional<DateTime> time =
                value.is_string() ? DateTime::parseIso8601(value.get<std::string>()) : std::nullopt;
            if (time) {
                m_conversations.setConversationCreatedAt(id, *time); // checks validity
            } else {
                ++reading.droppedItems;
            }
        }
    }
    m_conversations.backfillConversationCreatedAt();
    reading.gave = reading.gave || !m_conversations.conversationIds().empty();
    return reading;
}

template <class Element>
MessageStore::MessageRead MessageStore::addMessage(const Element& element, std::unordered_set<std::string>& seenIds,
                                                   bool registerConversation) {
    std::optional<TransferMessage> message;
    try {
        message = storedMessage(element, m_services.clock.now());
    } catch (const std::exception&) {
        return MessageRead::unreadable; // a value of the wrong type: this message only
    }
    if (!message) {
        return MessageRead::unreadable; // also what is no object
    }
    if (!m_conversations.isValidConversationId(message->contactId) || !seenIds.insert(message->id).second) {
        return MessageRead::skipped;
    }
    // A transfer cannot still be running at start-up: one left sending or receiving by a stop
    // becomes failed, so it can be resumed and no longer counts as an active transfer.
    if (message->status == TransferStatus::sending || message->status == TransferStatus::receiving) {
        message = message->copyWith({.status = TransferStatus::failed});
    }
    // Browser uploads are kept as a bucket of messages, not a listed conversation.
    if (registerConversation && message->contactId != Conversations::kWebTransferId) {
        m_conversations.addConversationContact(message->contactId, message->timestamp);
    }
    m_conversations.appendMessage(*message);
    return MessageRead::added;
}

void MessageStore::loadFromFile(const std::string& path, JsonDocumentParts& parts,
                                std::unordered_set<std::string>& seenIds) {
    PersistedJsonFile file(path, m_services.clock); // read only: never written from here
    const std::optional<std::string> text = file.loadText();
    if (!text || !parts.parseInPlace(*text) || loadFromDocument(parts, seenIds).problem()) {
        qCWarning(lcMessageStore) << "a message store did not read whole and is left as it is:"
                                  << QString::fromStdString(path);
        m_skippedStore = path;
    }
}

bool MessageStore::loadSharedWorkspaceStore(JsonDocumentParts& parts, bool& added) {
    const std::optional<std::string> folder = AppFolders::sharedWorkspaceDataDirectory();
    if (!folder) {
        return true;
    }
    const std::string path = *folder + "/" + std::string(kMainFileName);
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        return true;
    }
    PersistedJsonFile file(path, m_services.clock); // read only: never written from here
    const std::optional<std::string> text = file.loadText();
    if (!text || !parts.parseInPlace(*text)) {
        qCWarning(lcMessageStore) << "the shared workspace message store does not read; the load ends here";
        m_skippedStore = path;
        return false;
    }
    if (!parts.isArray()) {
        return true;
    }
    // Every message in memory, the web uploads' too: the first occurrence of an id wins.
    std::unordered_set<std::string> knownIds;
    for (const auto& [contactId, messages] : m_conversations.messagesByContact()) {
        for (const TransferMessage& message : messages) {
            knownIds.insert(message.id);
        }
    }
    parts.forEachListElementInPlace({}, [this, &knownIds, &added](const auto& element) {
        if (addMessage(element, knownIds, false) == MessageRead::added) {
            added = true;
        }
    });
    if (added) {
        m_conversations.sortMessagesByTime();
    }
    return true;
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
