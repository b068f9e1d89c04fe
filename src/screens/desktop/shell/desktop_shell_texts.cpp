#include "screens/desktop/shell/desktop_shell_texts.h"

#include "app/app_state.h"
#include "app/facades/settings_facade.h"

namespace vantrel {

AppLocalizations desktopShellTexts(const SettingsFacade& settings) { return settings.texts(); }

AppLocalizations desktopShellTexts(AppState& state) { return desktopShellTexts(state.facades().settings); }

} // namespace vantrel
