#pragma once

#include <string_view>

#include <QMetaObject>

#include "host/channel_registration.h"
#include "host/desktop_color_scheme.h"
#include "utils/task_lifetime.h"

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
// value. "getPlatformBrightness" answers the desktop's scheme, "dark" or "light", and every change of
// it is called on the application's end as "platformBrightnessChanged" {"brightness": ...}, so a
// window that follows the system scheme follows the desktop. Other methods are not implemented.
class AppearanceChannel {
public:
    static constexpr std::string_view kName = "tessary/appearance";

    AppearanceChannel(engine::BinaryMessenger& messenger, QWidget& window, TitleBarTheme& theme,
                      DesktopColorScheme& colorScheme);
    ~AppearanceChannel();
    AppearanceChannel(const AppearanceChannel&) = delete;
    AppearanceChannel& operator=(const AppearanceChannel&) = delete;

private:
    ChannelRegistration m_registration;
    TaskLifetime m_tasks;
    QMetaObject::Connection m_schemeChanges;
};

} // namespace vantrel
