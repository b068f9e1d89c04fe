/*
 * Finds a readable file for a transfer message or one of its attachments and keeps the stored
 * paths in step with what it finds. A lookup goes from the stored path to its rewritten and
 * remapped forms, then to a cached preview, then to a search by name in the receive folders.
 * Opening a file can also fall back on the inline payload, written out again through
 * IncomingFiles. Other work goes on while a lookup waits, so a found path is put into the message
 * as it is stored by then, looked up by id. The labels and the openable check at the end only read
 * state.
 */
#include "state/local_file_resolver.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "branding/storage_folder_migration.h"
#include "state/conversations.h"
#include "state/identity_profile.h"
#include "state/incoming_files.h"
#include "state/message_store.h"
#include "state/storage_statistics.h"
#include "storage/app_folders.h"
#include "storage/app_state_services.h"
#include "storage/file_utilities.h"
#include "storage/local_files.h"
#include "storage/media_previews.h"
#include "storage/receive_locations.h"
#include "storage/state_changes.h"
#include "utils/local_path.h"
#include "utils/text_and_path.h"
#include "utils/text_rules.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The last non-empty segment of a path split at "/" and "\".
std::string lastSegment(std::string_view path) {
    // Trailing separators are skipped first, so "C:\in\cat.png\" gives "cat.png". A path that is
    // empty or holds nothing but separators gives an empty string.
    const size_t end = path.find_last_not_of("/\\");
    if (end == std::string_view::npos) {
        return {};
    }
    const size_t separator = path.find_last_of("/\\", end);
    const size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    return std::string(path.substr(start, end + 1 - start));
}

// The size the message (or attachment) records for its file; none when unknown.
std::optional<std::int64_t> recordedBytes(const TransferMessage& message,
                                          const std::optional<TransferAttachment>& attachment) {
    // For an attachment its own size counts, not the one of the message around it.
    return attachment ? std::optional<std::int64_t>(attachment->bytes) : message.bytes;
}

// A regular file is at `path`, of `bytes` when that is known: a file found somewhere else must be the
// message's own, not one that only shares its place or name.
bool hasRecordedSize(const std::string& path, std::optional<std::int64_t> bytes) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error) {
        return false;
    }
    if (!bytes) {
        return true;
    }
    // The error is tested before the size, because a failed file_size returns a value that is no
    // size. With 2048 recorded, a file of 2050 bytes is refused.
    const std::uintmax_t size = fs::file_size(path, error);
    return !error && static_cast<std::int64_t>(size) == *bytes;
}

// A stored path of another home moved into this one (HOME), or none.
std::optional<std::string> remappedToThisHome(const std::string& path) {
    const std::optional<std::string> home = AppFolders::sandboxHomePath();
    return home ? remapSandboxAbsolutePath(path, *home) : std::nullopt;
}

// Paths the repair must leave alone: the photo library's references and the application's own previews.
bool isRepairExempt(const std::string& path) {
    // The separators on both sides make this match a whole folder name: "/a/previews/x.png" is
    // exempt, "/a/mypreviews/x.png" is not.
    return LocalPath(path).isLibraryReference() || path.find("\\previews\\") != std::string::npos ||
           path.find("/previews/") != std::string::npos;
}

} // namespace

LocalFileResolver::LocalFileResolver(AppStateServices& services, const AppFolders& folders,
                                     Conversations& conversations, MessageStore& store,
                                     const ReceiveLocations& locations, MediaPreviews& previews,
                                     StorageStatistics& statistics, const IdentityProfile& identity,
                                     IncomingFiles& incomingFiles, TextLookup texts)
    : m_services(services), m_folders(folders), m_conversations(conversations), m_store(store),
      m_locations(locations), m_previews(previews), m_statistics(statistics), m_identity(identity),
      m_incomingFiles(incomingFiles), m_texts(orEnglishTexts(std::move(texts))) {}

OwnedTask<std::optional<std::string>>
LocalFileResolver::resolveReadableLocalPathForPreview(TransferMessage message,
                                                      std::optional<TransferAttachment> attachment) {
    if (message.kind == TransferKind::video) {
        // The lookup is handed over as a callable, so the previews decide whether and when the
        // video file itself is searched for. It holds copies of the message and the attachment,
        // but only a pointer to this resolver, which must still exist when it is called.
        MediaPreviews::ThumbnailSourceResolver resolve = [this, message, attachment] {
            return resolveReadableLocalPath(message, true, attachment);
        };
        co_return co_await m_previews.resolveVideoThumbnailPath(message, attachment, std::move(resolve));
    }
    const std::optional<std::string> readable = co_await resolveReadableLocalPath(message, true, attachment);
    if (!readable) {
        co_return std::nullopt;
    }
    // A library reference is not handed out as a preview. Only a preview file that is present can
    // stand in for it; otherwise there is nothing to show.
    if (!LocalPath(*readable).isLibraryReference()) {
        co_return readable;
    }
    const std::string preview =
        m_previews.mediaPreviewFile(message, attachment ? attachment->name : std::string());
    if (isPresentPreview(preview)) {
        co_return preview;
    }
    co_return std::nullopt;
}

OwnedTask<std::optional<std::string>>
LocalFileResolver::found(const TransferMessage& message, bool persist,
                         const std::optional<TransferAttachment>& attachment, std::string path) {
    // repairStaleMessageLocalPaths passes false, because it applies the paths itself and saves
    // once at its end instead of once for each message.
    if (persist) {
        co_await applyResolvedLocalPath(message, attachment, path);
    }
    // Only images get their preview cached at this point; a found video is returned as it is.
    if (message.kind == TransferKind::image) {
        // Operands are built before the wait: GCC 12 destroys some temporaries of a co_await operand twice.
        std::string attachmentName = attachment ? attachment->name : std::string();
        co_await m_previews.ensureMediaPreviewCached(message, path, std::move(attachmentName));
    }
    co_return path;
}

// Writes no payload to disk; callers that may do so try that themselves when this gives nothing.
// With `persist` false the stored message stays untouched, though an image preview may still be
// cached. The parameters are taken by value because the coroutine still reads them after its
// waits.
OwnedTask<std::optional<std::string>>
LocalFileResolver::resolveReadableLocalPath(TransferMessage message, bool persist,
                                            std::optional<TransferAttachment> attachment) {
    const std::string attachmentName = attachment ? attachment->name : std::string();
    // A picture of a group has only its own path: the message's path is the first picture's file.
    const std::string stored =
        attachment ? attachment->localPath.value_or("") : message.localPath.value_or("");
    if (!stored.empty()) {
        // Returned without a look at the disk: a content reference is no path that could be tested
        // as a file.
        if (LocalPath(stored).isContentReference()) {
            co_return stored;
        }
        // A photo library reference is not tested as a file; it goes on to the steps below, where
        // a cached preview can still answer for an image. A file that is still in its stored place
        // needs no persisting, so this does not go through `found`.
        if (!LocalPath(stored).isPhotosReference() && isRegularFile(stored)) {
            if (message.kind == TransferKind::image) {
                co_await m_previews.ensureMediaPreviewCached(message, stored, attachmentName);
            }
            co_return stored;
        }
        // An unchanged result means there was nothing to rewrite, and that path has just failed,
        // so it is not tested a second time.
        const std::string rewritten = StorageFolderMigration::rewritePath(stored);
        if (rewritten != stored && isRegularFile(rewritten)) {
            co_return co_await found(message, persist, attachment, rewritten);
        }
        // Stored under another home (a profile restored under another user name): the same place in
        // this home, also under the renamed product folder; of the message's size when it has one.
        if (const std::optional<std::string> remapped = remappedToThisHome(stored)) {
            // The plain remapped path is tried before the one with the product folder renamed as
            // well. A candidate equal to the stored path is skipped, as it was tested above.
            for (const std::string& candidate : {*remapped, StorageFolderMigration::rewritePath(*remapped)}) {
                if (candidate != stored && hasRecordedSize(candidate, recordedBytes(message, attachment))) {
                    co_return co_await found(message, persist, attachment, candidate);
                }
            }
        }
    }
    const std::string preview = m_previews.mediaPreviewFile(message, attachmentName);
    // A preview cannot stand in for a video, so a video goes on to the search by name. The
    // preview's path is returned without being stored, which leaves the message pointing at the
    // original's place.
    if (message.kind != TransferKind::video && isRegularFile(preview)) {
        co_return preview;
    }
    const std::string name = attachment ? attachment->name : message.fileName.value_or("");
    // The search by name is for pictures and videos only; for other kinds the lookup ends here
    // with nothing.
    if ((message.kind == TransferKind::image || message.kind == TransferKind::video) && !name.empty()) {
        const std::optional<std::int64_t> bytes = recordedBytes(message, attachment);
        std::optional<std::string> storedPath;
        if (!stored.empty()) {
            storedPath = stored;
        }
        const std::optional<std::string> located =
            co_await locateReceivedFileByName(name, message.kind, std::move(storedPath), bytes);
        if (located) {
            co_return co_await found(message, persist, attachment, *located);
        }
    }
    co_return std::nullopt;
}

OwnedTask<std::optional<std::string>>
LocalFileResolver::locateReceivedFileByName(std::string name, TransferKind kind,
                                            std::optional<std::string> storedPath,
                                            std::optional<std::int64_t> bytes) {
    // The canonical form replaces separators itself: the name and the stored file name are enough.
    std::vector<std::string> candidates{name};
    std::optional<std::string> remapped;
    if (isNonEmpty(storedPath) && !LocalPath(*storedPath).isLibraryReference()) {
        // The file on disk may bear another name than the message gives, for example when
        // "cat.png" was stored as "cat (1).png". Both names are then looked for.
        candidates.push_back(lastSegment(*storedPath));
        remapped = remappedToThisHome(*storedPath);
        if (remapped) {
            candidates.push_back(lastSegment(*remapped));
        }
    }
    std::vector<std::string> wanted;
    for (const std::string& candidate : candidates) {
        const std::string canonical = canonicalFileNameForMatch(candidate);
        // Names that come to the same canonical form are searched once, and one with an empty form
        // is dropped because it identifies nothing.
        if (!canonical.empty() && std::find(wanted.begin(), wanted.end(), canonical) == wanted.end()) {
            wanted.push_back(canonical);
        }
    }
    if (wanted.empty()) {
        co_return std::nullopt;
    }
    // The application's own folders hold no received file: the media library's copies lie under the
    // documents folder's product folder, and a message pointed at one would take the library's file
    // with it when its conversation goes.
    std::vector<std::string> ownFolders = m_folders.mediaLibraryStorageRoots();
    ownFolders.push_back(m_folders.appSupportDirectory());
    const auto isOwnFolderPath = [&ownFolders](const std::string& path) {
        return std::any_of(ownFolders.begin(), ownFolders.end(),
                           [&path](const std::string& folder) { return isWithinFolder(path, folder); });
    };
    // Checking one exact path is cheaper than walking folders, so it comes first. The search below
    // is given the application's own folders separately; here they have to be ruled out by hand.
    if (remapped && hasRecordedSize(*remapped, bytes) && !isOwnFolderPath(*remapped)) {
        co_return remapped;
    }
    // The first match wins, so this order is the preference: the current receive folder, the
    // import folder of the kind, then the product folders under documents.
    std::vector<std::string> folders{m_locations.receivedFilesDirectoryForKind(kind)};
    // The import folders are searched whether or not auto-import is on now, since the switch may
    // have changed after the file came.
    if (kind == TransferKind::image) {
        folders.push_back(m_locations.imageImportDirectory());
    } else if (kind == TransferKind::video) {
        folders.push_back(m_locations.videoImportDirectory());
    }
    if (const std::optional<std::string> documents = m_folders.documentsPath(); isNonEmpty(documents)) {
        folders.push_back(*documents + "/" + std::string(AppFolders::kStorageName));
        folders.push_back(*documents + "/" + std::string(AppFolders::kLegacyStorageName));
    }
    std::vector<std::string> searched;
    for (const std::string& folder : folders) {
        std::error_code error;
        // Two settings can name the same folder, for example when imports go to the receive
        // folder. The text comparison keeps it from being walked twice.
        if (std::find(searched.begin(), searched.end(), folder) != searched.end() ||
            !fs::is_directory(folder, error)) {
            continue;
        }
        searched.push_back(folder);
        std::optional<std::string> match =
            co_await findMatchingFileInDirectory(folder, wanted, bytes, ownFolders);
        if (match) {
            co_return match;
        }
    }
    co_return std::nullopt;
}

OwnedTask<> LocalFileResolver::applyResolvedLocalPath(TransferMessage message,
                                                        std::optional<TransferAttachment> attachment,
                                                        std::string path) {
    // The stored message may have changed during the lookup, for example in its status. Building
    // on it rather than on the caller's copy keeps that change.
    const TransferMessage stored =
        m_conversations.messageFor(message.contactId, message.id).value_or(message);
    TransferMessage updated;
    if (!attachment) {
        // An unchanged path ends here, which spares a save and an announcement.
        if (stored.localPath == path) {
            co_return;
        }
        updated = stored.copyWith({.localPath = path});
    } else {
        std::vector<TransferAttachment> attachments = stored.attachments;
        bool changed = false;
        // Same name and size: two pictures of a group may share a name, never one file.
        for (TransferAttachment& entry : attachments) {
            // The path comparison leaves `changed` false for an entry that already has this path,
            // so a repeated lookup does not save again.
            if (entry.name == attachment->name && entry.bytes == attachment->bytes &&
                entry.localPath != path) {
                entry = entry.copyWith({.localPath = path});
                changed = true;
            }
        }
        if (!changed) {
            co_return;
        }
        // The message's own path follows the first attachment. If the second picture was found
        // while the first has no path, the message's path is cleared rather than left pointing at
        // something else.
        const std::optional<std::string> firstPath = attachments.front().localPath;
        updated = stored.copyWith(
            {.localPath = firstPath, .clearLocalPath = !firstPath, .attachments = attachments});
    }
    if (!m_conversations.replaceMessage(message.contactId, message.id, updated)) {
        co_return; // not stored: nothing changed
    }
    // Saved before it is announced, so whoever reacts to the change finds it already handed to the
    // store.
    co_await m_store.save();
    m_services.changes.announce();
}

OwnedTask<std::optional<TransferMessage>>
LocalFileResolver::restoreOpenableMessageFile(TransferMessage message, bool forceLocalFile) {
    // The payload on the message itself decides whether there is anything to restore.
    if (!isNonEmpty(message.payloadBase64)) {
        co_return std::nullopt;
    }
    // Forcing a local file means restoring without previews, hence the negation.
    std::optional<TransferMessage> result = co_await m_incomingFiles.restorePayload(message, !forceLocalFile);
    if (!result) {
        co_return std::nullopt;
    }
    m_conversations.replaceMessage(result->contactId, result->id, *result);
    co_await m_store.save();
    // A restored file takes up storage, so the figures are refreshed before the change is
    // announced.
    co_await m_statistics.refreshStorageStats();
    m_services.changes.announce();
    co_return result;
}

OwnedTask<std::optional<std::string>> LocalFileResolver::messageFilePath(TransferMessage message) {
    if (!message.attachments.empty()) {
        // A group opens as its first attachment.
        co_return co_await attachmentFilePath(message, message.attachments.front());
    }
    std::string path = message.localPath.value_or("");
    // Opening needs a real file, so the payload is written out with a local file forced. Without a
    // payload there is nothing to open.
    if (LocalPath(path).isPhotosReference()) {
        const auto restored = co_await restoreOpenableMessageFile(message, true);
        co_return restored ? restored->localPath : std::nullopt;
    }
    // With no path recorded, the payload is the only source. The path it yields goes through the
    // same checks below as a stored one.
    if (path.empty()) {
        const auto restored = co_await restoreOpenableMessageFile(message);
        if (!restored || !isNonEmpty(restored->localPath)) {
            co_return std::nullopt;
        }
        path = *restored->localPath;
    }
    if (LocalPath(path).isContentReference()) {
        co_return path;
    }
    std::error_code error;
    // The form with an error code does not throw. A missing file, or one whose status cannot be
    // read, counts as not existing and goes on to the lookup.
    const fs::file_status status = fs::status(path, error);
    if (fs::is_regular_file(status)) {
        co_return path;
    }
    if (fs::exists(status)) {
        co_return std::nullopt; // a folder (or something else) is no file to open
    }
    const std::optional<TransferAttachment> noAttachment;
    // The lookup comes before the payload, so a file that was merely moved is found again instead
    // of being written a second time.
    const std::optional<std::string> readable = co_await resolveReadableLocalPath(message, true, noAttachment);
    if (readable) {
        co_return readable;
    }
    const auto restored = co_await restoreOpenableMessageFile(message);
    if (!restored || !isNonEmpty(restored->localPath)) {
        co_return std::nullopt;
    }
    // The restore can end in a library reference, so it is repeated with a local file forced. It
    // starts from the original message, because the restored one has had its payload cleared.
    if (LocalPath(*restored->localPath).isPhotosReference()) {
        const auto local = co_await restoreOpenableMessageFile(message, true);
        co_return local ? local->localPath : std::nullopt;
    }
    co_return restored->localPath;
}

OwnedTask<std::optional<std::string>> LocalFileResolver::attachmentFilePath(TransferMessage message,
                                                                              TransferAttachment attachment) {
    // The attachment's own entry in a message written out again: the same place in its list.
    const auto position = std::find_if(message.attachments.begin(), message.attachments.end(),
                                       [&attachment](const TransferAttachment& each) {
                                           // All four fields are compared, because pictures of a
                                           // group may share a name. Of fully equal entries the
                                           // first is taken.
                                           return each.name == attachment.name &&
                                                  each.bytes == attachment.bytes &&
                                                  each.localPath == attachment.localPath &&
                                                  each.payloadBase64 == attachment.payloadBase64;
                                       });
    // Picks this attachment's path out of a restored message: the entry at index 2 before is read
    // from index 2 after. `position` points into the list of `message`, so that list must not
    // change while this is in use.
    const auto ownPath = [&message, position](const TransferMessage& restored) -> std::optional<std::string> {
        if (restored.attachments.empty()) {
            // When neither message has a list, the single file is the attachment's. A list that
            // has vanished gives nothing.
            return message.attachments.empty() ? restored.localPath : std::nullopt;
        }
        const auto index = static_cast<std::size_t>(position - message.attachments.begin());
        // An attachment that is not in the message, or whose index lies beyond the restored list,
        // gives nothing rather than the path of another picture.
        if (position == message.attachments.end() || index >= restored.attachments.size()) {
            return std::nullopt;
        }
        return restored.attachments[index].localPath;
    };
    std::optional<std::string> path = attachment.localPath;
    // The restore works on the whole message, so the siblings' payloads are written out too; only
    // this attachment's path is taken from the result.
    if (!isNonEmpty(path)) {
        const auto restored = co_await restoreOpenableMessageFile(message);
        if (!restored) {
            co_return std::nullopt;
        }
        path = ownPath(*restored);
    }
    if (!isNonEmpty(path)) {
        co_return std::nullopt;
    }
    // As for a message, a library reference calls for a real file, written from the payload.
    if (LocalPath(*path).isPhotosReference()) {
        const auto restored = co_await restoreOpenableMessageFile(message, true);
        co_return restored ? ownPath(*restored) : std::nullopt;
    }
    // A content reference passes unchecked; an ordinary path has to lead to a file that is there
    // now.
    if (LocalPath(*path).isContentReference() || isRegularFile(*path)) {
        co_return path;
    }
    co_return std::nullopt;
}

OwnedTask<bool> LocalFileResolver::repairStaleMessageLocalPaths() {
    // The ids are copied first, because conversations may come and go during the waits below, and
    // an iterator into the live map would not survive that.
    std::vector<std::string> conversationIds;
    for (const auto& entry : m_conversations.messagesByContact()) {
        conversationIds.push_back(entry.first);
    }
    // Resolution waits on the file system while transfers and user actions go on: results are applied
    // by id to the message as it is when the answer comes.
    const std::optional<TransferAttachment> noAttachment;
    bool changed = false;
    for (const std::string& contactId : conversationIds) {
        const std::vector<TransferMessage> snapshot = m_conversations.messagesFor(contactId);
        for (const TransferMessage& message : snapshot) {
            if (message.kind != TransferKind::image && message.kind != TransferKind::video) {
                continue;
            }
            if (message.attachments.empty()) {
                const std::optional<std::string> resolved = co_await resolveReadableLocalPath(message, false, noAttachment);
                // The lookup may answer with a cached preview. Stored as the message's path, it
                // would take the place of the original, so such an answer is passed over.
                if (!resolved || resolved == message.localPath || isRepairExempt(*resolved)) {
                    continue;
                }
                // A message deleted during the wait is not brought back.
                if (const auto current = m_conversations.messageFor(contactId, message.id)) {
                    m_conversations.replaceMessage(contactId, message.id, current->copyWith({.localPath = *resolved}));
                    changed = true;
                }
                continue;
            }
            std::vector<TransferAttachment> attachments = message.attachments;
            bool replaced = false;
            for (TransferAttachment& attachment : attachments) {
                const std::optional<std::string> resolved = co_await resolveReadableLocalPath(message, false, attachment);
                if (!resolved || resolved == attachment.localPath || isRepairExempt(*resolved)) {
                    continue;
                }
                // The payload is carried over, so finding the file does not cost the message its
                // inline copy.
                attachment = TransferAttachment{attachment.name, attachment.bytes, attachment.payloadBase64, *resolved};
                replaced = true;
            }
            if (!replaced) {
                continue;
            }
            if (const auto current = m_conversations.messageFor(contactId, message.id)) {
                TransferMessage::Changes changes;
                // Read before the next statement moves the list away.
                changes.localPath = attachments.front().localPath;
                changes.attachments = std::move(attachments);
                m_conversations.replaceMessage(contactId, message.id, current->copyWith(changes));
                changed = true;
            }
        }
    }
    // One save covers the whole run, and none is made when nothing changed. No announcement is
    // made here; the caller learns of changes from the result.
    if (changed) {
        co_await m_store.save();
    }
    co_return changed;
}

std::string LocalFileResolver::savedLocationLabelFor(const TransferMessage& message) const {
    const ReceiveSaveCategory category = saveCategoryForKind(message.kind);
    // Direction is tested before status, so an outgoing message has this label even when it is
    // pending or failed.
    if (message.direction == TransferDirection::outgoing) {
        return m_texts("localOriginalLocation");
    }
    if (message.status == TransferStatus::pending) {
        std::string text = m_texts("saveAfterReceive");
        const std::string location = m_locations.receivedFilesLocationLabelForCategory(category);
        // With the label "Downloads", a text such as "Goes to {location}" becomes "Goes to
        // Downloads". A text without the placeholder is returned as it is.
        if (const size_t at = text.find("{location}"); at != std::string::npos) {
            text.replace(at, std::string_view("{location}").size(), location);
        }
        return text;
    }
    if (message.status == TransferStatus::failed || message.status == TransferStatus::rejected) {
        return m_texts("notSaved");
    }
    if (message.localPath && LocalPath(*message.localPath).isPhotosReference()) {
        return m_texts(message.kind == TransferKind::video ? "systemVideoLibrary" : "systemPhotos");
    }
    if (message.status == TransferStatus::received && message.localPath &&
        LocalPath(*message.localPath).isFileSystemPath()) {
        // The folder the message's own file (or folder) was saved in: a receive folder changed since
        // did not move it. A file still arriving, or one kept in the application's own folders (a
        // folder archive not unpacked yet), has no folder of the user's to name.
        std::string folder = fs::path(*message.localPath).parent_path().string();
        // When the file lies in the application's own folder, the label falls through to the
        // folder its kind goes to now.
        if (m_folders.isSeparateFromAppSupport(folder)) {
            return folder;
        }
    }
    // The same choice as IncomingFiles::directoryFor, except that the last case gives a label for
    // display instead of a path. A change to the import rules has to be made in both.
    const UserProfile& profile = m_identity.profile();
    if (message.kind == TransferKind::image && profile.autoImportImages) {
        return m_locations.imageImportDirectory();
    }
    if (message.kind == TransferKind::video && profile.autoImportVideos) {
        return m_locations.videoImportDirectory();
    }
    return m_locations.receivedFilesLocationLabelForCategory(category);
}

// Judges by the record alone and does not look at the disk, so true is no promise: messageFilePath
// can still come back empty when the file is gone.
bool LocalFileResolver::transferMessageOpenable(const TransferMessage& message) {
    if (message.kind == TransferKind::text || message.kind == TransferKind::clipboard) {
        return false;
    }
    if (message.direction == TransferDirection::incoming && message.status != TransferStatus::received) {
        return false;
    }
    // Only the states before the end of a transfer rule out an outgoing message. A failed one can
    // still be opened, since its file was on this device to begin with.
    if (message.direction == TransferDirection::outgoing &&
        (message.status == TransferStatus::sending || message.status == TransferStatus::paused ||
         message.status == TransferStatus::pending)) {
        return false;
    }
    if (message.localPath || isNonEmpty(message.payloadBase64)) {
        return true;
    }
    // For a group, one attachment with a path or a payload is enough.
    return std::any_of(message.attachments.begin(), message.attachments.end(),
                       [](const TransferAttachment& attachment) {
                           return attachment.localPath || isNonEmpty(attachment.payloadBase64);
                       });
}

} // namespace vantrel
