#pragma once

namespace vantrel {

// How much room the desktop shell has, from the window's width in logical pixels.
enum class DesktopDensity { expanded, rail, narrow };

constexpr double kExpandedMinWidth = 1100;
constexpr double kRailMinWidth = 860;

constexpr DesktopDensity densityForWidth(double width) {
    if (width >= kExpandedMinWidth) {
        return DesktopDensity::expanded;
    }
    return width >= kRailMinWidth ? DesktopDensity::rail : DesktopDensity::narrow;
}

} // namespace vantrel
