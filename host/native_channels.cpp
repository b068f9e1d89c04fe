/*
 * Assembles the Linux implementations of the platform facilities and builds the host's channels on
 * them. linuxNativePlatform() fills a NativePlatform, and registerNativeChannels() passes it to
 * NativeChannels, which hands its parts on to the channels; the caller keeps the platform alive.
 * Member order sets the order of creation and, reversed, of teardown.
 */
#include "host/native_channels.h"

#include <QStandardPaths>
#include <QWidget>

#include "host/linux_file_actions.h"
#include "host/media_player_window.h"
#include "host/mpris_media_controls.h"
#include "host/portal_color_scheme.h"

namespace vantrel {

NativePlatform linuxNativePlatform() {
    NativePlatform platform;
    platform.fileDialogs = std::make_unique<QtFileDialogs>();
    platform.fileActions = std::make_unique<LinuxDesktopFileActions>();
    platform.titleBarTheme = std::make_unique<X11TitleBarTheme>();
    platform.colorScheme = std::make_unique<PortalColorScheme>();
    platform.linkOpener = std::make_unique<DesktopLinkOpener>();
    platform.downloadsFolder =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    // The theme and the colour scheme must exist by this line, since they are dereferenced here.
    // Returning the platform moves the unique_ptrs and not the objects, so references to them stay
    // good.
    platform.playerWindows = std::make_unique<QtPlayerWindowOpener>(*platform.titleBarTheme, *platform.colorScheme);
    platform.mediaControls = std::make_unique<MprisMediaControls>();
    return platform;
}

// Without media controls m_mediaSession stays null and the other channels are built as usual.
// m_dropFilter is built last: it is given m_fileDrop, which has to exist by then.
NativeChannels::NativeChannels(QWidget& mainWindow, engine::BinaryMessenger& messenger,
                               NativePlatform& platform)
    : m_appearance(messenger, mainWindow, *platform.titleBarTheme, *platform.colorScheme),
      m_fileSelection(messenger, mainWindow, *platform.fileDialogs),
      m_fileActions(messenger, *platform.fileActions), m_fileDrop(messenger),
      m_externalLinks(messenger, *platform.linkOpener), m_qrCode(messenger, platform.downloadsFolder),
      m_playerWindow(messenger, platform.playerWindows.get()),
      m_mediaSession(platform.mediaControls
                         ? std::make_unique<MediaSessionChannel>(messenger, *platform.mediaControls)
                         : nullptr),
      m_dropFilter(std::make_unique<FileDropFilter>(mainWindow, m_fileDrop)) {}

// Members go in reverse order: the drop filter before the channel it feeds.
NativeChannels::~NativeChannels() = default;

std::unique_ptr<NativeChannels>
registerNativeChannels(QWidget& mainWindow, engine::BinaryMessenger& messenger, NativePlatform& platform) {
    return std::make_unique<NativeChannels>(mainWindow, messenger, platform);
}

} // namespace vantrel
