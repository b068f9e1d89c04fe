#include "branding/avatar_assets.h"

#include <algorithm>

#include "branding/app_assets.h"

namespace vantrel {

std::string AvatarAssets::fallbackForPlatform(std::optional<DevicePlatform> platform) {
    if (!platform) {
        return "avatar.server";
    }
    switch (*platform) {
    case DevicePlatform::ios:
    case DevicePlatform::android:
        return "symbol.phoneDevice";
    case DevicePlatform::macos:
    case DevicePlatform::windows:
    case DevicePlatform::web:
        return "avatar.desktop";
    }
    return "avatar.server";
}

std::string AvatarAssets::normalize(std::optional<std::string_view> name,
                                    std::optional<DevicePlatform> platform) {
    if (!name) {
        return fallbackForPlatform(platform);
    }
    std::string logical = AppAssets::normalize(*name);
    const bool isPreset = std::any_of(kOptions.begin(), kOptions.end(), [&](const AvatarOption& option) {
        return option.logicalName == logical;
    });
    if (isPreset || logical == "symbol.phoneDevice" || logical == "symbol.computerDevice") {
        return logical;
    }
    return fallbackForPlatform(platform);
}

} // namespace vantrel
