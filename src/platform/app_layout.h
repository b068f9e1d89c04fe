#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The two layouts of the main window: the desktop shell, or the phone layout of five tabs.
enum class AppLayout { desktop, phone };

// Reads one variable of the process environment; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The variable that forces a layout: "phone" or "desktop"; any other value is ignored.
inline constexpr std::string_view kLayoutVariable = "VANTREL_LAYOUT";

// Whether the application runs as a desktop application. On Linux it does not in a phone session:
// when XDG_CURRENT_DESKTOP names a phone shell (Phosh, Plasma Mobile), when PLASMA_PLATFORM starts with
// "phone" or "handset" (Plasma Mobile's own sessions), or when VANTREL_LAYOUT is "phone".
// VANTREL_LAYOUT "desktop" forces the desktop, whatever the session. Everything else is desktop. The
// window's size plays no part.
bool runsAsDesktopApplication(const EnvironmentLookup& environment);
// The same, from this process's environment.
bool runsAsDesktopApplication();

AppLayout appLayout(const EnvironmentLookup& environment);
AppLayout appLayout();

// The media player opens in its own floating window on the desktop, as a full-screen page on a phone.
bool shouldUseDesktopFloatingMediaPlayer();

} // namespace vantrel
