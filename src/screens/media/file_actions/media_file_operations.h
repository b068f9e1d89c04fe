#pragma once

#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/transfer_records.h"

class QWidget;

namespace vantrel {

class MediaFacade;

// How a media-library file is opened and shared. Each operation reports through `context` (notices
// open over its window) and stops silently once it is gone; the state is re-checked after every wait.
// Media content opens only after the state's rewarded-ad gate (MediaFacade::beforeMediaContent).
struct MediaFileOperations {
    // Opens the file as its kind requires: images and plain text in the document preview, audio and
    // video (also plain files named so) in the player, everything else in the system's application.
    // A file that cannot be read gives the notice fileUnavailableHint; a system application that
    // cannot be started gives cannotOpenFile. Everything but a folder passes the ad gate first.
    static QCoro::Task<> openMediaFile(QWidget* context, MediaFacade& media, MediaFileRef file);

    // Puts the local paths of the usable files on the clipboard through the host, then
    // shareCopiedToClipboard; no path, or a host that did not, gives shareUnavailable.
    static QCoro::Task<> shareLibraryFiles(QWidget* context, MediaFacade& media, std::vector<MediaFileRef> files);
    static QCoro::Task<> shareLibraryFile(QWidget* context, MediaFacade& media, MediaFileRef file);

    // Whether showing the player passes the ad gate first (a caller that already did says no).
    enum class AdGate { run, alreadyRun };

    // Shows the player for the file, resolved again when it can be (else as given), with `queue`
    // (empty: the queue around the file): on the desktop the desktop player (MediaFacade::playMediaFile),
    // on a phone the full-screen player page. It does not wait for the player.
    static QCoro::Task<> showMediaPlayer(QWidget* context, MediaFacade& media, MediaFileRef file,
                                         std::vector<MediaFileRef> queue, AdGate gate = AdGate::run);

    // Plays the audio or video file of a conversation message with the conversation's playable
    // messages as its queue; true when the player was shown. A message that is neither gives false
    // and shows nothing; one whose file cannot be read gives cannotOpenFile.
    static QCoro::Task<bool> openChatMessageMedia(QWidget* context, MediaFacade& media, TransferMessage message);
};

} // namespace vantrel
