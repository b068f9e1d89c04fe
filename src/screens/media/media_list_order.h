#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/media_records.h"

namespace vantrel {

// A reorderable list reports a move from `from` to `to`, where `to` counts the moved row as still in
// place (a gap index from 0 to the list's size). The list after the move: the row taken out at `from`
// and put in at `to`, less one when `to` lies after `from`. Positions outside the list change nothing.
std::vector<std::string> movedIds(std::vector<std::string> ids, int from, int to);

// One shown row of a playlist: the record and the position of its entry in the playlist's ids.
struct PlaylistRow {
    std::size_t slot;
    MediaFileRef file;
};

// The rows a playlist page shows: the records in play order (entries without a record are not shown)
// whose lower-cased display name contains the trimmed, lower-cased query; all of them for an empty one.
std::vector<PlaylistRow> shownPlaylistRows(const MediaPlaylist& playlist, const std::vector<MediaFileRef>& files,
                                           std::string_view query);

// The playlist's whole order after moving a shown row. Only the entries shown change places among the
// slots they hold; every entry the search hides (or that has no record) stays where it is.
std::vector<std::string> playlistOrderAfterMove(const MediaPlaylist& playlist, const std::vector<PlaylistRow>& shown,
                                                int from, int to);

// The size of a favourites row: the byte count in KB rounded up ("0 KB", 1,025 bytes "2 KB").
std::string roundedUpKilobytes(std::int64_t bytes);

// The trimmed, lower-cased form of a search text.
std::string normalizedQuery(std::string_view text);

} // namespace vantrel
