#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Earlier versions stored icons and avatars as image paths; everything now names them by a short
// logical name ("avatar.cloud", "file.video").
struct AppAssets {
    // The logical name of a stored legacy image path; any other text is returned unchanged.
    static std::string normalize(std::string_view name);
};

} // namespace vantrel
