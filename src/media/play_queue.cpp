/*
 * Chooses the files a player queues up around one library file. The candidates are tried in order,
 * playlists, then favourites, then the whole library, and the first that yields a playable file
 * wins. The lists pass through one filter, which drops what cannot be played, normalises the rest
 * and keeps their order.
 */
#include "media/play_queue.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "media/media_library_service.h"
#include "models/media_format_utils.h"

namespace vantrel {

namespace {

bool holdsId(const std::vector<MediaFileRef>& files, const std::string& id) {
    return std::any_of(files.begin(), files.end(), [&id](const MediaFileRef& f) { return f.id == id; });
}

// The playable ones among `files`, normalised, in their order.
std::vector<MediaFileRef> playableOf(const std::vector<const MediaFileRef*>& files) {
    std::vector<MediaFileRef> playable;
    for (const MediaFileRef* file : files) {
        if (isPlayableLibraryRecord(*file)) {
            playable.push_back(normalizedPlayableRef(*file));
        }
    }
    return playable;
}

// The pointers hold only as long as `files` is neither changed nor destroyed.
std::vector<const MediaFileRef*> pointersTo(const std::vector<MediaFileRef>& files) {
    std::vector<const MediaFileRef*> pointers;
    pointers.reserve(files.size());
    for (const MediaFileRef& file : files) {
        pointers.push_back(&file);
    }
    return pointers;
}

} // namespace

PlayQueueLibrary PlayQueueLibrary::of(const MediaLibraryService& library) {
    return PlayQueueLibrary{library.playlists(), library.favoriteFiles(), library.files()};
}

bool isPlayableLibraryRecord(const MediaFileRef& file) {
    // Only the kind is taken from the normalised form; access and availability are read from the
    // record as given.
    const MediaFileKind kind = normalizedPlayableRef(file).kind;
    return (kind == MediaFileKind::audio || kind == MediaFileKind::video) && file.hasLocalAccess() &&
           (file.availability == MediaFileAvailability::available ||
            file.availability == MediaFileAvailability::temporary);
}

std::vector<MediaFileRef> playableQueueAround(const MediaFileRef& file, const PlayQueueLibrary& library) {
    std::unordered_map<std::string, const MediaFileRef*> byId;
    for (const MediaFileRef& record : library.files) {
        // Of records with the same id the first one stays, as emplace does not replace.
        byId.emplace(record.id, &record);
    }
    for (const MediaPlaylist& playlist : library.playlists) {
        if (std::find(playlist.fileIds.begin(), playlist.fileIds.end(), file.id) == playlist.fileIds.end()) {
            continue;
        }
        std::vector<const MediaFileRef*> members;
        // Walks the playlist's ids, so the queue has the playlist's order; an id without a record
        // is passed over.
        for (const std::string& id : playlist.fileIds) {
            if (const auto found = byId.find(id); found != byId.end()) {
                members.push_back(found->second);
            }
        }
        if (std::vector<MediaFileRef> queue = playableOf(members); !queue.empty()) {
            return queue;
        }
    }
    if (holdsId(library.favorites, file.id)) {
        if (std::vector<MediaFileRef> queue = playableOf(pointersTo(library.favorites)); !queue.empty()) {
            return queue;
        }
    }
    std::vector<MediaFileRef> queue = playableOf(pointersTo(library.files));
    // Stable, so files created at the same time keep the library's order.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const MediaFileRef& a, const MediaFileRef& b) { return a.createdAt > b.createdAt; });
    // The file goes in without the playable test, so the queue returned is not empty even for an
    // empty library.
    if (!holdsId(queue, file.id)) {
        queue.insert(queue.begin(), normalizedPlayableRef(file));
    }
    return queue;
}

} // namespace vantrel
