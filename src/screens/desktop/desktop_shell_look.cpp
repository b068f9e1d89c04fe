#include "screens/desktop/desktop_shell_look.h"

#include "state/app_state.h"

namespace vantrel {

const AppColorSet& desktopShellColors(AppState& state) {
    return AppColors::colorSet(state.settings().effectiveBrightness());
}

QString desktopShellCss(QRgb value) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(value)).arg(qGreen(value)).arg(qBlue(value)).arg(qAlpha(value));
}

} // namespace vantrel
