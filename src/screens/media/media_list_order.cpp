/*
 * Pure list arithmetic for the media pages: reordering ids, filtering a playlist by a search text,
 * and formatting sizes. A filtered row keeps the slot of its entry in the whole playlist, and a
 * later move uses those slots to write the new order back around the hidden entries.
 */
#include "screens/media/media_list_order.h"

#include <QString>

namespace vantrel {

std::vector<std::string> movedIds(std::vector<std::string> ids, int from, int to) {
    const int size = int(ids.size());
    if (from < 0 || from >= size || to < 0 || to > size) {
        return ids;
    }
    std::string moved = std::move(ids[std::size_t(from)]);
    ids.erase(ids.begin() + from);
    // Erasing shifts later entries down by one. In a, b, c, d a move from 0 to 3 inserts at 2 and
    // gives b, c, a, d; a move to `from` or `from` + 1 changes nothing.
    const int insertAt = to > from ? to - 1 : to;
    ids.insert(ids.begin() + insertAt, std::move(moved));
    return ids;
}

std::string roundedUpKilobytes(std::int64_t bytes) {
    // Adding 1023 before the division rounds up: 1 byte gives 1 and 1024 bytes still give 1.
    const std::int64_t kilobytes = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    return std::to_string(kilobytes) + " KB";
}

std::string normalizedQuery(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toLower().toStdString();
}

std::vector<PlaylistRow> shownPlaylistRows(const MediaPlaylist& playlist, const std::vector<MediaFileRef>& files,
                                           std::string_view query) {
    const QString needle = QString::fromStdString(normalizedQuery(query));
    std::vector<PlaylistRow> rows;
    // `files` follows the playlist's order with the entries without a record left out, so each record
    // is the next entry with its id.
    std::size_t slot = 0;
    for (const MediaFileRef& file : files) {
        while (slot < playlist.fileIds.size() && playlist.fileIds[slot] != file.id) {
            ++slot;
        }
        if (slot == playlist.fileIds.size()) {
            break;
        }
        if (needle.isEmpty() || QString::fromStdString(file.displayName).toLower().contains(needle)) {
            rows.push_back({slot, file});
        }
        // Stepping past the match gives a repeated id its own later slot.
        ++slot;
    }
    return rows;
}

std::vector<std::string> playlistOrderAfterMove(const MediaPlaylist& playlist, const std::vector<PlaylistRow>& shown,
                                                int from, int to) {
    std::vector<std::string> shownIds;
    shownIds.reserve(shown.size());
    for (const PlaylistRow& row : shown) {
        shownIds.push_back(row.file.id);
    }
    // Out-of-range positions return the ids unchanged, so the order below stays as it was.
    const std::vector<std::string> reordered = movedIds(std::move(shownIds), from, to);
    std::vector<std::string> order = playlist.fileIds;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (shown[index].slot < order.size()) {
            // With a, b, c, d and b hidden, moving a from 0 to 3 reorders the shown ids to c, d,
            // a. Written to slots 0, 2 and 3 they give c, b, d, a.
            order[shown[index].slot] = reordered[index];
        }
    }
    return order;
}

} // namespace vantrel
