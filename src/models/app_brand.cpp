#include "models/app_brand.h"

#include <array>

namespace vantrel {

namespace {

// Names the product carried before; texts written under them still reach the user.
constexpr std::array<std::string_view, 2> kEarlierProductNames{"Orvane", "Corvella"};

} // namespace

std::string AppBrand::localize(std::string_view text) {
    std::string result(text);
    for (const std::string_view earlier : kEarlierProductNames) {
        std::string::size_type at = result.find(earlier);
        while (at != std::string::npos) {
            result.replace(at, earlier.size(), kProductName);
            at = result.find(earlier, at + kProductName.size());
        }
    }
    return result;
}

} // namespace vantrel
