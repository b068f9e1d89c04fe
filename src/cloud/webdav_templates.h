#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "localization/text_key.h"

namespace vantrel {

// A preset server the add-account form can fill in: the scheme, a fixed host (empty where the user's
// own device is meant), the usual port, the root path and a hint for the user.
struct WebDavTemplate {
    std::string_view id;
    std::string_view name;
    std::string_view scheme;
    std::string_view host;
    std::optional<int> port;
    std::string_view rootPath;
    std::optional<TextKey> hint;
};

// The presets in the order the form offers them; the first is the custom server.
const std::vector<WebDavTemplate>& webDavTemplates();

} // namespace vantrel
