/*
 * Turns brightness and the immersive flag into a complete set of colours, returned by value. The
 * dark branch returns early and takes nothing from the app's colour set; there the flag changes
 * only the page background and the video stage that copies it. In the light branch the flag
 * decides only whether the chrome floats.
 */
#include "screens/media/player/media_player_palette.h"

namespace vantrel {

namespace {

// Goes through fromRgba() because the QColor constructor for a QRgb ignores the alpha byte and
// makes the colour opaque.
QColor rgba(QRgb value) { return QColor::fromRgba(value); }

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

constexpr QRgb kLightInk = 0xFF14213D;
constexpr QRgb kLightMuted = 0xFF6B7280;

} // namespace

MediaPlayerPalette MediaPlayerPalette::of(Brightness brightness, bool immersive) {
    const AppColorSet& colors = AppColors::colorSet(brightness);
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    MediaPlayerPalette palette;
    palette.isDark = brightness == Brightness::dark;
    if (palette.isDark) {
        palette.floatingChrome = false;
        palette.pageBackground = rgba(immersive ? 0xFF0A0A0C : 0xFF2A2733);
        // Relies on pageBackground being set just above, so stage and page share one shade.
        palette.videoStage = palette.pageBackground;
        palette.floatingFill = white;
        palette.floatingBorder = Qt::transparent;
        palette.icon = white;
        palette.secondary = withAlpha(white, 0.60);
        palette.subtitle = withAlpha(white, 0.82);
        palette.tapHint = withAlpha(white, 0.55);
        palette.otherLyricLines = withAlpha(white, 0.45);
        palette.accent = white;
        palette.sliderTrack = withAlpha(white, 0.24);
        palette.playFill = white;
        palette.playSymbol = black;
        palette.controlsBackdrop = {QColor(Qt::transparent), withAlpha(black, 0.45), withAlpha(black, 0.92)};
        palette.audioBackdrop = {rgba(0xFF353140), rgba(0xFF2A2733), rgba(0xFF232029)};
        palette.lyricsFill = withAlpha(black, 0.22);
        palette.placeholderOpacity = 0.35;
        return palette;
    }
    // Floating buttons belong to the light immersive look alone; the dark branch turns them off
    // for both kinds.
    palette.floatingChrome = immersive;
    palette.pageBackground = rgba(colors.background);
    palette.videoStage = rgba(0xFFF4F8FF);
    palette.floatingFill = withAlpha(white, 0.96);
    palette.floatingBorder = rgba(colors.softBorder);
    palette.icon = rgba(kLightInk);
    palette.secondary = rgba(colors.secondaryText);
    palette.subtitle = rgba(kLightMuted);
    palette.tapHint = withAlpha(rgba(kLightMuted), 0.72);
    palette.otherLyricLines = withAlpha(rgba(kLightMuted), 0.72);
    palette.accent = rgba(AppColors::kAccent);
    palette.sliderTrack = rgba(colors.divider);
    palette.playFill = rgba(AppColors::kAccent);
    palette.playSymbol = white;
    palette.controlsBackdrop = {QColor(Qt::transparent), withAlpha(white, 0.55), withAlpha(white, 0.95)};
    palette.audioBackdrop = {rgba(0xFFF9FCFF), rgba(0xFFEFF5FF), rgba(0xFFE8EEF8)};
    palette.lyricsFill = withAlpha(white, 0.72);
    palette.placeholderOpacity = 0.45;
    return palette;
}

} // namespace vantrel
