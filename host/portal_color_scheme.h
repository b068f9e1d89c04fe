#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include "host/desktop_color_scheme.h"

namespace vantrel {

// The desktop's colour scheme from the XDG desktop portal: the setting "color-scheme" of
// "org.freedesktop.appearance" (1: prefers dark; 0, no preference, and 2, prefers light: light), read
// once when made and followed through the portal's SettingChanged signal. Where no portal answers, light.
class PortalColorScheme final : public DesktopColorScheme {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    // The session bus by default; tests hand in a private one.
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool prefersDark() const override { return m_dark; }

public Q_SLOTS:
    // The portal's SettingChanged signal (namespace, key, value), taken as the whole message: the bus
    // does not match a slot with the signal's typed arguments in this Qt version.
    void onSettingChanged(const QDBusMessage& message);

private:
    void readCurrent();
    void take(const QVariant& value);

    QDBusConnection m_bus;
    bool m_dark = false;
};

} // namespace vantrel
