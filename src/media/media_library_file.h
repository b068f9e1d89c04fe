#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/media_records.h"

namespace vantrel {

// Everything "media_library.json" holds, in the library's insertion order.
struct MediaLibraryContents {
    std::vector<MediaFileRef> files;
    FavoriteCollectionState favorites;
    std::vector<MediaPlaylist> playlists;
};

// The library file read leniently.
struct MediaLibraryReading {
    // Nothing when the text is no JSON or its top level is no object: the library stays as it was.
    std::optional<MediaLibraryContents> contents;
    // Something in the file did not survive the reading (an item dropped, a value of the wrong type
    // ignored, a list that is no list, a repeated id): the file must be kept aside before it is
    // written over, so the next save loses nothing of it.
    bool lossy = false;
};

// The library file: {"files":[...],"favorites":{...},"playlists":[...]} as compact UTF-8 JSON.
namespace media_library_file {

inline constexpr std::string_view kFileName = "media_library.json";

// Items go through the records' fromJson (`now` stands in for a time that cannot be read); a null
// result is skipped; a repeated id takes the later value at the first one's place. Never throws.
MediaLibraryReading read(std::string_view text, const DateTime& now);

std::string write(const MediaLibraryContents& contents);

} // namespace media_library_file

} // namespace vantrel
