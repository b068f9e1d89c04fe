/*
 * Finds or makes the folder of a received folder transfer. A message whose path already is a
 * directory is answered at once; otherwise its archive is resolved to a file and unpacked into a
 * newly reserved directory, and the stored message is pointed there. The message is saved before
 * the archive is deleted, and then the statistics are refreshed and the change is announced. A
 * step that fails up to and including the unpacking yields no folder.
 */
#include "state/received_folders.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "state/conversations.h"
#include "state/local_file_resolver.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "storage/receive_locations.h"
#include "storage/state_changes.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarGzSuffix = ".tar.gz";

} // namespace

ReceivedFolders::ReceivedFolders(AppStateServices& services, Conversations& conversations, MessageStore& store,
                                 const ReceiveLocations& locations, LocalFileResolver& resolver,
                                 StorageStatistics& statistics, TextLookup texts, TarGzLimits limits)
    : m_services(services), m_conversations(conversations), m_store(store), m_locations(locations),
      m_resolver(resolver), m_statistics(statistics), m_texts(orEnglishTexts(std::move(texts))), m_limits(limits) {}

OwnedTask<std::optional<std::string>> ReceivedFolders::folderDirectoryFor(TransferMessage message) {
    if (message.localPath && !message.localPath->empty() &&
        !LocalPath(*message.localPath).isLibraryReference()) {
        std::error_code error;
        // With an error code the test answers false for a missing or inaccessible path instead of
        // throwing, so the archive is tried next.
        if (fs::is_directory(*message.localPath, error)) {
            co_return *message.localPath;
        }
    }
    co_return co_await extractFolderArchive(std::move(message));
}

OwnedTask<std::optional<std::string>> ReceivedFolders::extractFolderArchive(TransferMessage message) {
    const std::optional<std::string> archive = co_await m_resolver.messageFilePath(message);
    if (!archive || archive->empty() || LocalPath(*archive).isLibraryReference() ||
        !isRegularFile(*archive)) {
        co_return std::nullopt;
    }
    std::string name = message.fileName.value_or("");
    if (name.empty()) {
        name = m_texts("folder");
    }
    // "Photos.tar.gz" has 13 characters and loses 7, giving "Photos"; a name without the suffix
    // stays whole.
    if (name.size() >= kTarGzSuffix.size() && name.ends_with(kTarGzSuffix)) {
        name.resize(name.size() - kTarGzSuffix.size());
    }
    const std::string base = m_locations.receivedFilesDirectory();
    if (LocalPath(base).isLibraryReference()) {
        co_return std::nullopt;
    }
    const std::optional<std::string> target = reserveUniqueDirectory(base, name);
    if (!target) {
        co_return std::nullopt;
    }
    const bool extracted = co_await extractTarGzInBackground(*archive, *target, m_limits);
    if (!extracted) {
        // The archive stays, so the user can still take it as it is.
        deleteLocalEntity(*target);
        co_return std::nullopt;
    }
    // Looked up again because the message may have changed or gone during the unpacking. The copy
    // starts from the stored record, so changes made meanwhile are kept.
    if (const auto stored = m_conversations.messageFor(message.contactId, message.id)) {
        m_conversations.replaceMessage(message.contactId, message.id,
                                       stored->copyWith({.clearPayloadBase64 = true, .localPath = *target}));
        co_await m_store.save();
    }
    // Must follow the save: deleted earlier, a stop in between could leave the saved message
    // pointing at a missing archive. A failed delete is ignored.
    std::error_code error;
    fs::remove(*archive, error);
    co_await m_statistics.refreshStorageStats();
    m_services.changes.announce();
    co_return target;
}

} // namespace vantrel
