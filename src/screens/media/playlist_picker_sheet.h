#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"

class QWidget;

namespace vantrel {

class MediaFacade;

// Adds files to a playlist the user picks, or to a new one: a centred dialog (this is a desktop
// application) with "Add to playlist", a new-playlist button and the playlists newest change first,
// except `excludePlaylistId`. A playlist that already holds every file is marked "Already in playlist"
// and cannot be picked. Picking adds the files in order (the library refuses ids it already holds)
// and closes with "Added to playlist"; when an add fails (the playlist or a file is gone), it says so
// instead ("Cannot add to playlist") and the picker stays open, so nothing is reported as added that
// was not.
struct PlaylistPickerSheet {
    // How adding `fileIds` to one playlist ended.
    enum class AddOutcome { added, failed };

    static QCoro::Task<> show(QWidget* parent, MediaFacade& media, std::vector<std::string> fileIds,
                              std::optional<std::string> excludePlaylistId = std::nullopt);

    // Whether `playlist` holds every one of `fileIds`.
    static bool holdsAll(const MediaPlaylist& playlist, const std::vector<std::string>& fileIds);
};

} // namespace vantrel
