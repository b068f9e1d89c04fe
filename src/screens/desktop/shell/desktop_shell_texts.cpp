/*
 * Fetches the text catalogue from the settings on each call, keeping no copy.
 */
#include "screens/desktop/shell/desktop_shell_texts.h"

#include "app/facades/settings_facade.h"

namespace vantrel {

AppLocalizations desktopShellTexts(const SettingsFacade& settings) { return settings.texts(); }

} // namespace vantrel
