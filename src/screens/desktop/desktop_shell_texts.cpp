/*
 * Looks up the texts for the language set at the time of the call.
 */
#include "screens/desktop/desktop_shell_texts.h"

#include "state/app_state.h"

namespace vantrel {

AppLocalizations desktopShellTexts(AppState& state) {
    return AppLocalizations::forLanguageCode(state.settings().languageCode());
}

} // namespace vantrel
