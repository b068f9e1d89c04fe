#pragma once

#include <vector>

#include "models/media_records.h"

namespace vantrel {

class MediaLibraryService;

// What a library file's play queue is chosen from.
struct PlayQueueLibrary {
    std::vector<MediaPlaylist> playlists; // latest change first
    std::vector<MediaFileRef> favorites;  // display order
    std::vector<MediaFileRef> files;      // every record of the library

    static PlayQueueLibrary of(const MediaLibraryService& library);
};

// After kind normalisation an audio or video record with a path or content address that is
// available or temporary.
bool isPlayableLibraryRecord(const MediaFileRef& file);

// The queue a player starts with for a library file, each entry normalised to its playable kind:
// the playable files of the most recently changed playlist holding the file that has any; else the
// playable favourites when the file is one; else every playable file, newest first, with the file
// itself in front when it is not among them.
std::vector<MediaFileRef> playableQueueAround(const MediaFileRef& file, const PlayQueueLibrary& library);

} // namespace vantrel
