#pragma once

#include <memory>

#include "host/appearance_channel.h"
#include "host/desktop_file_actions.h"
#include "host/external_links_channel.h"
#include "host/file_actions_channel.h"
#include "host/file_dialogs.h"
#include "host/file_drop_channel.h"
#include "host/file_selection_channel.h"
#include "host/media_player_window_channel.h"
#include "host/media_session_channel.h"
#include "host/qr_code_channel.h"

class QWidget;

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// The platform facilities behind the host's channels. Whoever registers the channels keeps this alive
// for as long as the channels (and the event loop that may still finish their replies) run.
struct NativePlatform {
    std::unique_ptr<FileDialogs> fileDialogs;
    std::unique_ptr<DesktopFileActions> fileActions;
    std::unique_ptr<TitleBarTheme> titleBarTheme;
    std::unique_ptr<DesktopColorScheme> colorScheme;
    std::unique_ptr<LinkOpener> linkOpener;
    std::string downloadsFolder;                       // where QR images are saved
    // Null: no detached player windows. Its windows use the title bar theme and colour scheme above.
    std::unique_ptr<PlayerWindowOpener> playerWindows;
    std::unique_ptr<MediaControls> mediaControls;      // null: "tessary/media_session" is not served
};

// Dialogs, opener, file manager, clipboard, disks, thumbnails, title bar, colour scheme, link opener,
// detached player windows and media controls (MPRIS) of a Linux desktop.
NativePlatform linuxNativePlatform();

// The channels the host serves on the main window's engine, created in this order:
// "tessary/appearance", "tessary/file_selection", "tessary/file_actions", "tessary/file_drop",
// "tessary/external_links", "tessary/qr_code", "tessary/media_player_window" and, with media controls,
// "tessary/media_session"; then the main window accepts drops and routes them to "tessary/file_drop".
// Destroying this object closes the detached player window, empties the media controls, stops routing
// drops, restores the window's own acceptDrops, and removes every handler it set (when the messenger
// still exists).
class NativeChannels final {
public:
    NativeChannels(QWidget& mainWindow, engine::BinaryMessenger& messenger, NativePlatform& platform);
    ~NativeChannels();

    NativeChannels(const NativeChannels&) = delete;
    NativeChannels& operator=(const NativeChannels&) = delete;

    FileDropChannel& fileDrop() { return m_fileDrop; }

private:
    AppearanceChannel m_appearance;
    FileSelectionChannel m_fileSelection;
    FileActionsChannel m_fileActions;
    FileDropChannel m_fileDrop;
    ExternalLinksChannel m_externalLinks;
    QrCodeChannel m_qrCode;
    MediaPlayerWindowChannel m_playerWindow;
    std::unique_ptr<MediaSessionChannel> m_mediaSession;
    std::unique_ptr<FileDropFilter> m_dropFilter;
};

// Registers the host's channels on `messenger` (the engine's host end) for `mainWindow`. Keep the result
// for the engine's lifetime; `mainWindow` and `platform` must outlive it.
std::unique_ptr<NativeChannels>
registerNativeChannels(QWidget& mainWindow, engine::BinaryMessenger& messenger, NativePlatform& platform);

} // namespace vantrel
