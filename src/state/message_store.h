#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "utils/persisted_json_file.h"
#include "utils/owned_task.h"

namespace vantrel {

class AppFolders;
class ConversationIdentityMerger;
class Conversations;
class JsonDocumentParts;
class PeerIdentityBook;
struct AppStateServices;

// "messages.json": every conversation, message, stable device id and conversation creation time,
// written whole (atomically, one write at a time) after each change that matters and read once at
// start-up together with the stores that earlier versions left: sibling "messages_*.json" files in the
// application-support folder, the data folders of earlier product names beside it, and the bare list
// "messages.json" of an earlier product's shared workspace folder in the home folder. The repair of
// stale image and video paths after the load is LocalFileResolver's.
class MessageStore {
public:
    static constexpr std::string_view kSiblingPrefix = "messages_";
    static constexpr std::string_view kSuffix = ".json";
    static constexpr std::string_view kMainFileName = "messages.json";

    MessageStore(AppStateServices& services, const AppFolders& folders, Conversations& conversations,
                 ConversationIdentityMerger& merger);
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    const std::string& path() const;

    // Writes the state in memory at the call; the task ends once a write holding it has ended. Never
    // fails; a failed write is retried by the next one.
    //
    // Saves are group commits: a save requested while a write runs waits for the next write, which
    // takes the state at its own start and so holds every change requested meanwhile. Between two
    // writes the loop gets a few times as long as the last write took, so a flood of changes (10,000
    // messages from one peer) costs a few dozen writes instead of one per change.
    QCoro::Task<> save();
    // Writes the state in memory now, blocking, when changes may not be on disk yet: the last step of
    // a stopping application (after its link is closed), so nothing accepted is lost.
    void flush();
    // A save nobody waits for, bound to the store's lifetime.
    void startSave();

    // What the start-up load made of the main file.
    enum class MainFile {
        // Read whole: every record it holds is in memory.
        read,
        // There was none.
        none,
        // It could not be opened or parsed, or something in it did not read: it is kept aside before the
        // next write, and what it holds is not (all) in memory.
        setAside,
    };

    // The start-up load: main file, sibling stores, legacy folders, the shared workspace store; then
    // identity merges, a rewrite when the file misses something, and one notification. Never fails; an
    // unreadable main file ends it at once (the file is kept aside by the next write), and so does an
    // unreadable shared workspace store (after what was read before it). The merges work on `peers`.
    // Tells what it made of the main file, so that nothing is cleaned up by records that were not read.
    OwnedTask<MainFile> load(PeerIdentityBook& peers);

    // The name of a store file that did not read whole and is still on disk: a main file that an earlier
    // start could not read and a write then kept aside ("messages.json.unreadable-<time>"), or another
    // store the last load skipped (a sibling, a legacy or the shared workspace store); nothing when
    // there is none. Its messages are not in memory, so whatever they refer to must not be cleaned up
    // by the messages that are.
    std::optional<std::string> storeKeptAside() const;

    // The compact JSON text a save writes, from the state in memory now.
    std::string documentText() const;

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    struct SaveQueue;
    // Runs writes while saves are queued; the changes of each write's callers are then on disk.
    static QCoro::Task<> writeQueuedSaves(MessageStore* store, std::shared_ptr<SaveQueue> queue,
                                          TaskLifetime::Guard alive);

    // What reading one store gave.
    struct StoreReading {
        // A message, or (object form) conversation ids are known afterwards.
        bool gave = false;
        // Messages, ids and times that do not read (not those the rules leave out: invalid
        // conversation ids, ids seen before).
        std::size_t droppedItems = 0;
        // What is not of the shape this application writes, or empty.
        std::string wrongShape;

        // Why the file is not as this application wrote it; nothing when it is.
        std::optional<std::string> problem() const;
    };
    enum class MessageRead { added, skipped, unreadable };

    // Reads one store into memory.
    StoreReading loadFromDocument(const JsonDocumentParts& document, std::unordered_set<std::string>& seenIds);
    // One stored message, a JSON value or a JsonView; with `registerConversation` its conversation id
    // is listed too.
    template <class Element>
    MessageRead addMessage(const Element& element, std::unordered_set<std::string>& seenIds,
                           bool registerConversation = true);
    // The shared workspace store: a bare list whose messages (ids not yet known) join their
    // conversations' lists without listing the conversations; the lists are then ordered by time.
    // Nothing when the store is not there; false when it cannot be read or is no JSON.
    bool loadSharedWorkspaceStore(JsonDocumentParts& parts, bool& added);
    // Notes the file in `m_skippedStore` when it does not read whole.
    void loadFromFile(const std::string& path, JsonDocumentParts& parts, std::unordered_set<std::string>& seenIds);
    void loadStoresInFolder(const std::string& folder, bool includeMainName, JsonDocumentParts& parts,
                            std::unordered_set<std::string>& seenIds);

    AppStateServices& m_services;
    const AppFolders& m_folders;
    Conversations& m_conversations;
    ConversationIdentityMerger& m_merger;
    // One thread of the store's own, for making its text and writing it: nothing else the application
    // runs holds a save up, and the store's end waits for the write under way, which then leaves no
    // temporary file behind.
    QThreadPool m_writer;
    std::unique_ptr<PersistedJsonFile> m_file;
    // A store other than the main file that the last load could not read whole; it stays on disk.
    std::optional<std::string> m_skippedStore;
    // The size of the last text written: the next one is about as long.
    mutable std::size_t m_lastDocumentBytes = 0;
    // Shared with the write loop, which may outlive the store by the write it is in.
    std::shared_ptr<SaveQueue> m_saves;
    // Last, so it ends first: the load stops with it. The write loop holds only a guard of it, since it
    // still has to end the saves its callers wait for.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
