#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/media_records.h"
#include "models/player_session_records.h"
#include "platform/media_player_window_service.h"
#include "utils/owned_task.h"
#include "utils/task_lifetime.h"

namespace vantrel {

struct AppStateServices;
class PlaybackPort;
class SettingsController;

// The players' sessions of the main window: the mini player's session and its one-time guide, the open
// desktop player (detached window or in-window panel) and whether a full player is open. Every change
// ends with one notification of the views; nothing here is persisted except the guide mark.
class PlayerSessions {
public:
    PlayerSessions(AppStateServices& services, PlaybackPort& playback, SettingsController& settings);
    PlayerSessions(const PlayerSessions&) = delete;
    PlayerSessions& operator=(const PlayerSessions&) = delete;
    // Bounds the sessions' own coroutines: none runs on after the sessions are gone.
    const TaskLifetime& taskLifetime() const { return m_tasks; }

    const std::optional<MiniPlayerSession>& miniPlayerSession() const { return m_miniPlayer; }
    const std::optional<DesktopMediaPlayerSession>& desktopPlayerSession() const { return m_desktopPlayer; }
    // The host refused the detached window: the desktop player is drawn inside the main window.
    bool inlineDesktopPlayer() const { return m_inlineDesktopPlayer; }
    // A full player is open; the mini player hides meanwhile.
    bool mediaPlayerRouteOpen() const { return m_routeOpen; }
    bool miniPlayerGuideShown() const;

    void setMiniPlayerSession(MediaFileRef file, bool isPlaying, std::vector<MediaFileRef> queue);
    // Without a session nothing happens.
    void setMiniPlayerPlaying(bool isPlaying);
    // Also stops the shared playback.
    void clearMiniPlayerSession();
    // Clears the session (as above) when its file or a file of its queue is one of `fileIds`: the
    // mini player never goes on with a file that was deleted.
    void clearMiniPlayerSessionHoldingAny(const std::vector<std::string>& fileIds);
    // The first call records the mark in the settings; later calls do nothing.
    QCoro::Task<> markMiniPlayerGuideShown();

    // Opens the desktop player for `file`: first as a detached window; when the host refuses it, as
    // the panel inside the main window.
    void openDesktopMediaPlayer(MediaFileRef file, std::vector<MediaFileRef> queue);
    // Closes whichever desktop player is open (nothing without one); `skipNativeClose` when the host
    // already closed the window.
    void closeDesktopMediaPlayer(bool skipNativeClose = false);
    // Each notifies only on a change.
    void markMediaPlayerRouteOpened();
    void markMediaPlayerRouteClosed();

    // Hands the file to the system's default application ("open" on "tessary/file_actions"); true
    // only when the host answered true. Never fails.
    QCoro::Task<bool> openMediaFilePath(MediaFileRef file);

    // Nothing notifies afterwards and late answers of the host change nothing.
    void dispose();

private:
    OwnedTask<> openDetached(MediaFileRef file, std::vector<MediaFileRef> queue);
    void notify();

    AppStateServices& m_services;
    PlaybackPort& m_playback;
    SettingsController& m_settings;
    std::optional<MiniPlayerSession> m_miniPlayer;
    std::optional<DesktopMediaPlayerSession> m_desktopPlayer;
    bool m_inlineDesktopPlayer = false;
    bool m_routeOpen = false;
    MediaPlayerWindowService m_window;
    // Last, so it ends first: the sessions' coroutines stop with them.
    TaskLifetime m_tasks;
};

} // namespace vantrel
