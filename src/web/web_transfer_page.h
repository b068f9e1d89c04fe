#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The page a browser gets for a session code, with that code in it; the code consists of code-alphabet
// characters only, so it needs no escaping.
std::string webTransferPageHtml(std::string_view code);
// The page for a missing, wrong or expired code.
std::string invalidSessionPageHtml();

} // namespace vantrel
