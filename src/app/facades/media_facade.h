#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "models/action_results.h"
#include "models/appearance.h"
#include "models/media_records.h"
#include "models/player_session_records.h"
#include "models/transfer_records.h"
#include "utils/task_lifetime.h"

namespace vantrel {

class AppState;
class PlaybackFacade;

// Which files the import picker offers.
enum class MediaImportPick { files, photos, videos };

// What the views see of the media library and the players: files, playlists, favourites, previews, and the
// commands that play, share and arrange them.
// It holds no state of its own: every read and command goes to the components AppState built, and
// `changed` follows the application's one notification.
class MediaFacade final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaFacade)

public:
    explicit MediaFacade(AppState& state, QObject* parent = nullptr);
    ~MediaFacade() override;

    // ---- Reads
    // The language and look the media views are drawn in.
    std::string languageCode() const;
    Brightness effectiveBrightness() const;
    bool transferDiagnosticsEnabled() const;
    // Whether audio and video play in the desktop's floating player (else in the phone's player page).
    bool usesDesktopPlayer() const;
    // Whether the main window is the desktop application's (a sidebar beside the pages) or a phone's.
    bool runsAsDesktopApplication() const;

    std::vector<MediaFileRef> favoriteMediaFiles() const;
    bool isFavoriteFile(const std::string& fileId) const;
    bool isPinnedFavorite(const std::string& fileId) const;
    std::vector<MediaPlaylist> mediaPlaylists() const;
    std::optional<MediaPlaylist> playlistById(const std::string& playlistId) const;
    std::vector<MediaFileRef> filesInPlaylist(const std::string& playlistId) const;
    // The library holds a record of this id or can make one (a message's); a drive file opened from the
    // drive browser is a temporary record it never holds.
    bool libraryHoldsFile(const std::string& fileId) const;
    // Deleting this file's local copy keeps the file itself (one the user picked to send).
    bool deletingKeepsFile(const std::string& fileId) const;
    std::vector<MediaFileRef> playableQueueAround(const MediaFileRef& file) const;

    // What the file actions show and offer for a file or a transfer's message.
    std::string receivedFilesLocationLabel() const;
    static bool canShowTransferDetails(const TransferMessage& message);

    static bool canExportMessageAsZip(const TransferMessage& message);

    // The players: the shared playback the full and mini players follow (where nothing can play here,
    // one that plays nothing), and the sessions that outlive a closed player.
    PlaybackFacade& player();
    const std::optional<MiniPlayerSession>& miniPlayerSession() const;
    const std::optional<DesktopMediaPlayerSession>& desktopPlayerSession() const;
    bool inlineDesktopPlayer() const;
    bool mediaPlayerRouteOpen() const;
    bool miniPlayerGuideShown() const;

    // ---- Commands
    // Passes the rewarded-ad gate that media content opens behind.
    QCoro::Task<> beforeMediaContent();
    QCoro::Task<std::optional<MediaFileRef>> resolveReadableMediaFile(MediaFileRef file);
    // The message's file as a library record (made when missing); `favorite` marks it a favourite too.
    QCoro::Task<std::optional<MediaFileRef>> ensureMediaFileFromMessage(TransferMessage message,
                                                                        bool favorite = false);
    QCoro::Task<std::vector<MediaFileRef>> playableChatQueueAround(TransferMessage message);
    // Opens the file in the system's application; false when it could not.
    QCoro::Task<bool> openMediaFilePath(MediaFileRef file);
    void playMediaFile(MediaFileRef file, std::vector<MediaFileRef> queue);
    QCoro::Task<bool> shareFilePaths(std::vector<std::string> paths, std::string name);
    QCoro::Task<std::optional<std::string>> resolveMediaLibraryThumbnailPath(MediaFileRef file);
    // The same for the file's current record; a video's rendered picture becomes that record's preview.
    QCoro::Task<std::optional<std::string>> libraryFileThumbnailPath(MediaFileRef file);

    void setMiniPlayerSession(MediaFileRef file, bool isPlaying, std::vector<MediaFileRef> queue);
    void setMiniPlayerPlaying(bool isPlaying);
    void clearMiniPlayerSession();
    // The mini player's play button: pauses or resumes what plays, or opens a file that was handed to
    // the system's application there again.
    void toggleMiniPlayerPlayback();
    // A full player page opened or closed over the window (the mini player hides while one is open).
    void markMediaPlayerRouteOpened();
    void markMediaPlayerRouteClosed();
    QCoro::Task<> markMiniPlayerGuideShown();
    void closeDesktopMediaPlayer();

    QCoro::Task<std::vector<SelectedTransferFile>> pickImportFiles(MediaImportPick pick);
    QCoro::Task<std::optional<ImportLocalMediaOutcome>> importLocalMedia(const SelectedTransferFile& file,
                                                                         bool keepDuplicate = false);
    QCoro::Task<bool> relocateMediaFile(std::string fileId);
    QCoro::Task<MediaDeleteOutcome> deleteMediaLocalFile(std::string fileId);

    QCoro::Task<bool> toggleFavoriteFile(std::string fileId);
    QCoro::Task<> setFavoritePinned(std::string fileId, bool pinned);
    QCoro::Task<> reorderFavoriteFiles(std::vector<std::string> fileIds);

    QCoro::Task<MediaPlaylist> createMediaPlaylist(std::string name);
    QCoro::Task<> renameMediaPlaylist(std::string playlistId, std::string name);
    QCoro::Task<> deleteMediaPlaylist(std::string playlistId);
    QCoro::Task<bool> addFileToPlaylist(std::string playlistId, std::string fileId);
    QCoro::Task<> removeFileFromPlaylist(std::string playlistId, std::string fileId);
    QCoro::Task<> reorderPlaylistFiles(std::string playlistId, std::vector<std::string> fileIds);

    // The archive made (and whether an application opened it), or none when it could not be made.
    QCoro::Task<std::optional<ExportedArchive>> exportMessageAsZip(TransferMessage message);
    QCoro::Task<> deleteMessage(TransferMessage message);

Q_SIGNALS:
    void changed();

private:
    AppState& m_state;
    std::unique_ptr<PlaybackFacade> m_player;
    TaskLifetime m_tasks;
};

} // namespace vantrel
