#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/transfer_records.h"
#include "localization/text_lookup.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;
class Conversations;
class FileUtilities;
class IdentityProfile;
class MediaPreviews;
class MessageStore;
class ReceiveLocations;
class StorageStatistics;

// Writes a message's inline payload out to a file and answers the updated message (the transfer
// engine's payload saver; `forceLocalFile` never makes previews). Until it is set, nothing is restored.
using PayloadFileWriter =
    std::function<QCoro::Task<TransferMessage>(TransferMessage message, bool forceLocalFile)>;

// Canonical file name for matching: "/", "\" and ":" become "_", a " (<digits>)" right before the
// extension or at the end is removed, and the whole is lower-cased. "photo (1).jpg" matches "photo.jpg".
std::string canonicalFileNameForMatch(std::string_view name);

// True exactly when a regular file is at `path` (links followed); any error gives false.
bool localFileExists(const std::string& path);

// The first regular file whose canonical name is one of `canonicalNames` and, when `bytes` is given,
// whose length is exactly `bytes`: first among the folder's own entries, then in the whole tree (links
// not followed). Returns to the event loop between bounded pieces of the walk. Any error: none.
QCoro::Task<std::optional<std::string>> findMatchingFileInDirectory(std::string folder,
                                                                    std::vector<std::string> canonicalNames,
                                                                    std::optional<std::int64_t> bytes);

// Finds a readable file for a message or one of its attachments when its stored path went stale (the
// earlier product's folder renamed, a clash suffix, only the inline payload left), repairs the stored
// path, and opens and reveals message files through the host ("tessary/file_actions"). Every
// file-system error counts as "not found": resolution never fails.
//
// The sandbox remap of other platforms does not apply here (there is no sandbox home path): stored
// paths are only rewritten for the earlier product's folder name. A file found by name must also have
// the size the message records (when it records one), so a message is never re-pointed at an
// unrelated file that happens to share its name.
//
// The folder operations of received folders come from FileUtilities, which itself needs this
// resolver: AppState calls setFileUtilities once both exist.
class LocalFileResolver {
public:
    static constexpr std::string_view kFileActionsChannel = "tessary/file_actions";

    LocalFileResolver(AppStateServices& services, const AppFolders& folders, Conversations& conversations,
                      MessageStore& store, const ReceiveLocations& locations, MediaPreviews& previews,
                      StorageStatistics& statistics, const IdentityProfile& identity,
                      TextLookup texts = englishText);
    ~LocalFileResolver();
    LocalFileResolver(const LocalFileResolver&) = delete;
    LocalFileResolver& operator=(const LocalFileResolver&) = delete;

    void setFileUtilities(FileUtilities& fileUtilities);
    void setPayloadFileWriter(PayloadFileWriter writer);

    // What a thumbnail or image view draws for a message (or attachment).
    QCoro::Task<std::optional<std::string>>
    resolveReadableLocalPathForPreview(TransferMessage message,
                                       std::optional<TransferAttachment> attachment = std::nullopt);
    // A readable path of the message's (or attachment's) file, or none; with `persist` a path found
    // elsewhere is written back into the stored message.
    QCoro::Task<std::optional<std::string>>
    resolveReadableLocalPath(TransferMessage message, bool persist,
                             std::optional<TransferAttachment> attachment = std::nullopt);
    // A received image or video by name (and size, when known) in the folders it may have landed in.
    QCoro::Task<std::optional<std::string>> locateReceivedFileByName(std::string name, TransferKind kind,
                                                                     std::optional<std::string> storedPath,
                                                                     std::optional<std::int64_t> bytes);
    // Writes `path` into the stored message (or its attachments named like `attachment`), saves, notifies.
    QCoro::Task<> applyResolvedLocalPath(TransferMessage message,
                                         std::optional<TransferAttachment> attachment, std::string path);

    QCoro::Task<std::optional<std::string>> messageFilePath(TransferMessage message);
    QCoro::Task<std::optional<std::string>> attachmentFilePath(TransferMessage message,
                                                               TransferAttachment attachment);
    // Writes the inline payload out again; the updated message when it got a file, else none.
    QCoro::Task<std::optional<TransferMessage>> restoreOpenableMessageFile(TransferMessage message,
                                                                           bool forceLocalFile = false);

    QCoro::Task<bool> openMessageFile(TransferMessage message);
    QCoro::Task<bool> revealMessageFile(TransferMessage message);
    // Shows the common receive folder (created first).
    QCoro::Task<bool> openStorageLocation();

    std::string savedLocationLabelFor(const TransferMessage& message) const;
    static bool transferMessageOpenable(const TransferMessage& message);

private:
    struct HostAnswer;
    // `method` and `kind` are literals (or the kind names), alive for the whole call.
    QCoro::Task<HostAnswer> callFileAction(std::string_view method, std::string path, std::string_view kind);
    QCoro::Task<std::optional<std::string>> found(const TransferMessage& message, bool persist,
                                                  const std::optional<TransferAttachment>& attachment,
                                                  std::string path);
    QCoro::Task<std::optional<std::string>> messageLocationPath(const TransferMessage& message);
    std::string pathForReveal(const std::string& path) const;

    AppStateServices& m_services;
    const AppFolders& m_folders;
    Conversations& m_conversations;
    MessageStore& m_store;
    const ReceiveLocations& m_locations;
    MediaPreviews& m_previews;
    StorageStatistics& m_statistics;
    const IdentityProfile& m_identity;
    TextLookup m_texts;
    FileUtilities* m_fileUtilities = nullptr;
    PayloadFileWriter m_payloadWriter;
    // Cleared by the destructor; coroutines check it after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vantrel
