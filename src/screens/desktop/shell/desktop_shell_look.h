#pragma once

#include <QColor>
#include <QString>

#include "theme/app_colors.h"

namespace vantrel {

class SettingsFacade;

// The named colours of the look in force for the theme mode. The views of the shell paint
// their surfaces, borders and secondary texts from these: the theme's style sheet sets only the text
// colour of the widgets it styles, so their other palette roles keep the light defaults.
const AppColorSet& desktopShellColors(const SettingsFacade& settings);

inline QColor desktopShellColor(QRgb value) { return QColor::fromRgba(value); }

} // namespace vantrel
