#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QSize>

#include "host/appearance_channel.h"
#include "host/media_player_window_channel.h"

class QWidget;

namespace vantrel {

namespace engine {
class Engine;
}

// The detached player window's size in logical pixels; the main window's least size does not apply.
inline constexpr QSize kPlayerWindowSize{440, 720};

// A top-level window beside the main window that runs a second engine on "mediaPlayerWindowMain" with
// the payload as its only argument. That engine has a context of its own and shares nothing with the
// main engine; its host channels are "tessary/media_player_window" with "close", which the player's
// own close button sends, and "tessary/appearance" on the desktop's colour scheme, which the window
// follows as the main window does. Closing the window never ends the process; a close by the user (title bar or
// close button) is reported (queued) to whoever opened it. Destroying the object closes the window and
// shuts its engine down without a report.
class MediaPlayerWindow final : public QObject, public PlayerWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayerWindow)

public:
    MediaPlayerWindow(std::string payload, std::function<void()> onUserClosed, TitleBarTheme& titleBarTheme,
                      DesktopColorScheme& colorScheme);
    ~MediaPlayerWindow() override;

    // Starts the engine and shows the window centred in the primary screen's work area. False (logged)
    // when the engine gave no root view; nothing is shown then.
    bool openWindow();

    QWidget* window() const { return m_window.get(); }
    // The window's own engine while the window is open, else nullptr.
    engine::Engine* engine() const { return m_engine.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void serveCloseRequest();
    void shutDown();

    std::string m_payload;
    std::function<void()> m_onUserClosed;
    TitleBarTheme& m_titleBarTheme;
    DesktopColorScheme& m_colorScheme;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<engine::Engine> m_engine;
    std::unique_ptr<AppearanceChannel> m_appearance; // on m_engine's messenger, so it goes first
};

// Opens MediaPlayerWindows on the desktop's colour scheme. The title bar theme and the scheme outlive it.
class QtPlayerWindowOpener final : public PlayerWindowOpener {
public:
    QtPlayerWindowOpener(TitleBarTheme& titleBarTheme, DesktopColorScheme& colorScheme)
        : m_titleBarTheme(titleBarTheme), m_colorScheme(colorScheme) {}

    std::unique_ptr<PlayerWindow> open(const std::string& payload,
                                       std::function<void()> onUserClosed) override;

private:
    TitleBarTheme& m_titleBarTheme;
    DesktopColorScheme& m_colorScheme;
};

} // namespace vantrel
