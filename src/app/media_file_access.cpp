/*
 * Supplies the file screens with a library file's picture, the play queue of a conversation and
 * sharing through the host. Records come from the library or are made from messages by the library
 * operations, and the previews component then resolves them to readable ones. The coroutines take
 * their arguments by value, so these outlive a suspension, and a library record is read again
 * after an await before it is written back.
 */
#include "app/media_file_access.h"

#include <utility>

#include <QLoggingCategory>
#include <QString>

#include "app/media_library_operations.h"
#include "media/library_previews.h"
#include "media/media_library_service.h"
#include "models/media_format_utils.h"
#include "platform/file_actions_client.h"
#include "state/conversations.h"
#include "state/local_file_resolver.h"
#include "storage/app_state_services.h"

Q_LOGGING_CATEGORY(lcMediaFileAccess, "vantrel.app.mediafiles")

namespace vantrel {

namespace {

// Either address is enough, and an empty string counts as none: an available record with an empty
// localPath still passes when its contentUri is filled.
bool isUsableRecord(const MediaFileRef& file) {
    return (file.availability == MediaFileAvailability::available ||
            file.availability == MediaFileAvailability::temporary) &&
           ((file.localPath && !file.localPath->empty()) || (file.contentUri && !file.contentUri->empty()));
}

// The record with the audio or video kind its name says, when that differs from its kind.
MediaFileRef withKindFromName(const MediaFileRef& file) {
    const MediaFileKind named = mediaKindFromFileName(file.displayName);
    // A video record whose name reads as audio becomes audio; a name that reads as neither audio
    // nor video leaves the kind alone.
    if ((named == MediaFileKind::audio || named == MediaFileKind::video) && named != file.kind) {
        return file.copyWith({.kind = named});
    }
    return file;
}

} // namespace

MediaFileAccess::MediaFileAccess(MediaFileAccessContext context) : m_context(context) {}

OwnedTask<std::optional<std::string>> MediaFileAccess::resolveMediaLibraryThumbnailPath(MediaFileRef file) {
    const MediaFileRef current = m_context.library.fileById(file.id).value_or(std::move(file));
    std::optional<std::string> path = co_await m_context.previews.resolveMediaLibraryThumbnailPath(current);
    if (!path || current.kind != MediaFileKind::video) {
        co_return path;
    }
    // Concurrent views of one video share the render; the first answer records it.
    if (std::optional<MediaFileRef> latest = m_context.library.fileById(current.id);
        latest && latest->previewPath != path) {
        // Copied from the record as it stands after the await, so changes made to its other fields
        // during the render survive, and a record deleted meanwhile is not written back.
        MediaFileRef updated = latest->copyWith({.previewPath = *path});
        co_await m_context.library.updateFile(std::move(updated));
    }
    co_return path;
}

OwnedTask<std::optional<MediaFileRef>> MediaFileAccess::readableRecordOf(TransferMessage message) {
    std::optional<MediaFileRef> record = co_await m_context.operations.ensureMediaFileFromMessage(std::move(message));
    if (!record) {
        co_return std::nullopt;
    }
    co_return co_await m_context.previews.resolveReadableMediaFile(std::move(*record));
}

OwnedTask<std::vector<MediaFileRef>> MediaFileAccess::playableChatQueueAround(TransferMessage message) {
    std::vector<TransferMessage> playable;
    for (const TransferMessage& other : m_context.conversations.messagesFor(message.contactId)) {
        const TransferKind kind = effectiveTransferKind(other);
        if ((kind == TransferKind::audio || kind == TransferKind::video) &&
            LocalFileResolver::transferMessageOpenable(other)) {
            // Copied out before the first await, so later changes to the conversation cannot
            // disturb this loop.
            playable.push_back(other);
        }
    }
    // One library write for the whole chat, not one per message.
    const std::vector<MediaFileRef> records =
        co_await m_context.operations.ensureMediaFilesFromMessages(std::move(playable));
    std::vector<MediaFileRef> queue;
    for (const MediaFileRef& each : records) {
        std::optional<MediaFileRef> record = co_await m_context.previews.resolveReadableMediaFile(each);
        if (record && isUsableRecord(*record)) {
            queue.push_back(withKindFromName(*record));
        }
    }
    // The batch call answers with no records when one message yields none, so the fallback below
    // covers that case as well as a chat with nothing usable.
    if (!queue.empty()) {
        co_return queue;
    }
    std::optional<MediaFileRef> own = co_await readableRecordOf(std::move(message));
    if (!own) {
        co_return {};
    }
    co_return std::vector<MediaFileRef>{normalizedPlayableRef(*own)};
}

OwnedTask<bool> MediaFileAccess::shareFilePaths(std::vector<std::string> paths, std::string name) {
    if (paths.empty()) {
        co_return false;
    }
    // Taken before the paths are moved away, because the warning needs it afterwards.
    const std::size_t count = paths.size();
    const FileActionsClient fileActions(m_context.services.messenger);
    const bool shared = co_await fileActions.share(std::move(paths), std::move(name));
    if (!shared) {
        qCWarning(lcMediaFileAccess) << "the host did not share" << count << "file(s)";
    }
    co_return shared;
}

} // namespace vantrel
