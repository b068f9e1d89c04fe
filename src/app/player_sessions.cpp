/*
 * Keeps what the main window knows of its players: the mini player's session, the desktop player's
 * session and the flag for an open full player. Each operation changes these members first and
 * then calls notify, which announces the change to the views until dispose has ended the tasks.
 * Opening the desktop player shows its session at once and asks the host in openDetached; the
 * answer decides between the detached window and the inline panel. Closing can start here or come
 * from the host through the callback given to m_window.
 */
#include "app/player_sessions.h"

#include <algorithm>
#include <utility>

#include <QLoggingCategory>

#include "media/playback_port.h"
#include "platform/file_actions_client.h"
#include "platform/media_player_window_client.h"
#include "state/settings_controller.h"
#include "storage/app_state_services.h"
#include "storage/state_changes.h"

Q_LOGGING_CATEGORY(lcPlayerSessions, "vantrel.app.players")

namespace vantrel {

// The callback skips the native close because the window is already gone when the host reports it.
// It captures this, which stays valid since the class cannot be copied and owns m_window.
PlayerSessions::PlayerSessions(AppStateServices& services, PlaybackPort& playback, SettingsController& settings)
    : m_services(services), m_playback(playback), m_settings(settings),
      m_window(services.messenger, [this] { closeDesktopMediaPlayer(/*skipNativeClose=*/true); }) {}

bool PlayerSessions::miniPlayerGuideShown() const { return m_settings.miniPlayerGuideShown(); }

namespace {

bool sameFiles(const std::vector<MediaFileRef>& a, const std::vector<MediaFileRef>& b) {
    // The four-iterator form also compares the lengths, so a shorter queue is not equal to a
    // longer one it begins. Order counts, and only ids do: a file whose other fields changed still
    // compares equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MediaFileRef& x, const MediaFileRef& y) { return x.id == y.id; });
}

} // namespace

// The player screen hands the session over on every change of its playback (positions included): an
// equal session changes nothing the views show, so it does not notify them again.
void PlayerSessions::setMiniPlayerSession(MediaFileRef file, bool isPlaying, std::vector<MediaFileRef> queue) {
    if (m_miniPlayer && m_miniPlayer->file.id == file.id && m_miniPlayer->isPlaying == isPlaying &&
        sameFiles(m_miniPlayer->queue, queue)) {
        return;
    }
    m_miniPlayer = MiniPlayerSession{std::move(file), std::move(queue), isPlaying};
    notify();
}

void PlayerSessions::setMiniPlayerPlaying(bool isPlaying) {
    if (!m_miniPlayer) {
        return;
    }
    m_miniPlayer->isPlaying = isPlaying;
    notify();
}

void PlayerSessions::clearMiniPlayerSession() {
    // Works without a session too: the playback is stopped and the views are notified in any case.
    m_miniPlayer.reset();
    m_playback.stop();
    notify();
}

void PlayerSessions::clearMiniPlayerSessionHoldingAny(const std::vector<std::string>& fileIds) {
    if (!m_miniPlayer) {
        return;
    }
    const auto named = [&fileIds](const MediaFileRef& file) {
        return std::find(fileIds.begin(), fileIds.end(), file.id) != fileIds.end();
    };
    // One match is enough to end the whole session: while "a" plays from the queue a, b, c,
    // deleting "c" stops it as well.
    if (named(m_miniPlayer->file) || std::any_of(m_miniPlayer->queue.begin(), m_miniPlayer->queue.end(), named)) {
        clearMiniPlayerSession();
    }
}

QCoro::Task<> PlayerSessions::markMiniPlayerGuideShown() { co_await m_settings.markMiniPlayerGuideShown(); }

void PlayerSessions::openDesktopMediaPlayer(MediaFileRef file, std::vector<MediaFileRef> queue) {
    // The session keeps copies because the originals are moved into the task below. It is set
    // before the host answers, so the views already know of the player while the window opens.
    m_desktopPlayer = DesktopMediaPlayerSession{file, queue};
    m_inlineDesktopPlayer = false;
    m_routeOpen = true;
    notify();
    m_tasks.start(openDetached(std::move(file), std::move(queue)));
}

OwnedTask<> PlayerSessions::openDetached(MediaFileRef file, std::vector<MediaFileRef> queue) {
    const bool opened = co_await MediaPlayerWindowClient(m_services.messenger)
                            .open(std::move(file), std::move(queue), m_settings.languageCode());
    // Closed meanwhile: the flag alone shows nothing without a session.
    m_inlineDesktopPlayer = !opened;
    // The session is checked again because it may have been closed during the await. In that case
    // the mini player and its playback are left alone.
    if (opened && m_desktopPlayer) {
        // The detached window plays on a service of its own; the main window's playback would be heard
        // at the same time.
        m_miniPlayer.reset();
        m_playback.stop();
    }
    notify();
}

void PlayerSessions::closeDesktopMediaPlayer(bool skipNativeClose) {
    // Makes a second close harmless: if the host reports the window closed after a close from
    // here, the callback finds no session and neither closes nor notifies again.
    if (!m_desktopPlayer) {
        return;
    }
    if (!skipNativeClose) {
        m_tasks.start(MediaPlayerWindowClient(m_services.messenger).close());
    }
    m_desktopPlayer.reset();
    m_inlineDesktopPlayer = false;
    m_routeOpen = false;
    notify();
}

void PlayerSessions::markMediaPlayerRouteOpened() {
    if (!m_routeOpen) {
        m_routeOpen = true;
        notify();
    }
}

void PlayerSessions::markMediaPlayerRouteClosed() {
    if (m_routeOpen) {
        m_routeOpen = false;
        notify();
    }
}

QCoro::Task<bool> PlayerSessions::openMediaFilePath(MediaFileRef file) {
    const std::string path = file.localPath.value_or(std::string());
    if (path.empty()) {
        co_return false;
    }
    const FileActionsClient fileActions(m_services.messenger);
    std::string openedPath = path;
    std::string kind(enumName(file.kind));
    const bool opened =
        co_await fileActions.open(std::move(openedPath), std::move(kind)) == FileActionAnswer::yes;
    if (!opened) {
        qCWarning(lcPlayerSessions) << "the system application did not open" << QString::fromStdString(path);
    }
    co_return opened;
}

void PlayerSessions::dispose() { m_tasks.end(); }

void PlayerSessions::notify() {
    // After dispose the members may still change, but the views hear nothing of it.
    if (!m_tasks.ended()) {
        m_services.changes.announce();
    }
}

} // namespace vantrel
