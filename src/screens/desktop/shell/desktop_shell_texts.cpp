#include "screens/desktop/shell/desktop_shell_texts.h"

#include "app/app_state.h"

namespace vantrel {

AppLocalizations desktopShellTexts(AppState& state) {
    return AppLocalizations::forLanguageCode(state.settings().languageCode());
}

} // namespace vantrel
