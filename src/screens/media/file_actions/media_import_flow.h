#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

class MediaFacade;

// What the imported files are added to besides the library.
struct MediaImportOptions {
    bool addToFavorites = false;
    std::optional<std::string> playlistId;
};

// The user-facing import into the media library: a source sheet (named "importSourceSheet": the file
// picker, the picture picker, the video picker and one row per connected drive, whose files are
// chosen and downloaded in the drive's browser), then each picked file imported in turn. A file the
// library already holds asks what to do ("duplicateDialog": use the existing record, keep a new copy,
// or skip it). The files that end up in the library go to the favourites or the playlist when asked,
// and a notice counts them; a file that could not be copied is left out and the others go on.
// Everything reports through `context` and stops silently once it is gone.
struct MediaImportFlow {
    static QCoro::Task<> run(QWidget* context, MediaFacade& media, MediaImportOptions options = {});
};

} // namespace vantrel
