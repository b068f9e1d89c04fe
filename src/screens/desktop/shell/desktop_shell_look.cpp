/*
 * Picks the colour set for the brightness in force, asking the settings on each call.
 */
#include "screens/desktop/shell/desktop_shell_look.h"

#include "app/facades/settings_facade.h"

namespace vantrel {

const AppColorSet& desktopShellColors(const SettingsFacade& settings) {
    return AppColors::colorSet(settings.effectiveBrightness());
}

} // namespace vantrel
