/*
 * Gives the media views one object to talk to and forwards nearly every call to the component
 * behind AppState that does the work: library operations, player sessions, media files, previews
 * or settings. Reads return at once, while longer commands hand back the component's own task, so
 * results and errors reach the caller through that task. AppState's change signal is passed on as
 * this object's own, which tells views to read again. Logic of its own is found in three places:
 * the import picker, the playback facade built on first use, and the mini player's play button,
 * which decides between the playback here and the system's application.
 */
#include "app/facades/media_facade.h"

#include <utility>

#include "app/app_state.h"
#include "app/facades/playback_facade.h"
#include "app/media_file_access.h"
#include "app/media_library_operations.h"
#include "app/player_sessions.h"
#include "media/library_previews.h"
#include "media/media_playback_service.h"
#include "platform/app_layout.h"
#include "platform/file_selection_service.h"

namespace vantrel {

namespace {

// Maps the import choice to the picker's filter, for example photos to image. The files case
// breaks out to the last return, which also gives a result for a value outside the enumerators.
FileSelectionKind selectionKindOf(MediaImportPick pick) {
    switch (pick) {
    case MediaImportPick::photos:
        return FileSelectionKind::image;
    case MediaImportPick::videos:
        return FileSelectionKind::video;
    case MediaImportPick::files:
        break;
    }
    return FileSelectionKind::file;
}

} // namespace

MediaFacade::MediaFacade(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    // Signal joined to signal, with no slot between. Qt drops the connection when either object
    // goes.
    connect(&state, &AppState::changed, this, &MediaFacade::changed);
}

// Defined here because the header only forward-declares PlaybackFacade, and the unique_ptr needs
// the complete type to delete it.
MediaFacade::~MediaFacade() = default;

std::string MediaFacade::languageCode() const { return m_state.settings().languageCode(); }

Brightness MediaFacade::effectiveBrightness() const { return m_state.settings().effectiveBrightness(); }

bool MediaFacade::transferDiagnosticsEnabled() const { return m_state.settings().transferDiagnosticsEnabled(); }

bool MediaFacade::usesDesktopPlayer() const { return shouldUseDesktopFloatingMediaPlayer(); }

// The namespace qualifier is needed: without it the name would find this method first and call
// itself without end.
bool MediaFacade::runsAsDesktopApplication() const { return vantrel::runsAsDesktopApplication(); }

std::vector<MediaFileRef> MediaFacade::favoriteMediaFiles() const {
    return m_state.mediaLibraryOperations().favoriteMediaFiles();
}

bool MediaFacade::isFavoriteFile(const std::string& fileId) const {
    return m_state.mediaLibraryOperations().isFavoriteFile(fileId);
}

bool MediaFacade::isPinnedFavorite(const std::string& fileId) const {
    return m_state.mediaLibraryOperations().isPinnedFavorite(fileId);
}

std::vector<MediaPlaylist> MediaFacade::mediaPlaylists() const {
    return m_state.mediaLibraryOperations().mediaPlaylists();
}

std::optional<MediaPlaylist> MediaFacade::playlistById(const std::string& playlistId) const {
    return m_state.mediaLibraryOperations().playlistById(playlistId);
}

std::vector<MediaFileRef> MediaFacade::filesInPlaylist(const std::string& playlistId) const {
    return m_state.mediaLibraryOperations().filesInPlaylist(playlistId);
}

bool MediaFacade::libraryHoldsFile(const std::string& fileId) const {
    return m_state.mediaLibraryOperations().holdsFile(fileId);
}

bool MediaFacade::deletingKeepsFile(const std::string& fileId) const {
    return m_state.mediaLibraryOperations().deletingKeepsFile(fileId);
}

std::vector<MediaFileRef> MediaFacade::playableQueueAround(const MediaFileRef& file) const {
    return m_state.playableQueueAround(file);
}

std::string MediaFacade::receivedFilesLocationLabel() const { return m_state.receivedFilesLocationLabel(); }

// Static like the check below it: the answer depends on the message alone, so a view can ask
// without a facade at hand.
bool MediaFacade::canShowTransferDetails(const TransferMessage& message) {
    return AppState::canShowTransferDetails(message);
}

bool MediaFacade::canExportMessageAsZip(const TransferMessage& message) {
    return AppState::canExportMessageAsZip(message);
}

// Built at first use: AppState makes the shared service after its facades.
PlaybackFacade& MediaFacade::player() {
    // The choice is made once and kept. If the shared service is still null at the first call,
    // this facade stays with a service of its own even when a shared one appears later, so
    // player() must not be called before AppState has finished its setup.
    if (!m_player) {
        MediaPlaybackService* shared = m_state.mediaPlayback();
        // The first form only refers to the shared service, the second owns a service built over
        // an empty factory. Callers therefore get a usable reference in both cases and need no
        // null check.
        m_player = shared ? std::make_unique<PlaybackFacade>(*shared)
                          : std::make_unique<PlaybackFacade>(MediaPlayerFactory{});
    }
    return *m_player;
}

// Handed out as a reference, not a copy. A caller that needs the session after a set, a clear or a
// wait should copy it first.
const std::optional<MiniPlayerSession>& MediaFacade::miniPlayerSession() const {
    return m_state.playerSessions().miniPlayerSession();
}

const std::optional<DesktopMediaPlayerSession>& MediaFacade::desktopPlayerSession() const {
    return m_state.playerSessions().desktopPlayerSession();
}

bool MediaFacade::inlineDesktopPlayer() const { return m_state.playerSessions().inlineDesktopPlayer(); }

bool MediaFacade::mediaPlayerRouteOpen() const { return m_state.playerSessions().mediaPlayerRouteOpen(); }

bool MediaFacade::miniPlayerGuideShown() const { return m_state.playerSessions().miniPlayerGuideShown(); }

// The play and open commands of this facade forward straight on without calling this, so a view
// that needs the gate awaits it before them.
QCoro::Task<> MediaFacade::beforeMediaContent() { return m_state.beforeMediaContent(); }

// Like the other forwarding commands, this is no coroutine itself: it moves its arguments on and
// returns the inner task, so no second coroutine frame is made and an exception shows up where the
// caller awaits.
QCoro::Task<std::optional<MediaFileRef>> MediaFacade::resolveReadableMediaFile(MediaFileRef file) {
    return m_state.resolveReadableMediaFile(std::move(file));
}

QCoro::Task<std::optional<MediaFileRef>> MediaFacade::ensureMediaFileFromMessage(TransferMessage message,
                                                                                 bool favorite) {
    return m_state.mediaLibraryOperations().ensureMediaFileFromMessage(std::move(message), favorite);
}

QCoro::Task<std::vector<MediaFileRef>> MediaFacade::playableChatQueueAround(TransferMessage message) {
    return m_state.mediaFiles().playableChatQueueAround(std::move(message));
}

QCoro::Task<bool> MediaFacade::openMediaFilePath(MediaFileRef file) {
    return m_state.playerSessions().openMediaFilePath(std::move(file));
}

// Goes through AppState and not through player(), and returns nothing: a view learns the outcome
// from the playback reads and the change signals.
void MediaFacade::playMediaFile(MediaFileRef file, std::vector<MediaFileRef> queue) {
    m_state.playMediaFile(std::move(file), std::move(queue));
}

QCoro::Task<bool> MediaFacade::shareFilePaths(std::vector<std::string> paths, std::string name) {
    return m_state.mediaFiles().shareFilePaths(std::move(paths), std::move(name));
}

// Asks the previews component directly with the record as given. The next method calls a function
// of the same name on the media files component, so the two are not interchangeable.
QCoro::Task<std::optional<std::string>> MediaFacade::resolveMediaLibraryThumbnailPath(MediaFileRef file) {
    return m_state.libraryPreviews().resolveMediaLibraryThumbnailPath(std::move(file));
}

QCoro::Task<std::optional<std::string>> MediaFacade::libraryFileThumbnailPath(MediaFileRef file) {
    return m_state.mediaFiles().resolveMediaLibraryThumbnailPath(std::move(file));
}

void MediaFacade::setMiniPlayerSession(MediaFileRef file, bool isPlaying, std::vector<MediaFileRef> queue) {
    m_state.playerSessions().setMiniPlayerSession(std::move(file), isPlaying, std::move(queue));
}

void MediaFacade::setMiniPlayerPlaying(bool isPlaying) { m_state.playerSessions().setMiniPlayerPlaying(isPlaying); }

void MediaFacade::clearMiniPlayerSession() { m_state.playerSessions().clearMiniPlayerSession(); }

// Three outcomes are possible. A current file that started, or one that failed with no session to
// reopen, is toggled here. A failed file with a session, or a session with no current file, is
// opened in the system's application. With neither a current file nor a session, nothing happens.
void MediaFacade::toggleMiniPlayerPlayback() {
    PlaybackFacade& playback = player();
    // A file that failed to start here was handed to the system's application: play opens it there.
    const bool handedOver = playback.startFailed() && miniPlayerSession();
    if (playback.current() && !handedOver) {
        playback.togglePlayPause();
        // Read after the toggle, so the session stores the new state: a file that was playing is
        // now reported as paused, and the session gets false.
        setMiniPlayerPlaying(playback.isPlaying());
        return;
    }
    if (const std::optional<MiniPlayerSession>& session = miniPlayerSession()) {
        // The by-value parameter takes a copy of the session's file, so the session may change
        // while the file is being opened. The playing mark is set only once the answer is in: true
        // when the application opened the file, false when it did not.
        m_tasks.start(openMediaFilePath(session->file), [this](bool opened) { setMiniPlayerPlaying(opened); });
    }
}

void MediaFacade::markMediaPlayerRouteOpened() { m_state.playerSessions().markMediaPlayerRouteOpened(); }

void MediaFacade::markMediaPlayerRouteClosed() { m_state.playerSessions().markMediaPlayerRouteClosed(); }

QCoro::Task<> MediaFacade::markMiniPlayerGuideShown() { return m_state.playerSessions().markMiniPlayerGuideShown(); }

void MediaFacade::closeDesktopMediaPlayer() { m_state.playerSessions().closeDesktopMediaPlayer(); }

// A real coroutine, unlike its neighbours, because the picker is a local object. Awaiting inside
// keeps it alive in the coroutine frame until the user has answered; returning the picker's task
// directly would destroy the picker while the task may still use it.
QCoro::Task<std::vector<SelectedTransferFile>> MediaFacade::pickImportFiles(MediaImportPick pick) {
    const FileSelectionService picker(m_state.services().messenger);
    co_return co_await picker.pickFiles(selectionKindOf(pick));
}

// Takes the selected file apart into bytes, name, path and bookmark, since the library operation
// expects them as separate arguments. The duplicate choice is passed on unchanged.
QCoro::Task<std::optional<ImportLocalMediaOutcome>> MediaFacade::importLocalMedia(const SelectedTransferFile& file,
                                                                                  bool keepDuplicate) {
    return m_state.mediaLibraryOperations().importLocalMedia(file.bytes, file.name, file.path, file.bookmarkBase64,
                                                             keepDuplicate);
}

QCoro::Task<bool> MediaFacade::relocateMediaFile(std::string fileId) {
    return m_state.mediaLibraryOperations().relocateMediaFile(std::move(fileId));
}

QCoro::Task<MediaDeleteOutcome> MediaFacade::deleteMediaLocalFile(std::string fileId) {
    return m_state.mediaLibraryOperations().deleteMediaLocalFile(std::move(fileId));
}

// The view does not say which state it wants, so two calls in a row undo each other. Pinning below
// differs: it takes the wanted state and can be repeated.
QCoro::Task<bool> MediaFacade::toggleFavoriteFile(std::string fileId) {
    return m_state.mediaLibraryOperations().toggleFavoriteFile(std::move(fileId));
}

QCoro::Task<> MediaFacade::setFavoritePinned(std::string fileId, bool pinned) {
    return m_state.mediaLibraryOperations().setFavoritePinned(std::move(fileId), pinned);
}

QCoro::Task<> MediaFacade::reorderFavoriteFiles(std::vector<std::string> fileIds) {
    return m_state.mediaLibraryOperations().reorderFavoriteFiles(std::move(fileIds));
}

QCoro::Task<MediaPlaylist> MediaFacade::createMediaPlaylist(std::string name) {
    return m_state.mediaLibraryOperations().createMediaPlaylist(std::move(name));
}

QCoro::Task<> MediaFacade::renameMediaPlaylist(std::string playlistId, std::string name) {
    return m_state.mediaLibraryOperations().renameMediaPlaylist(std::move(playlistId), std::move(name));
}

QCoro::Task<> MediaFacade::deleteMediaPlaylist(std::string playlistId) {
    return m_state.mediaLibraryOperations().deleteMediaPlaylist(std::move(playlistId));
}

// The playlist id comes first and the file id second here and in the calls below. Both are plain
// strings, so the compiler does not notice when they are swapped.
QCoro::Task<bool> MediaFacade::addFileToPlaylist(std::string playlistId, std::string fileId) {
    return m_state.mediaLibraryOperations().addFileToPlaylist(std::move(playlistId), std::move(fileId));
}

QCoro::Task<> MediaFacade::removeFileFromPlaylist(std::string playlistId, std::string fileId) {
    return m_state.mediaLibraryOperations().removeFileFromPlaylist(std::move(playlistId), std::move(fileId));
}

QCoro::Task<> MediaFacade::reorderPlaylistFiles(std::string playlistId, std::vector<std::string> fileIds) {
    return m_state.mediaLibraryOperations().reorderPlaylistFiles(std::move(playlistId), std::move(fileIds));
}

QCoro::Task<std::optional<ExportedArchive>> MediaFacade::exportMessageAsZip(TransferMessage message) {
    return m_state.exportMessageAsZip(std::move(message));
}

// Handled by AppState and not by the library operations, as the target is a transfer's message and
// not a library record.
QCoro::Task<> MediaFacade::deleteMessage(TransferMessage message) { return m_state.deleteMessage(std::move(message)); }

} // namespace vantrel
