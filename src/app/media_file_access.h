#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/transfer_records.h"
#include "utils/owned_task.h"

namespace vantrel {

struct AppStateServices;
class Conversations;
class MediaLibraryOperations;
class MediaLibraryService;
class LibraryPreviews;

// The collaborators of the file access: the state hub's components.
struct MediaFileAccessContext {
    AppStateServices& services;
    MediaLibraryService& library;
    MediaLibraryOperations& operations;
    LibraryPreviews& previews;
    const Conversations& conversations;
};

// What the file screens need of a library file beyond the library operations: its thumbnail, the play
// queue around a conversation message, and sharing through the host's "tessary/file_actions" channel.
class MediaFileAccess {
public:
    explicit MediaFileAccess(MediaFileAccessContext context);
    MediaFileAccess(const MediaFileAccess&) = delete;
    MediaFileAccess& operator=(const MediaFileAccess&) = delete;

    // The picture of a library file: its stored preview, an image's own file, or a video thumbnail the
    // host renders once per file and path, which becomes the record's preview (saved, nobody notified)
    // so the next view finds it at once. None otherwise.
    OwnedTask<std::optional<std::string>> resolveMediaLibraryThumbnailPath(MediaFileRef file);

    // The openable audio and video messages of the message's conversation as readable library records
    // (each made a record on the way, all saved in one library write), oldest first; else the message's
    // own record; else nothing.
    OwnedTask<std::vector<MediaFileRef>> playableChatQueueAround(TransferMessage message);

    // Puts the files at `paths` on the clipboard through the host ("name" is the display name of the
    // first file shared); true only when the host answered true.
    OwnedTask<bool> shareFilePaths(std::vector<std::string> paths, std::string name);

    const TaskLifetime& taskLifetime() const { return m_lifetime; }

private:
    OwnedTask<std::optional<MediaFileRef>> readableRecordOf(TransferMessage message);

    MediaFileAccessContext m_context;
    // Last, so it ends first: every coroutine of the file access stops with it.
    TaskLifetime m_lifetime;
};

} // namespace vantrel
