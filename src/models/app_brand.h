#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The product's name and the rewrite that keeps earlier product names out of what the user reads.
struct AppBrand {
    static constexpr std::string_view kProductName{"Vantrel"};

    // `text` with every "Orvane" and then every "Corvella" replaced by the product name: plain,
    // case-sensitive substring replacement. Every localised text passes through here.
    static std::string localize(std::string_view text);
};

} // namespace vantrel
