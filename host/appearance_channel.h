#pragma once

#include <string_view>

#include "host/channel_registration.h"

class QWidget;

namespace vantrel {

namespace engine {
class BinaryMessenger;
}

// Colours a top-level window's title bar dark or light.
class TitleBarTheme {
public:
    virtual ~TitleBarTheme() = default;
    virtual void apply(QWidget& window, bool dark) = 0;
};

// On X11 (the xcb platform): the _GTK_THEME_VARIANT property ("dark" or "light") of the window, which
// window managers that draw GTK-style decorations follow. Elsewhere (Wayland draws client-side
// decorations, the offscreen platform draws none) there is nothing to set and it does nothing.
class X11TitleBarTheme final : public TitleBarTheme {
public:
    void apply(QWidget& window, bool dark) override;
};

// "tessary/appearance": "setBrightness" with {"brightness": "dark"} gives a dark title bar, every other
// argument (another text, "Dark", no entry, no map) a light one; always answered with success and no
// value. Other methods are not implemented.
class AppearanceChannel {
public:
    static constexpr std::string_view kName = "tessary/appearance";

    AppearanceChannel(engine::BinaryMessenger& messenger, QWidget& window, TitleBarTheme& theme);

private:
    ChannelRegistration m_registration;
};

} // namespace vantrel
