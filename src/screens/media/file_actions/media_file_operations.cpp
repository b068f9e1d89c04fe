/*
 * Opens, plays and shares media files as coroutines, holding the widget and the facade in
 * QPointers that are tested after a wait because either may be gone by then. Opening resolves the
 * file to a readable record, passes the ad gate unless it is a folder, and follows the route that
 * fileOpenPlan chose. Playback from the library and from a conversation both end in
 * showMediaPlayer, which picks the desktop player or the phone page. Failures reach the user as
 * notices.
 */
#include "screens/media/file_actions/media_file_operations.h"

#include <optional>
#include <string>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "app/facades/media_facade.h"
#include "models/media_format_utils.h"
#include "screens/media/file_actions/document_preview_screen.h"
#include "screens/media/file_actions/file_action_rules.h"
#include "screens/media/media_text.h"
#include "screens/phone/phone_media_player_page.h"
#include "widgets/notice.h"

namespace vantrel {

namespace {

// Takes the guarded pointer, so a caller that has tested only the facade may use it after a wait:
// with the view gone it shows nothing.
void notice(const QPointer<QWidget>& view, MediaFacade& media, TextKey key) {
    if (view) {
        showNotice(view, qText(mediaTexts(media), key));
    }
}

} // namespace

QCoro::Task<> MediaFileOperations::openMediaFile(QWidget* context, MediaFacade& media, MediaFileRef file) {
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    const std::optional<MediaFileRef> resolved = co_await media.resolveReadableMediaFile(std::move(file));
    if (!view || !alive) {
        co_return;
    }
    if (!resolved || !isUsableFile(*resolved)) {
        notice(view, *alive, TextKey::fileUnavailableHint);
        co_return;
    }
    if (resolved->kind != MediaFileKind::folder) {
        co_await alive->beforeMediaContent();
        if (!view || !alive) {
            co_return;
        }
    }
    FileOpenPlan plan = fileOpenPlan(*resolved);
    switch (plan.route) {
    case FileOpenRoute::documentPreview:
        DocumentPreviewScreen::open(view, *alive, std::move(plan.file));
        co_return;
    case FileOpenRoute::player: {
        // The queue is built from plan.file before the next statement moves that file away. The
        // gate was passed above, so alreadyRun keeps it from running twice for one opening.
        std::vector<MediaFileRef> queue = alive->playableQueueAround(plan.file);
        co_await showMediaPlayer(view, *alive, std::move(plan.file), std::move(queue), AdGate::alreadyRun);
        co_return;
    }
    case FileOpenRoute::systemApplication: {
        const bool opened = co_await alive->openMediaFilePath(std::move(plan.file));
        if (!opened && alive) {
            notice(view, *alive, TextKey::cannotOpenFile);
        }
        co_return;
    }
    }
}

QCoro::Task<> MediaFileOperations::shareLibraryFiles(QWidget* context, MediaFacade& media,
                                                      std::vector<MediaFileRef> files) {
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    std::vector<std::string> paths = sharedFilePaths(files);
    if (paths.empty()) {
        notice(view, media, TextKey::shareUnavailable);
        co_return;
    }
    // front() is valid because a non-empty list of paths can only come from a non-empty list of
    // files. With several files, the first one's name is given for the whole share.
    std::string name = files.front().displayName;
    const bool shared = co_await media.shareFilePaths(std::move(paths), std::move(name));
    if (alive) {
        notice(view, *alive, shared ? TextKey::shareCopiedToClipboard : TextKey::shareUnavailable);
    }
}

QCoro::Task<> MediaFileOperations::shareLibraryFile(QWidget* context, MediaFacade& media, MediaFileRef file) {
    std::vector<MediaFileRef> files{std::move(file)};
    co_await shareLibraryFiles(context, media, std::move(files));
}

QCoro::Task<> MediaFileOperations::showMediaPlayer(QWidget* context, MediaFacade& media, MediaFileRef file,
                                                    std::vector<MediaFileRef> queue, AdGate gate) {
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    if (gate == AdGate::run) {
        co_await media.beforeMediaContent();
        if (!view || !alive) {
            co_return;
        }
    }
    // The resolver takes its file by move, so it gets a copy: the original is the fallback when
    // nothing readable comes back.
    MediaFileRef asked = file;
    std::optional<MediaFileRef> resolved = co_await alive->resolveReadableMediaFile(std::move(asked));
    if (!view || !alive) {
        co_return;
    }
    // The library's record may be a plain file named as audio or video: the player takes it as such.
    MediaFileRef playable = normalizedPlayableRef(resolved ? *resolved : file);
    // The desktop player gets the queue as given, even an empty one; the fill-in below serves the
    // phone page.
    if (alive->usesDesktopPlayer()) {
        alive->playMediaFile(std::move(playable), std::move(queue));
        co_return;
    }
    if (queue.empty()) {
        queue = alive->playableQueueAround(playable);
    }
    PhoneMediaPlayerPage::push(view, *alive, std::move(playable), std::move(queue));
}

QCoro::Task<bool> MediaFileOperations::openChatMessageMedia(QWidget* context, MediaFacade& media,
                                                             TransferMessage message) {
    // Video and audio pass by their kind alone, while a message of another kind must satisfy
    // isPlayableChatMedia. This is decided before the first wait.
    if (message.kind != TransferKind::video && message.kind != TransferKind::audio &&
        !isPlayableChatMedia(message)) {
        co_return false;
    }
    QPointer<QWidget> view(context);
    QPointer<MediaFacade> alive(&media);
    std::optional<MediaFileRef> record = co_await media.ensureMediaFileFromMessage(message);
    if (!view || !alive) {
        co_return false;
    }
    std::optional<MediaFileRef> resolved;
    if (record) {
        resolved = co_await alive->resolveReadableMediaFile(std::move(*record));
        if (!view || !alive) {
            co_return false;
        }
    }
    // A message that yields no record leaves resolved empty, and so ends in the same notice as a
    // file that cannot be read.
    if (!resolved || !isUsableFile(*resolved)) {
        notice(view, *alive, TextKey::cannotOpenFile);
        co_return false;
    }
    MediaFileRef playable = normalizedPlayableRef(*resolved);
    std::vector<MediaFileRef> queue = co_await alive->playableChatQueueAround(std::move(message));
    if (!view || !alive) {
        co_return false;
    }
    // The gate argument is left at its default, so the ad gate runs inside showMediaPlayer, after
    // the file has proved usable.
    co_await showMediaPlayer(view, *alive, std::move(playable), std::move(queue));
    co_return true;
}

} // namespace vantrel
