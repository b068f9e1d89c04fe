#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "theme/app_colors.h"

namespace vantrel {

// A text style of the theme: the font (family, pixel size, weight), its colour and line height as a
// multiple of the size.
struct AppTextStyle {
    QFont font;
    QColor color;
    qreal lineHeight = 1.0;
};

struct AppTextStyles {
    AppTextStyle headlineLarge;
    AppTextStyle titleLarge;
    AppTextStyle titleMedium;
    AppTextStyle bodyLarge;
    AppTextStyle bodyMedium;
    AppTextStyle bodySmall;
    AppTextStyle labelLarge;
    AppTextStyle labelMedium;
};

// The look of a notice (a snack bar): a floating pill in the text colour, its text in the page's.
struct AppSnackBarStyle {
    QColor background; // the text colour at 92 % opacity
    QColor text;       // white in the light look, the page background in the dark look
    QColor action;     // the label of its action button
    int cornerRadius = 14;
    int fontPixelSize = 14;
};

// The dynamic property that gives a widget its role in the style sheet (cards, sheets, the top bar,
// snack bars, ...): widget->setProperty(kThemeRoleProperty, "card"). A notice is "snackBar" and its
// action button "snackBarAction".
inline constexpr char kThemeRoleProperty[] = "themeRole";

// One look of the application: the palette and style sheet a window installs, plus the fonts and
// colours that custom-drawn views use.
struct AppTheme {
    Brightness brightness = Brightness::light;
    QPalette palette;
    QString styleSheet;
    QFont font; // the application font: family and body size
    AppTextStyles textStyles;
    AppColorPalette colors;
    AppColorScheme colorScheme;
    AppSnackBarStyle snackBar; // what the style sheet gives the "snackBar" role
};

// The theme of one look. The root view of the main window and the detached player window both build
// their themes here.
AppTheme buildAppTheme(Brightness brightness);

} // namespace vantrel
