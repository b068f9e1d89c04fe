#pragma once

#include <vector>

#include "models/media_records.h"

namespace vantrel {

// What the mini player stands for once the full player is closed: the file, its queue, and the playing
// state to show while the playback service has no current file (after a hand-over to the system's
// application: whether that opened it).
struct MiniPlayerSession {
    MediaFileRef file;
    std::vector<MediaFileRef> queue;
    bool isPlaying = false;
};

// A desktop player that is open, in its own window or as the panel inside the main window.
struct DesktopMediaPlayerSession {
    MediaFileRef file;
    std::vector<MediaFileRef> queue;
};

} // namespace vantrel
