#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/channel_registration.h"
#include "utils/task_lifetime.h"

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// A detached player window that is open. Destroying the object closes the window and shuts its
// engine down without any report to the main engine.
class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;
};

// Makes detached player windows.
class PlayerWindowOpener {
public:
    virtual ~PlayerWindowOpener() = default;
    // A window playing `payload` (handed unchanged to the window's own engine), or null when it cannot
    // be created. `onUserClosed` runs when the user closes the window, from the event loop (never from
    // inside this call or inside the window's own event handling), so it may destroy the window.
    virtual std::unique_ptr<PlayerWindow> open(const std::string& payload,
                                               std::function<void()> onUserClosed) = 0;
};

// "tessary/media_player_window" on the main window's engine:
//  - "open" with {"payload": text}: closes the window that is open (without "onClosed"), opens one for
//    the payload and answers null; a payload that is missing, empty or not a text, or arguments that
//    are not a map, answer the error "invalid_args" "payload required"; a window that cannot be
//    created answers the error "window_failed", so the application shows the player in its main
//    window instead;
//  - "close": closes the window if one is open (without "onClosed") and answers null;
//  - anything else is not implemented.
// A window the user closes sends exactly one "onClosed" to the main engine. At most one window exists;
// it goes with this object.
class MediaPlayerWindowChannel {
public:
    static constexpr std::string_view kName = "tessary/media_player_window";
    static constexpr std::string_view kCloseMethod = "close";
    static constexpr std::string_view kInvalidArgs = "invalid_args";
    static constexpr std::string_view kPayloadRequired = "payload required";
    static constexpr std::string_view kWindowFailed = "window_failed";

    // `opener` null: no window can be made here, and every valid "open" answers "window_failed".
    MediaPlayerWindowChannel(engine::BinaryMessenger& messenger, PlayerWindowOpener* opener);
    ~MediaPlayerWindowChannel();

    MediaPlayerWindowChannel(const MediaPlayerWindowChannel&) = delete;
    MediaPlayerWindowChannel& operator=(const MediaPlayerWindowChannel&) = delete;

    bool hasWindow() const { return m_window != nullptr; }

private:
    bool open(const std::string& payload);
    void close();
    void userClosed(std::uint64_t window);

    engine::BinaryMessenger& m_messenger;
    PlayerWindowOpener* m_opener;
    std::unique_ptr<PlayerWindow> m_window;
    // Which window m_window is; a close report of an earlier one is ignored.
    std::uint64_t m_windowNumber = 0;
    ChannelRegistration m_registration;
    // Last, so it ends first: a pending "onClosed" send stops touching this object.
    TaskLifetime m_tasks;
};

} // namespace vantrel
