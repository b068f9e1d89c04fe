#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "localization/text_lookup.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class AppFolders;
class Conversations;
class IdentityProfile;
class IncomingFiles;
class MediaPreviews;
class MessageStore;
class ReceiveLocations;
class StorageStatistics;

// Finds a readable file for a message or one of its attachments when its stored path went stale (the
// earlier product's folder renamed, a clash suffix, only the inline payload left) and repairs the
// stored path. Every file-system error counts as "not found": resolution never fails.
//
// A stored path is looked for where it was, under the earlier product's folder name renamed, and, when
// it lies under another home's "/Documents/", "/Library/" or "/tmp/" (a profile restored under another
// user name), at the same place in this home (HOME). A file found elsewhere (by that place or by name)
// must also have the size the message records (when it records one), so a message is never
// re-pointed at an unrelated file that happens to share its name.
class LocalFileResolver {
public:
    // `incomingFiles` writes an inline payload out again when a message's file is asked for.
    LocalFileResolver(AppStateServices& services, const AppFolders& folders, Conversations& conversations,
                      MessageStore& store, const ReceiveLocations& locations, MediaPreviews& previews,
                      StorageStatistics& statistics, const IdentityProfile& identity, IncomingFiles& incomingFiles,
                      TextLookup texts = englishText);
    LocalFileResolver(const LocalFileResolver&) = delete;
    LocalFileResolver& operator=(const LocalFileResolver&) = delete;

    // What a thumbnail or image view draws for a message (or attachment).
    OwnedTask<std::optional<std::string>>
    resolveReadableLocalPathForPreview(TransferMessage message,
                                       std::optional<TransferAttachment> attachment = std::nullopt);
    // A readable path of the message's (or attachment's) file, or none; with `persist` a path found
    // elsewhere is written back into the stored message.
    OwnedTask<std::optional<std::string>>
    resolveReadableLocalPath(TransferMessage message, bool persist,
                             std::optional<TransferAttachment> attachment = std::nullopt);
    // A received image or video by name (and size, when known) in the folders it may have landed in.
    OwnedTask<std::optional<std::string>> locateReceivedFileByName(std::string name, TransferKind kind,
                                                                     std::optional<std::string> storedPath,
                                                                     std::optional<std::int64_t> bytes);
    // Writes `path` into the stored message (or its attachments named like `attachment`), saves, notifies.
    OwnedTask<> applyResolvedLocalPath(TransferMessage message,
                                         std::optional<TransferAttachment> attachment, std::string path);

    OwnedTask<std::optional<std::string>> messageFilePath(TransferMessage message);
    OwnedTask<std::optional<std::string>> attachmentFilePath(TransferMessage message,
                                                               TransferAttachment attachment);
    // Writes the inline payload out again; the updated message when it got a file, else none.
    OwnedTask<std::optional<TransferMessage>> restoreOpenableMessageFile(TransferMessage message,
                                                                           bool forceLocalFile = false);

    // After the message store's load: image and video paths that no longer lead to a readable file are
    // pointed at the file found elsewhere (never at a library reference or a preview), applied by id to
    // the message as it is when the answer comes, and saved once. True when something changed.
    OwnedTask<bool> repairStaleMessageLocalPaths();

    std::string savedLocationLabelFor(const TransferMessage& message) const;
    static bool transferMessageOpenable(const TransferMessage& message);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<std::optional<std::string>> found(const TransferMessage& message, bool persist,
                                                  const std::optional<TransferAttachment>& attachment,
                                                  std::string path);

    AppStateServices& m_services;
    const AppFolders& m_folders;
    Conversations& m_conversations;
    MessageStore& m_store;
    const ReceiveLocations& m_locations;
    MediaPreviews& m_previews;
    StorageStatistics& m_statistics;
    const IdentityProfile& m_identity;
    IncomingFiles& m_incomingFiles;
    TextLookup m_texts;
    // Last, so it ends first: every coroutine of the resolver stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
