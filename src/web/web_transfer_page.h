#pragma once

#include <string>
#include <string_view>

namespace vantrel {

class AppLocalizations;

// The pages a browser gets, in the language of `texts`. Their texts come from the catalogue and go in
// as text, never as markup: HTML-escaped where the markup shows them, JSON string literals (with
// "<", ">" and "&" escaped) where the script does.

// The page for a session code, with that code in it; the code consists of code-alphabet characters
// only, so it needs no escaping.
std::string webTransferPageHtml(std::string_view code, const AppLocalizations& texts);
// The page for a missing, wrong or expired code.
std::string invalidSessionPageHtml(const AppLocalizations& texts);

} // namespace vantrel
