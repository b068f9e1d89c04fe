#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "utils/persisted_json_file.h"

namespace vantrel {

class AppFolders;
class ConversationIdentityMerger;
class Conversations;
class JsonDocumentParts;
struct AppStateServices;

// The readable local path of a message, or of one of its attachments, found without writing anything
// back (LocalFileResolver's resolution with persisting off). Nothing when no readable file is found.
using ReadablePathResolver = std::function<QCoro::Task<std::optional<std::string>>(
    TransferMessage message, std::optional<TransferAttachment> attachment)>;

// "messages.json": every conversation, message, stable device id and conversation creation time,
// written whole (atomically, one write at a time) after each change that matters and read once at
// start-up together with the stores that earlier versions left: sibling "messages_*.json" files in the
// application-support folder and the data folders of earlier product names beside it. (The shared
// workspace store of another platform has no counterpart on this one.) After the load, image and video
// paths that no longer lead to a readable file are repaired in the background.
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

    // The path repair's resolution (AppState wires LocalFileResolver); without one nothing is repaired.
    void setPathResolver(ReadablePathResolver resolver) { m_resolvePath = std::move(resolver); }

    const std::string& path() const;

    // Writes the state in memory at the call; the task ends once a write holding it has ended. Never
    // fails; a failed write is retried by the next one.
    QCoro::Task<> save();

    // The start-up load: main file, sibling stores, legacy folders; then identity merges, a rewrite when
    // the file misses something, one notification, and the path repair started in the background (it
    // notifies again when it ends). Never fails; an unreadable main file ends it at once (the file is
    // kept aside by the next write). The returned task ends before the repair does.
    QCoro::Task<> load();

    // The background repair after the load; true when it changed (and saved) something.
    QCoro::Task<bool> repairStaleMessageLocalPaths();

    // The compact JSON text a save writes, from the state in memory now.
    std::string documentText() const;

private:
    // Reads one store into memory; true when it gave a message, or (object form) when conversation
    // ids are known afterwards.
    bool loadFromDocument(const JsonDocumentParts& document, std::unordered_set<std::string>& seenIds);
    // One stored message; true when it was added.
    bool addMessage(const nlohmann::ordered_json& element, std::unordered_set<std::string>& seenIds);
    void loadFromFile(const std::string& path, JsonDocumentParts& parts, std::unordered_set<std::string>& seenIds);
    void loadStoresInFolder(const std::string& folder, bool includeMainName, JsonDocumentParts& parts,
                            std::unordered_set<std::string>& seenIds);

    AppStateServices& m_services;
    const AppFolders& m_folders;
    Conversations& m_conversations;
    ConversationIdentityMerger& m_merger;
    std::unique_ptr<PersistedJsonFile> m_file;
    ReadablePathResolver m_resolvePath;
    // The size of the last text written: the next one is about as long.
    mutable std::size_t m_lastDocumentBytes = 0;
    // Cleared by the destructor; coroutines check it after every wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vantrel
