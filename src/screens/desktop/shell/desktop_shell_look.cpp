#include "screens/desktop/shell/desktop_shell_look.h"

#include "app/app_state.h"

namespace vantrel {

const AppColorSet& desktopShellColors(AppState& state) {
    return AppColors::colorSet(state.settings().effectiveBrightness());
}

} // namespace vantrel
