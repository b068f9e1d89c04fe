/*
 * Translates old image paths into the logical asset names that replace them, by a plain search
 * through a fixed table.
 */
#include "branding/app_assets.h"

#include <array>
#include <utility>

namespace vantrel {
namespace {

// The size is part of the type and has to grow with the table; one entry too many does not
// compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLegacyPaths{{
    {"assets/images/icons/wifi-1@3x.png", "avatar.lightning"},
    {"assets/images/icons/wifi-2@3x.png", "avatar.cloud"},
    {"assets/images/icons/wifi-3@3x.png", "avatar.desktop"},
    {"assets/images/icons/wifi-4@3x.png", "avatar.router"},
    {"assets/images/icons/wifi-5@3x.png", "avatar.camera"},
    {"assets/images/icons/wifi-6@3x.png", "avatar.server"},
    {"assets/images/icons/icon_mine@3x.png", "symbol.centerUser"},
    {"assets/images/icons/icon_phone@3x.png", "symbol.phoneDevice"},
    {"assets/images/icons/icon_computer@3x.png", "symbol.computerDevice"},
    {"assets/images/icons/icon_erweima@3x.png", "symbol.qr"},
    {"assets/images/icons/icon_scan@3x.png", "symbol.scan"},
    {"assets/images/icons/icon_wifi@3x.png", "symbol.wifi"},
}};

} // namespace

std::string AppAssets::normalize(std::string_view name) {
    for (const auto& [legacy, logical] : kLegacyPaths) {
        if (name == legacy) {
            return std::string(logical);
        }
    }
    return std::string(name);
}

} // namespace vantrel
