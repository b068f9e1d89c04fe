/*
 * Picks the colour set for the brightness in effect at the call.
 */
#include "screens/desktop/desktop_shell_look.h"

#include "state/app_state.h"

namespace vantrel {

const AppColorSet& desktopShellColors(AppState& state) {
    return AppColors::colorSet(state.settings().effectiveBrightness());
}

} // namespace vantrel
