#pragma once

#include <array>

#include <QColor>

#include "theme/app_colors.h"

namespace vantrel {

// The player's colours for the theme's brightness. "Immersive" is every file that is not audio (video
// and anything else gets the dark stage look).
struct MediaPlayerPalette {
    bool isDark = false;
    // Top-bar and control buttons are round floating buttons instead of plain icons.
    bool floatingChrome = false;

    QColor pageBackground;
    QColor videoStage;
    QColor floatingFill;
    QColor floatingBorder; // transparent: none
    QColor icon;           // icons, the audio title, the current lyric line
    QColor secondary;      // time labels, the fallback hint, "no lyrics"
    QColor subtitle;
    QColor tapHint;
    QColor otherLyricLines;
    QColor accent; // the speed label and the slider's active part
    QColor sliderTrack;
    QColor playFill;
    QColor playSymbol;
    std::array<QColor, 3> controlsBackdrop; // at stops 0, 0.4 and 1, under the video controls
    std::array<QColor, 3> audioBackdrop;    // top to bottom
    QColor lyricsFill;
    qreal placeholderOpacity = 0.45;

    static MediaPlayerPalette of(Brightness brightness, bool immersive);
};

} // namespace vantrel
